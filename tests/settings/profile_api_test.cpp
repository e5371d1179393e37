// Our profile reader and writer against the Windows profile API (under Wine in
// CI): for each text, both must read the same bytes, and after a write-back by
// each, both files must read back the same values.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/platform.h"
#include "settings/profile.h"
#include "settings/profile_file.h"
#include "support/scratch.h"

namespace clipbundle {
namespace {

using testing::Scratch;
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
    return profile::read_file_value(path, section, key).value_or(absent);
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
};

class ApiReadTest : public ::testing::TestWithParam<Text> {};

TEST_P(ApiReadTest, OurReaderReadsWhatTheApiReads) {
    Scratch scratch;
    const std::string path = platform::local_path("setup.ini");
    write_file("setup.ini", GetParam().text);
    for (const char* key : keys) {
        const std::string api = api_read(path, "wavfiles", key);
        if (GetParam().wine_cuts_short && api.size() == profile::max_value_bytes - 1) continue;
        EXPECT_EQ(our_read(path, "wavfiles", key), api) << key;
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
        ASSERT_TRUE(profile::write_file_value(ours, "wavfiles", key, ""));
        ASSERT_TRUE(WritePrivateProfileStringA("wavfiles", key, "", theirs.c_str()));
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, theirs.c_str());
        for (const char* read : keys) {
            EXPECT_EQ(api_read(ours, "wavfiles", read), api_read(theirs, "wavfiles", read)) << key << " " << read;
            EXPECT_EQ(our_read(ours, "wavfiles", read), our_read(theirs, "wavfiles", read)) << key << " " << read;
        }
        EXPECT_EQ(api_read(ours, "other", "file1"), api_read(theirs, "other", "file1")) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ApiWriteTest, ::testing::ValuesIn(texts));

}  // namespace
}  // namespace clipbundle
