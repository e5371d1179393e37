// Our profile reader and writer against the Windows profile API (under Wine in
// CI): for each text, both must read the same value, and after a write-back by
// each, both files must read back the same values. The API gives values in the
// ANSI code page, ours are the file's bytes (UTF-8 for UTF-16 files): for UTF-16
// texts they are compared as UTF-8 where the code page can hold our value.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "settings/ini_file.h"
#include "settings/profile.h"
#include "settings/profile_file.h"
#include "settings/utf16.h"
#include "support/scratch.h"

namespace clipbundle {
namespace {

using testing::Scratch;
using testing::utf16;
using testing::write_file;

const char absent[] = "<absent>";
const char* const keys[] = {"file1", "file2"};

struct Text {
    const char* what;
    std::string text;
    bool wine_cuts_short = false;  // a case where Wine is known to be wrong
};

// Names a failing case by what it is about.
void PrintTo(const Text& c, std::ostream* os) { *os << c.what; }

// key of section as the API reads it, with a default that tells absence apart.
std::string api_read(const std::string& path, const char* section, const char* key) {
    char buffer[2048];
    const DWORD length = GetPrivateProfileStringA(section, key, absent, buffer, sizeof buffer, path.c_str());
    return std::string(buffer, length);
}

// key of section as our reader reads it, absence spelled as for the API.
std::string our_read(const std::string& path, const char* section, const char* key) {
    platform::Text text;
    if (platform::read_whole(path, text) != platform::Opened::ok) return absent;
    return profile::read_value(text, section, key).value_or(absent);
}

// text converted from code page from to code page to.
std::string convert(const std::string& text, UINT from, UINT to, bool* lossy = nullptr) {
    if (text.empty()) return text;
    const int size = static_cast<int>(text.size());
    std::wstring wide(text.size(), L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(from, 0, text.data(), size, wide.data(), size)));
    std::string out(wide.size() * 4, '\0');
    BOOL used_default = FALSE;
    const bool ansi = to != CP_UTF8;
    out.resize(static_cast<std::size_t>(WideCharToMultiByte(to, ansi ? WC_NO_BEST_FIT_CHARS : 0, wide.data(),
                                                            static_cast<int>(wide.size()), out.data(),
                                                            static_cast<int>(out.size()), nullptr,
                                                            ansi ? &used_default : nullptr)));
    if (lossy != nullptr) *lossy = used_default != FALSE;
    return out;
}

// True when the API reads text as Unicode and converts its values to the code
// page: UTF-16 with a mark, and (in Wine) UTF-8 behind its mark.
bool read_as_unicode(const std::string& text) {
    return profile::utf16::order_of(text) != profile::utf16::Order::none || text.compare(0, 3, "\xEF\xBB\xBF") == 0;
}

// Whether the API's value of a key agrees with ours, for a file whose text is
// text: the same bytes, or for a text the API reads as Unicode, the same
// characters where the code page can hold ours. Values cut at 2047 bytes may end
// apart there, as one is UTF-8 and the other ANSI.
::testing::AssertionResult same_value(const std::string& text, const std::string& api, const std::string& ours) {
    if (!read_as_unicode(text) || api == absent || ours == absent) {
        if (api == ours) return ::testing::AssertionSuccess();
    } else {
        bool lossy = false;
        (void)convert(ours, CP_UTF8, CP_ACP, &lossy);
        const std::string api_utf8 = convert(api, CP_ACP, CP_UTF8);
        if (lossy || api_utf8 == ours) return ::testing::AssertionSuccess();
        if (ours.size() + 4 > profile::max_value_bytes && api_utf8.compare(0, ours.size(), ours) == 0)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "API: \"" << api << "\", ours: \"" << ours << "\"";
}

const Text texts[] = {
    {"plain", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n"},
    {"CR LF", "[wavfiles]\r\nfile1=a.wav\r\nfile2=b.wav\r\n"},
    {"lone CR", "[wavfiles]\rfile1=a.wav\rfile2=b.wav"},
    {"mixed line ends", "[wavfiles]\r\nfile1=a.wav\rfile2=b.wav\n"},
    {"byte-order mark", "\xEF\xBB\xBF[wavfiles]\nfile1=a.wav\n"},
    {"spaces and tabs", " \t[ wavfiles ]\t\n\t file1 \t= \ta.wav \t\n  file2  =  b c  \n"},
    {"names in any case", "[WavFiles]\nFILE1=a.wav\nFile2=b.wav\n"},
    {"text after ]", "[wavfiles] old\nfile1=a.wav\n"},
    {"[ without ]", "[wavfiles\nfile1=a.wav\n"},
    {"first section counts", "[wavfiles]\nfile1=a.wav\n[wavfiles]\nfile1=x\nfile2=b.wav\n"},
    {"first key counts", "[wavfiles]\nfile1=a.wav\nFILE1=x.wav\n"},
    {"other section", "[other]\nfile1=a.wav\n[wavfiles]\nfile2=b.wav\n"},
    {"before any section", "file1=a.wav\n[wavfiles]\n"},
    {"; comments", "[wavfiles]\n;file1=x.wav\n  ; file2=y.wav\nfile1=a.wav\n"},
    {"# is no comment", "[wavfiles]\n#file1=x\nfile1=# a.wav\n"},
    {"no inline comment", "[wavfiles]\nfile1=a.wav ; x\n"},
    {"several =", "[wavfiles]\nfile1==a=b\n"},
    {"empty values", "[wavfiles]\nfile1=\nfile2=   \n"},
    {"line without =", "[wavfiles]\nfile1\nfile2 b.wav\n"},
    {"valueless key first", "[wavfiles]\nfile1\nfile1=a.wav\n"},
    {"double quotes", "[wavfiles]\nfile1=\" a.wav \"\n"},
    {"single quotes", "[wavfiles]\nfile1='a.wav'\n"},
    {"outer pair only", "[wavfiles]\nfile1=\"\"a\"\"\n"},
    {"quotes that differ", "[wavfiles]\nfile1=\"a.wav'\n"},
    {"one quote", "[wavfiles]\nfile1=\"\nfile2='\n"},
    {"empty quotes", "[wavfiles]\nfile1=\"\"\n"},
    {"quotes inside", "[wavfiles]\nfile1=a \"b\" c\n"},
    {"2047 bytes", "[wavfiles]\nfile1=" + std::string(2047, 'x') + "\n"},
    {"3000 bytes", "[wavfiles]\nfile1=" + std::string(3000, 'x') + "y\n"},
    {"3000 bytes quoted", "[wavfiles]\nfile1=\"" + std::string(3000, 'x') + "\"\n"},
    {"no final line break", "[wavfiles]\nfile1=a.wav"},
    {"empty file", ""},
    {"blank lines", "\n\n[wavfiles]\n\nfile1=a.wav\n\n"},
    {"first ] ends the name", "[wavfiles]x]\nfile1=a.wav\n"},
    {"] inside the name", "[wav]files]\nfile1=a.wav\n"},
    {"empty section name", "[]\nfile1=x\n[wavfiles]\nfile1=a.wav\n"},
    {"space inside a key", "[wavfiles]\nfile 1=x\nfile1=a.wav\n"},
    {"line of only =", "[wavfiles]\n=x\nfile1=a.wav\n"},
    {"tab inside a value", "[wavfiles]\nfile1=a\tb.wav\n"},
    {"vertical tab and form feed", "[wavfiles]\n\vfile1\f=\va.wav\f\n"},
    {"control-Z", "[wavfiles]\nfile1=a.wav\x1a\n"},
    {"CR CR LF", "[wavfiles]\r\r\nfile1=a.wav\r\r\n"},
    // Wine returns 2046 bytes here: it drops the closing quote after cutting the value,
    // and so the last x instead. Windows returns as much as fits, and so do we.
    {"quoted, 2047 inside", "[wavfiles]\nfile1=\"" + std::string(2047, 'x') + "\"\n", true},
    {"quoted, 2046 inside", "[wavfiles]\nfile1=\"" + std::string(2046, 'x') + "\"\n"},
    {"2048 bytes", "[wavfiles]\nfile1=" + std::string(2048, 'x') + "\n"},
    {"empty single quotes", "[wavfiles]\nfile1=''\nfile2=\"'\"\n"},
    {"key after an empty section", "[wavfiles]\n[other]\nfile1=x\n"},
    {"NUL inside a value", std::string("[wavfiles]\nfile1=a\0b.wav\nfile2=c.wav\n", 37)},
    {"NUL inside a name", std::string("[wavfiles]\nfile1\0x=a.wav\n", 25)},
    {"Latin-1 bytes", "[wavfiles]\nfile1=kl\xE4ng.wav\n"},
    {"UTF-8 bytes", "[wavfiles]\nfile1=kl\xC3\xA4ng.wav\n"},
    {"UTF-16 LE", utf16(u"[wavfiles]\r\nfile1=a.wav\r\nfile2=b.wav\r\n")},
    {"UTF-16 BE", utf16(u"[wavfiles]\r\nfile1=a.wav\r\nfile2=b.wav\r\n", true)},
    {"UTF-16 line rules", utf16(u"; x\n[ WavFiles ]\n FILE1 = ' a.wav '\n#file2=y\nfile2\n")},
    {"UTF-16 lone CR", utf16(u"[wavfiles]\rfile1=a.wav\rfile2=b.wav", true)},
    {"UTF-16 mark only", utf16(u"")},
    {"UTF-16 second mark", utf16(u"\xFEFF[wavfiles]\r\nfile1=a.wav\r\n")},
    {"UTF-16 second mark on a line of its own", utf16(u"\xFEFF\r\n[wavfiles]\r\nfile1=a.wav\r\n", true)},
    {"UTF-16 file1 only", utf16(u"[wavfiles]\r\nfile1=a.wav")},
    {"UTF-16 Latin-1 value", utf16(u"[wavfiles]\r\nfile1=kl\u00E4ng.wav\r\nfile2=\u00E9t\u00E9.wav\r\n")},
    {"UTF-16 beyond the code page", utf16(u"[wavfiles]\r\nfile1=\u65E5\u672C.wav\r\nfile2=\U0001F3B5.wav\r\n")},
    {"UTF-16 long value", utf16(u"[wavfiles]\r\nfile1=" + std::u16string(3000, u'x') + u"\r\n", true)},
    {"UTF-16 without a mark", utf16(u"[wavfiles]\r\nfile1=a.wav\r\n", false, false)},
    {"UTF-16 BE without a mark", utf16(u"[wavfiles]\r\nfile1=a.wav\r\n", true, false)},
};

class ApiReadTest : public ::testing::TestWithParam<Text> {};

TEST_P(ApiReadTest, OurReaderReadsWhatTheApiReads) {
    Scratch scratch;
    const std::string path = platform::local_path("setup.ini");
    write_file("setup.ini", GetParam().text);
    for (const char* key : keys) {
        const std::string api = api_read(path, "wavfiles", key);
        if (GetParam().wine_cuts_short && api.size() == profile::max_value_bytes - 1) continue;
        EXPECT_TRUE(same_value(GetParam().text, api, our_read(path, "wavfiles", key))) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ApiReadTest, ::testing::ValuesIn(texts));

class ApiWriteTest : public ::testing::TestWithParam<Text> {};

TEST_P(ApiWriteTest, BothWritersLeaveTheSameValues) {
    Scratch scratch;
    const std::string ours = platform::local_path("ours.ini");
    const std::string theirs = platform::local_path("theirs.ini");
    for (const char* key : keys) {
        write_file("ours.ini", GetParam().text);
        write_file("theirs.ini", GetParam().text);
        ASSERT_TRUE(IniFile(ours).write_string("wavfiles", key, ""));
        ASSERT_TRUE(WritePrivateProfileStringA("wavfiles", key, "", theirs.c_str()));
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, theirs.c_str());
        EXPECT_EQ(profile::utf16::order_of(testing::read_file("ours.ini").value_or("")),
                  profile::utf16::order_of(testing::read_file("theirs.ini").value_or("")))
            << key;
        for (const char* read : keys) {
            EXPECT_EQ(api_read(ours, "wavfiles", read), api_read(theirs, "wavfiles", read)) << key << " " << read;
            EXPECT_EQ(our_read(ours, "wavfiles", read), our_read(theirs, "wavfiles", read)) << key << " " << read;
        }
        EXPECT_EQ(api_read(ours, "other", "file1"), api_read(theirs, "other", "file1")) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ApiWriteTest, ::testing::ValuesIn(texts));

// A small, seeded generator of setup.ini texts, the same on every platform.
class TextMaker {
public:
    explicit TextMaker(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}

    // A text of up to a dozen lines of every kind, as plain bytes, with a UTF-8
    // mark, or as UTF-16 of either order with or without its mark.
    std::string text() {
        std::string lines;
        const int count = below(13);
        for (int i = 0; i < count; ++i) lines += line() + pick({"\n", "\r\n", "\r", "\r\n"});
        if (below(4) == 0 && !lines.empty()) lines.pop_back();
        switch (below(8)) {
            case 0: case 1: case 2: return lines;
            case 3: return "\xEF\xBB\xBF" + lines;
            case 4: case 5: return as_utf16(lines, false, true);
            case 6: return as_utf16(lines, true, true);
            default: return as_utf16(lines, below(2) == 0, below(4) != 0);
        }
    }

private:
    // A number from 0 to n - 1.
    int below(int n) {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(n));
    }
    // One of choices.
    std::string pick(std::initializer_list<const char*> choices) { return *(choices.begin() + below(static_cast<int>(choices.size()))); }
    // A run of blanks, maybe none.
    std::string blanks() { return pick({"", "", " ", "\t", "  \t", "\v", "\x1a"}); }

    std::string line() {
        switch (below(6)) {
            case 0: return blanks();
            case 1: return blanks() + pick({";", "; file1=x.wav", ";[wavfiles]", "# note"});
            case 2: return blanks() + "[" + pick({"wavfiles", "WavFiles", " wavfiles ", "other", "wav]files", "wavfiles]x", ""}) +
                           pick({"]", "]", "] tail", ""});
            default: {
                std::string line = blanks() + pick({"file1", "file2", "FILE1", "File2", "file 1", "#file2", "", "file1\0x"}) + blanks();
                if (below(6) != 0) line += "=" + blanks() + value() + blanks();
                return line;
            }
        }
    }

    std::string value() {
        const std::string word = pick({"a.wav", "my clip.wav", "kl\xC3\xA4ng.wav", "\xE2\x82\xAC.wav", "\xE6\x97\xA5.wav",
                                       "\xF0\x9F\x8E\xB5", "a ; b", "=x", "", "a\0b"});
        switch (below(6)) {
            case 0: return "\"" + word + "\"";
            case 1: return "'" + word + pick({"'", "\"", ""});
            case 2: return std::string(static_cast<std::size_t>(2040 + below(16)), 'x') + word;
            default: return word;
        }
    }

    // lines as UTF-16 code units (converted from UTF-8), behind a mark if mark.
    static std::string as_utf16(const std::string& lines, bool big_endian, bool mark) {
        std::wstring wide(lines.size(), L'\0');
        wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()),
                                                                 wide.data(), static_cast<int>(wide.size()))));
        return utf16(std::u16string(wide.begin(), wide.end()), big_endian, mark);
    }

    std::uint32_t state_;
};

TEST(ApiGeneratedTest, BothReadersAgreeOnThousandsOfTexts) {
    Scratch scratch;
    int disagreements = 0;
    for (std::uint32_t seed = 1; seed <= 3000 && disagreements < 20; ++seed) {
        const std::string text = TextMaker(seed).text();
        const std::string name = "t" + std::to_string(seed % 20) + ".ini";
        const std::string path = platform::local_path(name.c_str());
        write_file(name, text);
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());  // drop a cached copy
        for (const char* key : keys) {
            const std::string api = api_read(path, "wavfiles", key);
            const std::string ours = our_read(path, "wavfiles", key);
            // Wine drops the last byte of a quoted value of exactly 2047 bytes (see above).
            if (api.size() == profile::max_value_bytes - 1 && ours.size() == profile::max_value_bytes) continue;
            const ::testing::AssertionResult same = same_value(text, api, ours);
            if (!same) {
                ++disagreements;
                ADD_FAILURE() << "seed " << seed << ", " << key << ": " << same.message();
            }
        }
    }
}

}  // namespace
}  // namespace clipbundle
