// INI texts beside what the profile reader reads from them and what the writer
// makes of them, byte for byte.
#include "settings/profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "support/scratch.h"

namespace clipbundle::profile {
namespace {

using testing::utf16;

// Tables of texts drive the profile functions. One pairs a text with what read_value finds for two
// keys of [wavfiles], one pairs a text and a write with the whole text write_value returns, and
// one puts a series of writes through a single Reader. The first two spell out their expected
// bytes, while the third takes its expectations from write_value and read_value, so it proves
// something only while the other two hold. Values go in and come out as UTF-8 even when the text
// is UTF-16. An empty optional means no value when reading and a refusal when writing.
struct ReadCase {
    const char* what;
    // A std::string rather than a char pointer, so that a case can hold NUL bytes and values built
    // at run time.
    std::string text;
    std::optional<std::string> file1;
    std::optional<std::string> file2;
};

// Names a failing case by what it is about.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

// No value at all, which differs from an empty one: "file1=" reads as "", but a line "file1"
// without = reads as absent.
const std::optional<std::string> absent;

// The leading :: is needed: inside clipbundle, plain testing finds clipbundle::testing, where the
// test helpers live, and not GoogleTest.
class ReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTest, ReadsAsTheProfileApiDoes) {
    const ReadCase& c = GetParam();
    // Both keys are looked up in every case, so a text that sets just file1 also shows that
    // nothing is made up for file2. EXPECT lets the second lookup report even when the first is
    // wrong.
    EXPECT_EQ(read_value(c.text, "wavfiles", "file1"), c.file1) << c.what;
    EXPECT_EQ(read_value(c.text, "wavfiles", "file2"), c.file2) << c.what;
}

// The long and quoted cases fix the order of steps: outer quotes come off before the cut to 2047
// bytes, so 3000 quoted x's give 2047 x's and no quote. A NUL acts earlier still: file2="c\0"
// reads as "c with its opening quote, because the closing one lies beyond the NUL. The strings
// with a NUL carry an explicit length (36 and 33 bytes), without which they would end at the first
// NUL. In a byte text the cut may split a character: 2046 x's and a two-byte letter leave its
// first byte, 0xC3, at the end.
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
    ReadCase{"non-ASCII bytes kept", "[wavfiles]\nfile1=kl\xC3\xA4ng.wav\n", "kl\xC3\xA4ng.wav", absent},
    ReadCase{"UTF-8 cut inside a character", "[wavfiles]\nfile1=" + std::string(2046, 'x') + "\xC3\xA4\n",
             std::string(2046, 'x') + "\xC3", absent}));

// The same rules on decoded text, with one difference: the cut falls between characters, so 2046
// x's and a letter of two UTF-8 bytes give 2046 bytes and not 2047. Only a byte-order mark makes a
// text UTF-16; without it the zero bytes stay in the text and no section is found. Literals such
// as \xD800 followed by b are split in two because a hex escape would take the b as another digit.
INSTANTIATE_TEST_SUITE_P(Utf16, ReadTest, ::testing::Values(
    ReadCase{"little-endian", utf16(u"[wavfiles]\r\nfile1=a.wav\r\nfile2=b.wav\r\n"), "a.wav", "b.wav"},
    ReadCase{"big-endian", utf16(u"[wavfiles]\r\nfile1=a.wav\r\nfile2=b.wav\r\n", true), "a.wav", "b.wav"},
    ReadCase{"LF and lone CR", utf16(u"[wavfiles]\nfile1=a.wav\rfile2=b.wav"), "a.wav", "b.wav"},
    ReadCase{"non-ASCII as UTF-8", utf16(u"[wavfiles]\r\nfile1=kl\u00E4ng.wav\r\nfile2=\u20AC\u65E5.wav\r\n"),
             "kl\xC3\xA4ng.wav", "\xE2\x82\xAC\xE6\x97\xA5.wav"},
    ReadCase{"surrogate pair", utf16(u"[wavfiles]\nfile1=\U0001F3B5.wav\n", true), "\xF0\x9F\x8E\xB5.wav", absent},
    ReadCase{"lone surrogates read as U+FFFD", utf16(u"[wavfiles]\nfile1=a\xD800" u"b\nfile2=\xDC00\n"),
             "a\xEF\xBF\xBD" "b", "\xEF\xBF\xBD"},
    ReadCase{"the same line rules", utf16(u"; clips\r\n[ WavFiles ]\r\n FILE1 = \" a.wav \"\r\n#file2=x\r\n"),
             " a.wav ", absent},
    ReadCase{"NUL ends a value", utf16(std::u16string(u"[wavfiles]\nfile1=a\0b\n", 19)), "a", absent},
    ReadCase{"cut to 2047 bytes between characters",
             utf16(u"[wavfiles]\nfile1=" + std::u16string(2046, u'x') + u"\u00E4\n"), std::string(2046, 'x'), absent},
    ReadCase{"cut to 2047 bytes", utf16(u"[wavfiles]\nfile1=" + std::u16string(3000, u'x') + u"\n", true),
             std::string(2047, 'x'), absent},
    ReadCase{"mark only", utf16(u""), absent, absent},
    // After the mark, U+FEFF is a character, as the Windows functions read it.
    ReadCase{"a second mark is text", utf16(u"\xFEFF[wavfiles]\r\nfile1=a.wav\r\n"), absent, absent},
    ReadCase{"a second mark before a first line of its own",
             utf16(u"\xFEFF\r\n[wavfiles]\r\nfile1=a.wav\r\n", true), "a.wav", absent},
    ReadCase{"odd last byte", utf16(u"[wavfiles]\nfile1=a.wav") + "\x0A", "a.wav", absent},
    ReadCase{"no mark: bytes as they stand", utf16(u"[wavfiles]\r\nfile1=a.wav\r\n", false, false), absent, absent}));

// One write to the section wavfiles and the whole text it must give, so that a changed comment,
// blank or line end elsewhere fails the case too.
struct WriteCase {
    const char* what;
    std::string text;
    const char* key;
    // UTF-8 whatever the encoding of text. A char pointer ends at the first NUL, so values that
    // contain one are tested apart, as std::string.
    const char* value;
    // Equals text where the key already reads as the value: such a write succeeds and changes
    // nothing, and is no refusal.
    std::string expected;
};

// Names a failing case by what it is about.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

class WriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTest, ChangesOnlyTheWrittenKey) {
    const WriteCase& c = GetParam();
    const std::optional<std::string> written = write_value(c.text, "wavfiles", c.key, c.value);
    // ASSERT and not EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(written) << c.what;
    EXPECT_EQ(*written, c.expected) << c.what;
    // Reads the key back from the new text. An empty optional is unequal even to "", so writing an
    // empty value must leave a key that is present.
    EXPECT_EQ(read_value(*written, "wavfiles", c.key), c.value) << c.what;
}

// A new key goes right after the last key line of the first matching section, ahead of blank lines
// and comments that follow it, or right after the header if there are no keys. A missing section
// is added at the end. New lines take the text's own line end, LF if it has none yet, and an
// unterminated last line is ended first. When a value is replaced, just its own span changes: " =
// a.wav ; old\t" becomes " = b.wav\t", since "; old" is part of the value and the tab is not.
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

// Edits touch just their own stretch of the UTF-16 bytes. Decoding and encoding the whole text
// would turn the lone surrogate 0xD800 into U+FFFD and lose the odd last byte, and both must
// survive. With no line break to copy, UTF-16 texts get CR LF where byte texts get LF. After a
// second mark the first line is no header, so the section is added below it.
INSTANTIATE_TEST_SUITE_P(Utf16, WriteTest, ::testing::Values(
    WriteCase{"little-endian, CR LF", utf16(u"[wavfiles]\r\nfile1=a.wav\r\n"), "file2", "",
              utf16(u"[wavfiles]\r\nfile1=a.wav\r\nfile2=\r\n")},
    WriteCase{"big-endian, its own LF", utf16(u"; x\n[wavfiles]\nfile1=a.wav\n[b]\n", true), "file2", "",
              utf16(u"; x\n[wavfiles]\nfile1=a.wav\nfile2=\n[b]\n", true)},
    WriteCase{"mark only: CR LF after the mark", utf16(u""), "file1", "", utf16(u"[wavfiles]\r\nfile1=\r\n")},
    WriteCase{"a second mark stays where it is", utf16(u"\xFEFF[wavfiles]\r\n"), "file1", "",
              utf16(u"\xFEFF[wavfiles]\r\n[wavfiles]\r\nfile1=\r\n")},
    WriteCase{"no line break yet", utf16(u"[wavfiles]", true), "file1", "", utf16(u"[wavfiles]\r\nfile1=\r\n", true)},
    WriteCase{"value set", utf16(u"[wavfiles]\r\nfile1 = x \r\n"), "file1", "kl\xC3\xA4ng.wav",
              utf16(u"[wavfiles]\r\nfile1 = kl\u00E4ng.wav \r\n")},
    WriteCase{"line without =", utf16(u"[wavfiles]\r\nfile2\r\n"), "file2", "", utf16(u"[wavfiles]\r\nfile2=\r\n")},
    WriteCase{"lone surrogate and odd byte kept", utf16(u"[wavfiles]\nfile1=\xD800\n") + "\x01", "file2", "",
              utf16(u"[wavfiles]\nfile1=\xD800\nfile2=\n") + "\x01"},
    WriteCase{"section added", utf16(u"[other]\r\nx=\U0001F3B5"), "file1", "",
              utf16(u"[other]\r\nx=\U0001F3B5\r\n[wavfiles]\r\nfile1=\r\n")}));

// A refusal is an empty optional. Written as asked, "a\nfile2=b" would add a second key, "file=1"
// would read as the name file, ";file1" would be a comment and " file1" would lose its space.
TEST(WriteTest, RefusesWhatWouldNotReadBack) {
    // An ordinary text in which wavfiles and file1 exist, so that the refusals below come from the
    // arguments.
    const std::string text = "[wavfiles]\nfile1=a.wav\n";
    EXPECT_FALSE(write_value(text, "wavfiles", "file1", "a\nfile2=b"));
    EXPECT_FALSE(write_value(text, "wavfiles", "file1", "a\rb"));
    EXPECT_FALSE(write_value(text, "wavfiles", "file=1", ""));
    EXPECT_FALSE(write_value(text, "wavfiles", "", ""));
    EXPECT_FALSE(write_value(text, "wavfiles", ";file1", ""));
    EXPECT_FALSE(write_value(text, "wavfiles", " file1", ""));
    EXPECT_FALSE(write_value(text, "wav]files", "file1", ""));
    EXPECT_FALSE(write_value(text, "wav\nfiles", "file1", ""));
    // The length keeps the NUL in the argument. Reading stops there, so this value would come back
    // as "a", and the name in the next check would come back as file1.
    EXPECT_FALSE(write_value(text, "wavfiles", "file1", std::string("a\0b", 3)));
    EXPECT_FALSE(write_value(text, "wavfiles", std::string("file1\0", 6), ""));
    // A UTF-16 file can only take text.
    EXPECT_FALSE(write_value(utf16(u"[wavfiles]\n"), "wavfiles", "file1", "\xE4.wav"));
}

TEST(ReadTest, SectionNameEndsAtTheLastBracket) {
    // The name runs to the last ] of the line, which gives a]b, and the tail after it is ignored.
    EXPECT_EQ(read_value("[a]b] tail\nk=v\n", "a]b", "k"), "v");
    EXPECT_EQ(read_value("[a]b] tail\nk=v\n", "a", "k"), std::nullopt);
}

// No time is measured: work that grew with the square of the text would show as a test that hardly
// ends.
TEST(ReadTest, StaysLinearOnLargeText) {
    std::string text;
    // Two lines for each of 200000 sections, all with different names and all ahead of the one
    // looked for, so the search has to pass over every one.
    for (int i = 0; i < 200000; ++i) text += "[s" + std::to_string(i) + "]\nkey=value\n";
    text += "[wavfiles]\nfile1=a.wav\n";
    EXPECT_EQ(read_value(text, "wavfiles", "file1"), "a.wav");
    const std::optional<std::string> written = write_value(text, "wavfiles", "file2", "");
    ASSERT_TRUE(written);
    // file1 is the last key line of the last section, so the new line lands at the very end.
    EXPECT_EQ(*written, text + "file2=\n");
}

// A text written key after key by one reader, as a run does: each write makes
// the bytes write_value makes, and the reader then reads what a new one would.
struct WriteOnCase {
    const char* what;
    std::string text;
};

void PrintTo(const WriteOnCase& c, std::ostream* os) { *os << c.what; }

class WriteOnTest : public ::testing::TestWithParam<WriteOnCase> {};

// Checks that a Reader kept across edits stays in step with the text. After each write its answers
// are compared with read_value, which starts afresh from the current text.
TEST_P(WriteOnTest, ReaderWritesAsPlannedAndReadsTheResult) {
    struct Write {
        const char* section;
        const char* key;
        const char* value;
    };
    // The order matters, as each write meets the text the earlier ones left. FILE1 finds the file1
    // written first, in another case, and the last entry repeats the second, so it meets a key
    // that is already empty. The sections other and bank 3 are there in some texts and have to be
    // added in others.
    const Write writes[] = {{"wavfiles", "file1", ""},   {"wavfiles", "file2", ""},       {"other", "k", "v"},
                            {"wavfiles", "FILE1", "a.wav"}, {"bank 3", "path", "\xC3\xA9.wav"}, {"wavfiles", "file2", ""}};
    std::string text = GetParam().text;
    Reader reader(text);
    // A lookup before the first write, so that the reader has already answered from the old text
    // when the edits begin.
    ASSERT_EQ(reader.value("wavfiles", "file1"), read_value(text, "wavfiles", "file1"));
    for (const Write& w : writes) {
        // Has to come before apply, which changes text in place; afterwards it would plan the
        // write on a text that already holds it.
        const std::optional<std::string> expected = write_value(text, w.section, w.key, w.value);
        const std::optional<Change> change = reader.plan(w.section, w.key, w.value);
        ASSERT_EQ(change.has_value(), expected.has_value()) << w.section << "/" << w.key;
        // Reached only when both sides refuse, as the check above ends the test if they differ.
        // The text then stays as it was for the next write.
        if (!change) continue;
        reader.apply(text, *change);
        // Compared inside ASSERT_TRUE because ASSERT_EQ would print both texts on failure, and the
        // long ones hold thousands of banks.
        ASSERT_TRUE(text == *expected) << w.section << "/" << w.key;
        // Sixteen lookups after each write, most of them for keys the write did not touch. In the
        // long texts bank 4 comes right after bank 3, so it shows whether positions behind an edit
        // have moved along.
        for (const char* section : {"wavfiles", "other", "bank 3", "bank 4"})
            for (const char* key : {"file1", "file2", "k", "path"})
                ASSERT_EQ(reader.value(section, key), read_value(text, section, key)) << section << "/" << key;
    }
}

// Banks of keys before and after the section, long enough for several of the
// UTF-16 decoder's marks, with characters beyond ASCII on either side of the edits.
std::u16string banks(int from, int to) {
    std::u16string text;
    // The upper bound is left out, so banks(0, 3000) and banks(3000, 6000) number their sections
    // without a gap or a repeat.
    for (int i = from; i < to; ++i) {
        // Digits are ASCII, so each char can be widened to one UTF-16 unit as it stands.
        const std::string n = std::to_string(i);
        // ASCII takes one byte in UTF-8 and two in UTF-16, while the accented letter takes two in
        // both and the note four in both. A position in the decoded text therefore cannot just be
        // doubled to find its source: that would be 6 bytes too far after each bank, 18000 after
        // 3000 of them.
        text += u"; r\u00e9vision " + std::u16string(n.begin(), n.end()) + u" \U0001F3B5\r\n[bank " +
                std::u16string(n.begin(), n.end()) + u"]\r\npath=C:\\clip.wav\r\n";
    }
    return text;
}

// The third text ends in a file1 without =, so its first write has to complete that line and the
// second has to end it. The first long text has 3000 banks on either side of wavfiles, so edits
// fall in the middle and, with bank 3, near the start. The other long text has wavfiles last and a
// character of two units as its value.
INSTANTIATE_TEST_SUITE_P(Texts, WriteOnTest, ::testing::Values(
    WriteOnCase{"empty", ""},
    WriteOnCase{"plain", "[bank 3]\npath=x\n[wavfiles]\nfile2=b.wav\n[other]\n"},
    WriteOnCase{"marked UTF-8, unterminated", "\xEF\xBB\xBF[wavfiles]\r\nfile1"},
    WriteOnCase{"UTF-16", utf16(u"[wavfiles]\r\nfile2 = \u20ac\r\n")},
    WriteOnCase{"UTF-16, big-endian, odd last byte", utf16(u"[other]\nk=\xD800\n[wavfiles]\n", true) + "A"},
    WriteOnCase{"UTF-16, long", utf16(banks(0, 3000) + u"[wavfiles]\r\n" + banks(3000, 6000))},
    WriteOnCase{"UTF-16, long, big-endian", utf16(banks(0, 2000) + u"[wavfiles]\r\nfile1=\U0001F3B5\r\n", true)}));

}  // namespace
}  // namespace clipbundle::profile
