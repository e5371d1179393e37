// INI texts beside what the profile reader reads from them and what the writer
// makes of them, byte for byte.
#include "settings/profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace clipbundle::profile {
namespace {

struct ReadCase {
    const char* what;
    std::string text;
    std::optional<std::string> file1;
    std::optional<std::string> file2;
};

// Names a failing case by what it is about.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

const std::optional<std::string> absent;

class ReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTest, ReadsAsTheProfileApiDoes) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(read_value(c.text, "wavfiles", "file1"), c.file1) << c.what;
    EXPECT_EQ(read_value(c.text, "wavfiles", "file2"), c.file2) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Rules, ReadTest, ::testing::Values(
    ReadCase{"plain", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n", "a.wav", "b.wav"},
    ReadCase{"CR LF lines", "[wavfiles]\r\nfile1=a.wav\r\nfile2=b.wav\r\n", "a.wav", "b.wav"},
    ReadCase{"lone CR lines", "[wavfiles]\rfile1=a.wav\rfile2=b.wav", "a.wav", "b.wav"},
    ReadCase{"mixed line ends", "[wavfiles]\r\nfile1=a.wav\rfile2=b.wav\n", "a.wav", "b.wav"},
    ReadCase{"byte-order mark", "\xEF\xBB\xBF[wavfiles]\nfile1=a.wav\n", "a.wav", absent},
    ReadCase{"spaces and tabs", " \t[ wavfiles ]\t\n\t file1 \t= \ta.wav \t\n", "a.wav", absent},
    ReadCase{"inner spaces kept", "[wavfiles]\nfile1=my clip.wav\n", "my clip.wav", absent},
    ReadCase{"names in any case", "[WavFiles]\nFILE1=a.wav\nFile2=b.wav\n", "a.wav", "b.wav"},
    ReadCase{"text after ]", "[wavfiles] old\nfile1=a.wav\n", "a.wav", absent},
    ReadCase{"not the first ]", "[wavfiles]x]\nfile1=a.wav\n", absent, absent},
    ReadCase{"other blank bytes", "[wavfiles]\x1a\n\vfile1\f=\va.wav\x1a\n", "a.wav", absent},
    ReadCase{"[ without ] opens nothing", "[wavfiles\nfile1=a.wav\n", absent, absent},
    ReadCase{"first section counts", "[wavfiles]\nfile1=a.wav\n[wavfiles]\nfile1=x\nfile2=b.wav\n",
             "a.wav", absent},
    ReadCase{"first key counts", "[wavfiles]\nfile1=a.wav\nFILE1=x.wav\n", "a.wav", absent},
    ReadCase{"other section", "[other]\nfile1=a.wav\n[wavfiles]\nfile2=b.wav\n", absent, "b.wav"},
    ReadCase{"before any section", "file1=a.wav\n[wavfiles]\n", absent, absent},
    ReadCase{"section ends at the next", "[wavfiles]\n[next]\nfile1=a.wav\n", absent, absent},
    ReadCase{"; comment", "[wavfiles]\n;file1=x.wav\n  ; file2=y.wav\nfile1=a.wav\n", "a.wav", absent},
    ReadCase{"# is no comment", "[wavfiles]\n#file1=x\nfile1=# a.wav\n", "# a.wav", absent},
    ReadCase{"no inline comment", "[wavfiles]\nfile1=a.wav ; x\n", "a.wav ; x", absent},
    ReadCase{"name before the first =", "[wavfiles]\nfile1==a=b\n", "=a=b", absent},
    ReadCase{"empty value", "[wavfiles]\nfile1=\nfile2=   \n", "", ""},
    ReadCase{"line without =", "[wavfiles]\nfile1\nfile2 b.wav\n", absent, absent},
    ReadCase{"line without = hides later keys", "[wavfiles]\nfile1\nfile1=a.wav\n", absent, absent},
    ReadCase{"double quotes", "[wavfiles]\nfile1=\" a.wav \"\n", " a.wav ", absent},
    ReadCase{"single quotes", "[wavfiles]\nfile1='a.wav'\n", "a.wav", absent},
    ReadCase{"only the outer pair", "[wavfiles]\nfile1=\"\"a\"\"\n", "\"a\"", absent},
    ReadCase{"quotes that differ", "[wavfiles]\nfile1=\"a.wav'\n", "\"a.wav'", absent},
    ReadCase{"one quote", "[wavfiles]\nfile1=\"\nfile2='\n", "\"", "'"},
    ReadCase{"empty quotes", "[wavfiles]\nfile1=\"\"\n", "", absent},
    ReadCase{"quotes inside", "[wavfiles]\nfile1=a \"b\" c\n", "a \"b\" c", absent},
    ReadCase{"2047 bytes kept", "[wavfiles]\nfile1=" + std::string(2047, 'x') + "\n",
             std::string(2047, 'x'), absent},
    ReadCase{"longer value cut", "[wavfiles]\nfile1=" + std::string(3000, 'x') + "y\n",
             std::string(2047, 'x'), absent},
    ReadCase{"quoted 2047 bytes", "[wavfiles]\nfile1=\"" + std::string(2047, 'x') + "\"\n",
             std::string(2047, 'x'), absent},
    ReadCase{"quoted long value", "[wavfiles]\nfile1=\"" + std::string(3000, 'x') + "\"\n",
             std::string(2047, 'x'), absent},
    ReadCase{"no final line break", "[wavfiles]\nfile1=a.wav", "a.wav", absent},
    ReadCase{"empty text", "", absent, absent},
    ReadCase{"NUL ends a value", std::string("[wavfiles]\nfile1=a\0b.wav\nfile2=\"c\0\"\n", 36), "a", "\"c"},
    ReadCase{"NUL ends a name", std::string("[wav\0x]\n[wavfiles]\nfile1\0x=a.wav\n", 33), "a.wav", absent},
    ReadCase{"non-ASCII bytes kept", "[wavfiles]\nfile1=kl\xC3\xA4ng.wav\n", "kl\xC3\xA4ng.wav", absent}));

struct WriteCase {
    const char* what;
    std::string text;
    const char* key;
    const char* value;
    std::string expected;
};

// Names a failing case by what it is about.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

class WriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTest, ChangesOnlyTheWrittenKey) {
    const WriteCase& c = GetParam();
    const std::optional<std::string> written = write_value(c.text, "wavfiles", c.key, c.value);
    ASSERT_TRUE(written) << c.what;
    EXPECT_EQ(*written, c.expected) << c.what;
    EXPECT_EQ(read_value(*written, "wavfiles", c.key), c.value) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Rules, WriteTest, ::testing::Values(
    WriteCase{"new file", "", "file1", "", "[wavfiles]\nfile1=\n"},
    WriteCase{"second key after the first", "[wavfiles]\nfile1=\n", "file2", "", "[wavfiles]\nfile1=\nfile2=\n"},
    WriteCase{"after the last key line",
              "; clips\n[wavfiles]\nfile1=a.wav\n\n; next\n[other]\nx=1\n", "file2", "",
              "; clips\n[wavfiles]\nfile1=a.wav\nfile2=\n\n; next\n[other]\nx=1\n"},
    WriteCase{"after a header with no keys", "[wavfiles]\n; none yet\n[other]\n", "file2", "",
              "[wavfiles]\nfile2=\n; none yet\n[other]\n"},
    WriteCase{"CR LF file", "[wavfiles]\r\nfile1=a.wav\r\n", "file2", "",
              "[wavfiles]\r\nfile1=a.wav\r\nfile2=\r\n"},
    WriteCase{"lone CR file", "[wavfiles]\rfile1=a.wav\r", "file2", "", "[wavfiles]\rfile1=a.wav\rfile2=\r"},
    WriteCase{"no final line break", "[wavfiles]\nfile1=a.wav", "file2", "",
              "[wavfiles]\nfile1=a.wav\nfile2=\n"},
    WriteCase{"section at the end", "[other]\r\nx=1\r\n", "file1", "",
              "[other]\r\nx=1\r\n[wavfiles]\r\nfile1=\r\n"},
    WriteCase{"section after an unterminated line", "[other]\nx=1", "file1", "",
              "[other]\nx=1\n[wavfiles]\nfile1=\n"},
    WriteCase{"byte-order mark only", "\xEF\xBB\xBF", "file1", "", "\xEF\xBB\xBF[wavfiles]\nfile1=\n"},
    WriteCase{"into the first of two sections", "[wavfiles]\nfile1=a\n[x]\n[WAVFILES]\nfile2=b\n", "file2", "",
              "[wavfiles]\nfile1=a\nfile2=\n[x]\n[WAVFILES]\nfile2=b\n"},
    WriteCase{"# line is a key, not a comment", "[wavfiles]\nfile1=a.wav\n#file2=x\n", "file2", "",
              "[wavfiles]\nfile1=a.wav\n#file2=x\nfile2=\n"},
    WriteCase{"key before any section is another", "file2=x\n[wavfiles]\n", "file2", "",
              "file2=x\n[wavfiles]\nfile2=\n"},
    WriteCase{"empty already", "[wavfiles]\r\n  File2 =  \r\n", "file2", "", "[wavfiles]\r\n  File2 =  \r\n"},
    WriteCase{"empty quotes already", "[wavfiles]\nfile2=\"\"\n", "file2", "", "[wavfiles]\nfile2=\"\"\n"},
    WriteCase{"line without =", "[wavfiles]\n  File2  \n", "file2", "", "[wavfiles]\n  File2=  \n"},
    WriteCase{"value replaced, spelling kept", "[WavFiles]\n  FILE1 = a.wav ; old\t\r\n", "file1", "b.wav",
              "[WavFiles]\n  FILE1 = b.wav\t\r\n"},
    WriteCase{"value set where empty", "[wavfiles]\nfile1=\n", "file1", "b.wav", "[wavfiles]\nfile1=b.wav\n"},
    WriteCase{"same value keeps the file", "[wavfiles]\nfile1 = 'b.wav'\n", "file1", "b.wav",
              "[wavfiles]\nfile1 = 'b.wav'\n"}));

TEST(WriteTest, RefusesWhatWouldNotReadBack) {
    const std::string text = "[wavfiles]\nfile1=a.wav\n";
    EXPECT_FALSE(write_value(text, "wavfiles", "file1", "a\nfile2=b"));
    EXPECT_FALSE(write_value(text, "wavfiles", "file1", "a\rb"));
    EXPECT_FALSE(write_value(text, "wavfiles", "file=1", ""));
    EXPECT_FALSE(write_value(text, "wavfiles", "", ""));
    EXPECT_FALSE(write_value(text, "wavfiles", ";file1", ""));
    EXPECT_FALSE(write_value(text, "wavfiles", " file1", ""));
    EXPECT_FALSE(write_value(text, "wav]files", "file1", ""));
    EXPECT_FALSE(write_value(text, "wav\nfiles", "file1", ""));
    EXPECT_FALSE(write_value(text, "wavfiles", "file1", std::string("a\0b", 3)));
    EXPECT_FALSE(write_value(text, "wavfiles", std::string("file1\0", 6), ""));
}

TEST(ReadTest, SectionNameEndsAtTheLastBracket) {
    EXPECT_EQ(read_value("[a]b] tail\nk=v\n", "a]b", "k"), "v");
    EXPECT_EQ(read_value("[a]b] tail\nk=v\n", "a", "k"), std::nullopt);
}

TEST(ReadTest, StaysLinearOnLargeText) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "[s" + std::to_string(i) + "]\nkey=value\n";
    text += "[wavfiles]\nfile1=a.wav\n";
    EXPECT_EQ(read_value(text, "wavfiles", "file1"), "a.wav");
    const std::optional<std::string> written = write_value(text, "wavfiles", "file2", "");
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, text + "file2=\n");
}

}  // namespace
}  // namespace clipbundle::profile
