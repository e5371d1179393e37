// What clipbundle-inspect gives firmware: the header of --c-header, the placed
// array of --c-array, and the two compiled together with the device's reader.
#include "inspect/inspect.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "inspect/inspected.h"
#include "inspect/wav_builder.h"
#include "support/scratch.h"

namespace clipbundle {
namespace {

using namespace testing;  // the WAV builder, Scratch and its files

using testing::inspect;
using testing::Inspected;

// Two clips, of 6 and 2 bytes of quiet 16-bit samples (+100, -100, +100; +100).
const std::string bundle = std::string("\x02\x00\x06\x00\x02", 5) + std::string("\x64\x00\x9c\xff\x64\x00", 6) +
                           std::string("\x64\x00", 2);

// Every clip gets its offset and length, but the rate, bits and channels only where the format is
// known: --format 2: speaks of clip 2 alone and there is no setup.ini, so clip 1 has no such
// macros. The offsets follow from the lengths: the clips start behind 5 bytes of header, so at 5
// and at 5 + 6 = 11.
TEST(CHeaderTest, DeclaresTheArrayAndDefinesAMacroForEachFact) {
    Scratch scratch;
    write_file("wav.bin", bundle);
    const Inspected got = inspect(scratch, {"--c-header", "sounds", "--format", "2:16000,16,1"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out,
              "/* sounds.h: the clip bundle wav.bin (made by clipbundle-inspect --c-header sounds).\n"
              " * The array is defined once, by clipbundle-inspect --c-array sounds. */\n"
              "#ifndef SOUNDS_H\n"
              "#define SOUNDS_H\n"
              "\n"
              "#define SOUNDS_COUNT                    2\n"
              "#define SOUNDS_CLIP1_OFFSET             5\n"
              "#define SOUNDS_CLIP1_LENGTH             6\n"
              "#define SOUNDS_CLIP2_OFFSET             11\n"
              "#define SOUNDS_CLIP2_LENGTH             2\n"
              "#define SOUNDS_CLIP2_RATE               16000\n"
              "#define SOUNDS_CLIP2_BITS               16\n"
              "#define SOUNDS_CLIP2_CHANNELS           1\n"
              "\n"
              "#ifdef __cplusplus\n"
              "extern \"C\" {\n"
              "#endif\n"
              "extern const unsigned char sounds[];\n"
              "extern const unsigned int sounds_len;\n"
              "#ifdef __cplusplus\n"
              "}\n"
              "#endif\n"
              "\n"
              "#endif\n");
}

// A bundle the reader cannot read gives no header: there are no clips to describe.
TEST(CHeaderTest, NoHeaderForABundleThatIsNone) {
    // In order: clips of 6 and 2 bytes with only 2 bytes there, a count of 3, a count of 0, an
    // empty file, a count of 82, one byte past the only clip, and a file longer than a bundle can
    // be. Lengths have 16 bits, so the greatest bundle is 5 + 2 * 65535 = 131075 bytes, one less
    // than the last case. The sizes are passed along because a zero byte would end the literal
    // early.
    for (const std::string& broken : {std::string("\x02\x00\x06\x00\x02xy", 7), std::string("\x03", 1),
                                      std::string("\x00\x00\x01x", 4), std::string(), std::string("\x52\x00\x01x", 4),
                                      std::string("\x01\x00\x01\x80\xff", 5), std::string(131076, '\x01')}) {
        Scratch scratch;
        write_file("wav.bin", broken);
        const Inspected got = inspect(scratch, {"--c-header", "sounds"});
        // The size is printed to tell which case failed.
        EXPECT_EQ(got.status, 1) << broken.size();
        EXPECT_EQ(got.out, "");
        EXPECT_NE(got.err, "");
    }
}

// What is wrong with the clips but not with the bundle is a warning: the header
// is written, status 0, as for --c-array, so that a build goes on. The sound
// itself (full scale at both ends here) is not looked into.
TEST(CHeaderTest, TheClipsWarningsGoToTheErrorStreamWithStatus0) {
    Scratch scratch;
    // The 4 bytes are two samples of 0x7fff, little-endian: with 16 bits and 2 channels that is a
    // single frame.
    write_file("wav.bin", std::string("\x01\x00\x04\xff\x7f\xff\x7f", 7));
    const Inspected got = inspect(scratch, {"--c-header", "sounds", "--format", "8000,16,2"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out.substr(0, 12), "/* sounds.h:");
    // The whole error text is compared, so a remark on the full-scale samples would fail the test
    // too.
    EXPECT_EQ(got.err, "clipbundle-inspect: wav.bin: clip 1: stereo: a mono device plays it at half speed\n");
}

// One way to place the array: the options added after --c-array sounds, and the text they must put
// in front of the definition.
struct PlacementCase {
    std::vector<std::string> options;
    // Holds its own line break, and is empty when no attribute is expected, so that it can be
    // joined straight to the line of the array.
    std::string first_line;
};

class CArrayPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(CArrayPlacementTest, PutsTheAttributeOnALineBeforeTheArray) {
    Scratch scratch;
    write_file("wav.bin", bundle);
    std::vector<std::string> arguments{"--c-array", "sounds"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const Inspected got = inspect(scratch, arguments);
    EXPECT_EQ(got.status, 0);
    // The first "#endif" with an empty line behind it closes the extern "C" block; the one that
    // opens the block is followed directly by a declaration. Adding 8, the length of the text
    // searched for, gives the start of the definition.
    const std::size_t definition = got.out.find("#endif\n\n") + 8;
    // The piece compared runs through the "= {" and its line break, 4 characters, so anything
    // between the attribute and the array would show.
    EXPECT_EQ(got.out.substr(definition, got.out.find("= {") + 4 - definition),
              GetParam().first_line + "const unsigned char sounds[] = {\n");
}

// Both options share one attribute list, with aligned first even where --section is given first.
// 1048576 is 2 to the 20th, the greatest alignment taken: the next power of two is among the
// errors below. A section name may hold a comma, as Mach-O writes segment and section.
INSTANTIATE_TEST_SUITE_P(Placements, CArrayPlacementTest, ::testing::Values(
    PlacementCase{{}, ""},
    PlacementCase{{"--align", "4"}, "__attribute__((aligned(4)))\n"},
    PlacementCase{{"--align", "1048576"}, "__attribute__((aligned(1048576)))\n"},
    PlacementCase{{"--section", ".rodata.sounds"}, "__attribute__((section(\".rodata.sounds\")))\n"},
    PlacementCase{{"--section", "__TEXT,__const", "--align", "32"},
                  "__attribute__((aligned(32), section(\"__TEXT,__const\")))\n"}));

// Arguments that must be refused, with the start of the message. Only the start is compared, which
// leaves the rest of the wording free to change.
struct OptionError {
    std::vector<std::string> arguments;
    std::string err_start;
};

class FirmwareOptionErrorTest : public ::testing::TestWithParam<OptionError> {};

// The bundle is a good one, so the status and the message can only come from the options. Nothing
// may reach standard output, where a build would take it for a header or an array.
TEST_P(FirmwareOptionErrorTest, IsStatus2WithTheReason) {
    Scratch scratch;
    write_file("wav.bin", bundle);
    const Inspected got = inspect(scratch, GetParam().arguments);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err.substr(0, GetParam().err_start.size()), GetParam().err_start);
}

// The refused names start with a digit, are keywords of C, or are a macro the compiler predefines.
// Alignments fail for not being a power of two, for being 0, for being above 2 to the 20th, or for
// a letter after the number. A section name is refused when empty, when it has a space, and when
// its quote and brackets would end the attribute early. The last two cases give placement options
// without --c-array.
INSTANTIATE_TEST_SUITE_P(Errors, FirmwareOptionErrorTest, ::testing::Values(
    OptionError{{"--c-header", "2clips"}, "clipbundle-inspect: --c-header takes a name for C"},
    OptionError{{"--c-header", "char"}, "clipbundle-inspect: --c-header takes a name for C"},
    OptionError{{"--c-header", "_Atomic"}, "clipbundle-inspect: --c-header takes a name for C"},
    OptionError{{"--c-header", "__LINE__"}, "clipbundle-inspect: --c-header takes a name for C"},
    OptionError{{"--c-array", "s", "--align", "3"}, "clipbundle-inspect: --align takes a power of two"},
    OptionError{{"--c-array", "s", "--align", "0"}, "clipbundle-inspect: --align takes a power of two"},
    OptionError{{"--c-array", "s", "--align", "2097152"}, "clipbundle-inspect: --align takes a power of two"},
    OptionError{{"--c-array", "s", "--align", "4K"}, "clipbundle-inspect: --align takes a power of two"},
    OptionError{{"--c-array", "s", "--section", ""}, "clipbundle-inspect: --section takes a linker section's name"},
    OptionError{{"--c-array", "s", "--section", "a\")))x"}, "clipbundle-inspect: --section takes a linker section's name"},
    OptionError{{"--c-array", "s", "--section", "a b"}, "clipbundle-inspect: --section takes a linker section's name"},
    OptionError{{"--c-header", "s", "--align", "4"}, "clipbundle-inspect: --align and --section go with --c-array"},
    OptionError{{"--section", ".x"}, "clipbundle-inspect: --align and --section go with --c-array"}));

#ifndef _WIN32
TEST(CHeaderTest, ABundleNamedWithACommentsEndCannotEndTheComment) {
    Scratch scratch;
    // The folder's star and the path's slash together make the end of a C comment. Windows allows
    // no star in a name, hence the condition around the test.
    std::filesystem::create_directory("a*");
    // One clip of 0 bytes: an empty clip still gets a header, with status 0.
    write_file("a*/b.bin", std::string("\x01\x00\x00", 3));
    const Inspected got = inspect(scratch, {"--c-header", "x", "a*/b.bin"});
    EXPECT_EQ(got.status, 0);
    // A space is put between the star and the slash, so the name stays readable and the comment
    // goes on. The 41 characters reach just past the name.
    EXPECT_EQ(got.out.substr(0, 41), "/* x.h: the clip bundle a* /b.bin (made b");
}

// The array defined once, the header included by a C and a C++ file, and the
// device's reader on the array: its clips are where the macros say.
TEST(CHeaderTest, ArrayAndHeaderLinkFromCAndCppAndTheReaderAgrees) {
    Scratch scratch;
    write_file("wav.bin", bundle);
    // The array is made without a format, which it does not need; the header is given one so that
    // the rate, bits and channels macros exist for check.c to use.
    const Inspected array = inspect(scratch, {"--c-array", "sounds", "--align", "64", "--section", ".rodata.sounds"});
    const Inspected header = inspect(scratch, {"--c-header", "sounds", "--format", "8000,16,1"});
    ASSERT_EQ(array.status, 0);
    ASSERT_EQ(header.status, 0);
    write_file("sounds.c", array.out);
    write_file("sounds.h", header.out + header.out);  // the guard makes a second copy harmless
    // Each check returns a number of its own, so that a failure tells its place: 1 for the parse,
    // 2 for the count or the alignment, 3 and 4 for the place and size of a clip, 5 for the format
    // macros.
    const std::string check =
        "#include \"sounds.h\"\n#include <clipbundle/bundle.h>\n#include <stdint.h>\n"
        "int check(void) {\n"
        "  struct clipbundle_view v;\n"
        "  if (clipbundle_parse(sounds, sounds_len, &v) != CLIPBUNDLE_OK) return 1;\n"
        "  if (v.count != SOUNDS_COUNT || (uintptr_t)sounds % 64 != 0) return 2;\n"
        "  if (v.clip[0].data != sounds + SOUNDS_CLIP1_OFFSET || v.clip[0].size != SOUNDS_CLIP1_LENGTH) return 3;\n"
        "  if (v.clip[1].data != sounds + SOUNDS_CLIP2_OFFSET || v.clip[1].size != SOUNDS_CLIP2_LENGTH) return 4;\n"
        "  return SOUNDS_CLIP1_RATE == 8000 && SOUNDS_CLIP2_BITS == 16 && SOUNDS_CLIP2_CHANNELS == 1 ? 0 : 5;\n"
        "}\n";
    write_file("check.c", check);
    // The C++ side adds 10 to the numbers of check(), giving 11 to 15, and returns 9 when its own
    // look at the array fails. Calling into check.c also proves that both languages link to the
    // one array.
    write_file("main.cpp", "#include \"sounds.h\"\nextern \"C\" int check(void);\n"
                           "int main() { return check() != 0 ? 10 + check() : sounds[0] == SOUNDS_COUNT ? 0 : 9; }\n");
    // The include folder is a string literal joined in by the compiler, and the single quotes let
    // the shell take a path with spaces. With -Werror a mere warning in the generated text fails
    // the build.
    const std::string flags = " -Wall -Wextra -pedantic -Werror -I. -I'" CLIPBUNDLE_INCLUDE_DIR "' ";
    // The commands use bare file names, so they rely on the scratch folder being the current one.
    // The C files are compiled by the C compiler and only linked by the C++ one, as in a firmware
    // of mixed languages.
    ASSERT_EQ(std::system(("cc -std=c99" + flags + "-c sounds.c check.c").c_str()), 0);
    ASSERT_EQ(std::system(("c++ -std=c++17" + flags + "-o firmware main.cpp sounds.o check.o").c_str()), 0);
    EXPECT_EQ(std::system("./firmware"), 0);
    // An R from nm means a global symbol in read-only data, so the const array has not landed in
    // writable memory; objdump shows that the section asked for exists.
    const std::string symbols = "nm -A sounds.o | grep -q ' R sounds$' && objdump -h sounds.o | grep -q '\\.rodata\\.sounds'";
    EXPECT_EQ(std::system(symbols.c_str()), 0);
}
#endif

#ifndef _WIN32
// The array's file, which the user cannot edit, declares what it defines: clang
// takes it under -Wmissing-variable-declarations, and compiled as C++ (a
// firmware built all as C++) its const array still links, with C linkage.
TEST(CArrayTest, DeclaresFirstSoStrictCAndCppBuildsTakeIt) {
    Scratch scratch;
    write_file("wav.bin", bundle);
    const Inspected array = inspect(scratch, {"--c-array", "sounds"});
    const Inspected header = inspect(scratch, {"--c-header", "sounds"});
    ASSERT_EQ(array.status, 0);
    write_file("sounds.c", array.out);
    write_file("sounds.h", header.out);
    // The 13 is the size of the whole bundle: 5 bytes of header and clips of 6 and 2.
    write_file("main.cpp", "#include \"sounds.h\"\nint main() { return sounds[0] == SOUNDS_COUNT && sounds_len == 13 ? 0 : 1; }\n");
    const std::string flags = " -Wall -Wextra -pedantic -Werror -I. ";
    // The -x c++ is needed because the .c ending would otherwise choose the language. In C++ a
    // const array at namespace scope is private to its file unless it was declared extern before,
    // and then the link below would find no sounds.
    EXPECT_EQ(std::system(("c++ -std=c++17" + flags + "-x c++ -c sounds.c -o sounds_cpp.o").c_str()), 0);
    EXPECT_EQ(std::system(("c++ -std=c++17" + flags + "-o firmware main.cpp sounds_cpp.o && ./firmware").c_str()), 0);
    // The skip comes after the builds with the default compiler, so those are tested on every
    // machine and only the clang part depends on clang being there.
    if (std::system("clang --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no clang here";
    EXPECT_EQ(std::system(("clang -std=c99 -Wmissing-variable-declarations" + flags + "-c sounds.c -o sounds_clang.o").c_str()), 0);
    EXPECT_EQ(std::system(("clang++ -std=c++17 -Wmissing-variable-declarations" + flags +
                           "-x c++ -c sounds.c -o sounds_clangxx.o").c_str()), 0);
}
#endif

// The 19 bytes, 3 of header and 16 of samples, fill one line of 12 and one of 7. The last byte has
// no comma behind it, and the length is defined apart from the array because the header declares
// the array without a size.
TEST(CArrayTest, PrintsTheBundleAsCSourceTwelveBytesALine) {
    Scratch scratch;
    write_file("wav.bin", one);
    const Inspected got = inspect(scratch, {"--c-array", "clips"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out,
              "#ifdef __cplusplus\nextern \"C\" {\n#endif\n"
              "extern const unsigned char clips[];\nextern const unsigned int clips_len;\n"
              "#ifdef __cplusplus\n}\n#endif\n\n"
              "const unsigned char clips[] = {\n"
              "  0x01, 0x00, 0x10, 0x80, 0x88, 0x90, 0x99, 0xa1, 0xaa, 0xb2, 0xbb, 0xc3,\n"
              "  0xcc, 0xd4, 0xdd, 0xe5, 0xee, 0xf6, 0xff\n"
              "};\n"
              "const unsigned int clips_len = 19;\n");
}

// A bundle and all that --c-array must make of it. The error text is compared whole, so an empty
// one means that nothing may be reported.
struct CArrayCase {
    const char* what;
    std::string bundle;
    int status;
    bool array;       // whether the array is printed
    std::string err;
};

// Names a failing case by what it is about.
void PrintTo(const CArrayCase& c, std::ostream* os) { *os << c.what; }

// GoogleTest finds PrintTo through the namespace of the parameter's type, so the function has to
// stay in the same namespace as CArrayCase.
class CArrayTest : public ::testing::TestWithParam<CArrayCase> {};

// A build takes the array whatever the sound is like; a bundle that is not
// sound itself gives none.
TEST_P(CArrayTest, GivesTheArrayForEverySoundBundleAndNoneForABrokenOne) {
    const CArrayCase& c = GetParam();
    Scratch scratch;
    write_file("wav.bin", c.bundle);
    // The plain format holds for every clip and the 2: form replaces it for the second. A bundle
    // of two clips therefore always differs in rate, 8000 against 16000 Hz, while for a bundle of
    // one clip the second option changes nothing.
    const Inspected got = inspect(scratch, {"--c-array", "bank2", "--format", "8000,8,1", "--format", "2:16000,8,1"});
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.err, c.err);
    // The length printed must be the size of the file, header included, and not that of the
    // samples.
    if (c.array)
        EXPECT_NE(got.out.find("const unsigned int bank2_len = " + std::to_string(c.bundle.size()) + ";\n"),
                  std::string::npos);
    else
        EXPECT_EQ(got.out, "");
}

// The first two cases are sound bundles and give the array with status 0, warning or not; the
// others fail on structure with status 1. The clip cut short keeps 10 bytes, 3 of header and 7 of
// samples, so 9 of its 16 are missing. The "R" is byte 82 put in place of the count.
INSTANTIATE_TEST_SUITE_P(Bundles, CArrayTest, ::testing::Values(
    // Only the structure is checked for C: the sound (a click, a DC offset) is not.
    CArrayCase{"a click and a DC offset are not looked for", one, 0, true, ""},
    CArrayCase{"two clips of different formats are a warning", two + "", 0, true,
               "clipbundle-inspect: wav.bin: clips 1 and 2 differ in rate: 8000 Hz and 16000 Hz\n"},
    CArrayCase{"a byte past the last clip", one + "x", 1, false,
               "clipbundle-inspect: wav.bin: 1 byte past the last clip\n"},
    CArrayCase{"a count byte of 82", "R" + one.substr(1), 1, false,
               "clipbundle-inspect: wav.bin: the count byte is 82; a bundle holds 1 or 2 clips\n"},
    CArrayCase{"a clip cut short", one.substr(0, 10), 1, false,
               "clipbundle-inspect: wav.bin: clip 1 is cut short: 7 bytes of 16 (9 bytes missing)\n"},
    CArrayCase{"the header cut short", std::string("\x02\x00", 2), 1, false,
               "clipbundle-inspect: wav.bin: the header is cut short: 2 bytes of 5\n"},
    CArrayCase{"empty", "", 1, false, "clipbundle-inspect: wav.bin: empty: a bundle starts with its count byte\n"}));

#ifndef _WIN32
TEST(CArrayTest, CompilesCleanlyAsC99AndCpp17) {
    Scratch scratch;
    // Clips of 16 and 4 bytes make 5 + 16 + 4 = 25 bytes, the length both programs check.
    write_file("wav.bin", std::string("\x02\x00\x10\x00\x04", 5) + ramp8() + std::string(4, '\x80'));
    const Inspected got = inspect(scratch, {"--c-array", "clips"});
    ASSERT_EQ(got.status, 0);
    // The output is used as it is, with main put behind it, so it must compile without any include
    // of its own. The same text goes through both compilers.
    write_file("clips.c", got.out + "\nint main(void) { return clips[0] == 2 && clips_len == 25 ? 0 : 1; }\n");
    write_file("clips.cpp", got.out + "\nint main() { return clips[0] == 2 && clips_len == 25 ? 0 : 1; }\n");
    EXPECT_EQ(std::system("cc -std=c99 -Wall -Wextra -pedantic -Werror -o c_clips clips.c && ./c_clips"), 0);
    EXPECT_EQ(std::system("c++ -std=c++17 -Wall -Wextra -pedantic -Werror -o cpp_clips clips.cpp && ./cpp_clips"), 0);
}
#endif

TEST(CArrayTest, NamesC99AndCpp17LeaveFreeAreTaken) {
    Scratch scratch;
    write_file("wav.bin", one);
    // One underscore before a small letter is taken, unlike _Atomic and __LINE__ among the errors
    // above. The array goes to standard output, so one scratch folder serves all the names.
    for (const std::string name : {"_bank", "_b_", "a_b", "clips2"})
        EXPECT_EQ(inspect(scratch, {"--c-array", name}).status, 0) << name;
}

}  // namespace
}  // namespace clipbundle
