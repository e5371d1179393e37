// The real program, run as a user runs it: in a folder holding setup.ini, with
// whatever arguments, its exit status and the exact bytes it prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/program.h"
#include "support/scratch.h"
#include "version.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>
#endif

namespace clipbundle {
namespace {

namespace fs = std::filesystem;
using testing::done_line;
using testing::entries;
using testing::expected_bundle;
using testing::Ran;
using testing::run_program;
using testing::read_file;
using testing::Scratch;
using testing::source_bytes;
using testing::write_error;
using testing::write_file;

TEST(ProgramTest, PacksTwoClipsWhateverTheArguments) {
    // Each argument string gets its own Scratch, so a wav.bin left by an earlier pass cannot
    // satisfy a later one. Scratch must be built first, since the files below go to relative names
    // in the current folder.
    for (const std::string arguments : {"", "--help", "other.ini -o x.bin", "/?"}) {
        Scratch scratch;
        const std::string a = source_bytes(300, 1);
        const std::string b = source_bytes(45, 2);
        write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n");
        write_file("a.wav", a);
        write_file("b.wav", b);
        const Ran ran = run_program(scratch, arguments);
        EXPECT_EQ(ran.status, 0) << arguments;
        EXPECT_EQ(ran.out, done_line) << arguments;
        EXPECT_EQ(ran.err, "") << arguments;
        EXPECT_EQ(read_file("wav.bin"), expected_bundle(a, b)) << arguments;
        // The third argument string asks for x.bin with -o. A program that parsed its arguments
        // would create that file instead of, or beside, wav.bin.
        EXPECT_FALSE(fs::exists("x.bin"));
    }
}

TEST(ProgramTest, FirstRunLeavesASettingsFileToFillIn) {
    Scratch scratch;
    // No setup.ini exists here. The two file names on the command line must not be taken as clips:
    // the run still ends in the settings error and writes a template with both keys empty.
    const Ran ran = run_program(scratch, "a.wav b.wav");
    EXPECT_EQ(ran.status, 1);
    // The expected text ends in a lone carriage return after the line end, and that byte is part
    // of the exact output being checked.
    EXPECT_EQ(ran.out, "Error: Please check content in setup.ini file\r\n\r");
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(testing::settings_match(read_file("setup.ini"), "[wavfiles]\nfile1=\nfile2=\n"));
    EXPECT_FALSE(fs::exists("wav.bin"));
}

TEST(ProgramTest, MissingSourceIsNamed) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=lost.wav\n");
    write_file("a.wav", source_bytes(100));
    // Old content is planted so that the last check can tell a wav.bin that was emptied from one
    // the run never touched.
    write_file("wav.bin", "old");
    const Ran ran = run_program(scratch, "");
    // The status tells which source failed to open: 4 for file2, as here, and 3 for file1, as the
    // failure table further down expects.
    EXPECT_EQ(ran.status, 4);
    EXPECT_EQ(ran.out, "Error when opening file lost.wav.\r\n\r");
    EXPECT_EQ(ran.err, "");
    // A missing file does not compare equal to an empty string, so this demands that wav.bin still
    // exists and holds no bytes.
    EXPECT_EQ(read_file("wav.bin"), "");
}

TEST(ProgramTest, PacksTheExample) {
    Scratch scratch;
    for (const char* name : {"setup.ini", "tone440.wav", "tone880.wav"})
        fs::copy_file(fs::path(CLIPBUNDLE_EXAMPLE) / name, name);
    // Taken before the run, so that the last check can show that packing leaves a filled-in
    // setup.ini byte for byte as it was.
    const std::string settings = read_file("setup.ini").value_or("");
    const Ran ran = run_program(scratch, "");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, done_line);
    EXPECT_EQ(read_file("wav.bin"),
              expected_bundle(read_file("tone440.wav").value_or(""), read_file("tone880.wav").value_or("")));
    EXPECT_EQ(read_file("setup.ini"), settings);
}

TEST(ProgramTest, InspectorChecksThePackedExample) {
    Scratch scratch;
    for (const char* name : {"setup.ini", "tone440.wav", "tone880.wav"})
        fs::copy_file(fs::path(CLIPBUNDLE_EXAMPLE) / name, name);
    // Fatal on failure, because every inspector run up to the rewrite of wav.bin below reads the
    // bundle packed here.
    ASSERT_EQ(run_program(scratch, "").status, 0);
    Ran ran = testing::run_inspect(scratch, "");
    EXPECT_EQ(ran.status, 0);
    // Only the first line is compared, cut at whichever line-end character comes first. The 6005
    // bytes are one count byte, two length bytes for each of the two clips, and 6000 bytes of clip
    // data: 1 + 4 + 6000.
    EXPECT_EQ(ran.out.substr(0, ran.out.find_first_of("\r\n")), "wav.bin: 6005 bytes, count byte 2");
    EXPECT_EQ(ran.err, "");
    ran = testing::run_inspect(scratch, "--sources");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    ran = testing::run_inspect(scratch, "--extract clips");
    EXPECT_EQ(ran.status, 0);
    // A bundle holds lengths and data but no sample format, yet the extracted clip must equal the
    // whole source file, header included, without a --format argument.
    EXPECT_EQ(read_file(fs::path("clips") / "clip1.wav"), read_file("tone440.wav"));
    ran = testing::run_inspect(scratch, "--version");
    EXPECT_EQ(ran.out.substr(0, ran.out.find_first_of("\r\n")), "clipbundle-inspect " CLIPBUNDLE_VERSION);
    // A bundle of a single byte, whose count is outside the one or two clips a bundle can hold. It
    // replaces the packed example, so checks that need the real bundle have to come before this
    // line.
    write_file("wav.bin", "\x03");
    ran = testing::run_inspect(scratch, "");
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("the count byte is 3"), std::string::npos);
    // The inspector's statuses differ by kind: 1 means that it found a problem in the bundle, as
    // just above, and 2 that it could not act on its command line.
    EXPECT_EQ(testing::run_inspect(scratch, "--no-such-option").status, 2);
}

// Problems (standard error) and results (standard output) sent to one pipe or
// file, as `2>&1 | less` does, come in the order they were found.
struct MergedCase {
    const char* what;
    std::string bundle;     // wav.bin's bytes
    std::string arguments;
    int status;
    std::string output;     // both streams, in order; "\n" a result's line end, problem_end a problem's
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// type. It labels a failing case by its description; otherwise the parameter would be shown as raw
// bytes.
void PrintTo(const MergedCase& c, std::ostream* os) { *os << c.what; }

#ifdef _WIN32
const std::string problem_end = "\r\n";  // the error stream is a text stream there
#else
const std::string problem_end = "\n";
#endif

class MergedOutputTest : public ::testing::TestWithParam<MergedCase> {};

TEST_P(MergedOutputTest, KeepsProblemsAmongTheirResults) {
    const MergedCase& c = GetParam();
    Scratch scratch;
    // Written for the usage error too, where it is an empty file. Had the inspector read it, the
    // output would name an empty bundle, so that case also shows that a bad option stops the run
    // first.
    write_file("wav.bin", c.bundle);
    const Ran ran = testing::run_inspect_merged(scratch, c.arguments);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.out, c.output);
    // Both streams arrive through ran.out here, so anything in ran.err would have escaped the
    // merge and lost its place in the order.
    EXPECT_EQ(ran.err, "");
}

// The explicit length 5 keeps the zero byte, at which a plain literal would end, and "ab" is a
// separate literal because a and b would otherwise be read as hex digits of the escape before
// them. The first bundle is 1 + 2 + 2 = 5 bytes plus "xyz", so 8 bytes with 3 past the clip. Its
// problem comes between the clip and the closing CRC, while the budget problem, 5 bytes against 4,
// follows that CRC. The clip's CRC is the same in both cases; the whole file's differs because it
// covers the extra bytes.
INSTANTIATE_TEST_SUITE_P(Cases, MergedOutputTest, ::testing::Values(
    MergedCase{"bytes past the last clip", std::string("\x01\x00\x02" "ab", 5) + "xyz", "", 1,
               "wav.bin: 8 bytes, count byte 1\n"
               "clip 1: offset 3, 2 bytes, format unknown (give --format RATE,BITS,CHANNELS)\n"
               "  CRC-32 9e83486d\n"
               "clipbundle-inspect: wav.bin: 3 bytes past the last clip" + problem_end +
               "wav.bin: CRC-32 c5f27cfc of all its bytes\n"},
    MergedCase{"over the budget", std::string("\x01\x00\x02" "ab", 5), "--budget 4", 1,
               "wav.bin: 5 bytes, count byte 1\n"
               "clip 1: offset 3, 2 bytes, format unknown (give --format RATE,BITS,CHANNELS)\n"
               "  CRC-32 9e83486d\n"
               "wav.bin: CRC-32 279c5051 of all its bytes\n"
               "clipbundle-inspect: wav.bin: does not fit the budget of 4 bytes: 1 byte over" + problem_end},
    MergedCase{"a usage error", "", "--frobnicate", 2,
               "clipbundle-inspect: unknown option: --frobnicate" + problem_end +
               "Try 'clipbundle-inspect --help' for more information." + problem_end}));

// "-" as the bundle's name: standard input, redirected from a file or piped, read
// once whichever modes read the bundle more than once.
struct StandardInputCase {
    const char* what;
    std::string bundle;     // in.bin's bytes, standard input's
    std::string arguments;  // before the "-"
    bool piped;             // through a pipe, not redirected from the file
    int status;
    std::string out;
    std::string err;        // "\n" standing for problem_end
};

// Needed for the same reason as the overload for MergedCase: a failure then names the case and not
// its bytes.
void PrintTo(const StandardInputCase& c, std::ostream* os) { *os << c.what; }

// text with each "\n" as the error stream ends its lines.
std::string as_problems(std::string text) {
    // The search resumes after the inserted line end, not at it. On Windows the replacement itself
    // contains "\n", so resuming at the same place would find it again and never finish: "a\n"
    // becomes "a\r\n" and the next search starts at 3, the end of the text.
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += problem_end.size())
        text.replace(at, 1, problem_end);
    return text;
}

// The instantiated cases run under the name Cases/StandardInputTest, which leaves the plain name
// free for the TEST further down that takes no parameter.
class StandardInputTest : public ::testing::TestWithParam<StandardInputCase> {};

TEST_P(StandardInputTest, IsReadAsTheBundle) {
    const StandardInputCase& c = GetParam();
    Scratch scratch;
    write_file("in.bin", c.bundle);
#ifdef _WIN32
    const std::string pipe = "type in.bin | ";
#else
    const std::string pipe = "cat in.bin | ";
#endif
    // The arguments end in a space when they are not empty, so that "-" stays a word of its own.
    // The pipe's writer goes in front of the command, while the redirection follows it and is
    // carried out by the shell.
    const Ran ran = c.piped ? testing::run_inspect(scratch, c.arguments + "-", pipe)
                            : testing::run_inspect(scratch, c.arguments + "- <in.bin");
    EXPECT_EQ(ran.status, c.status);
    // Results are compared as they stand, since standard output ends its lines with "\n" on each
    // platform; only the expected problems are converted.
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, as_problems(c.err));
}

// A count byte of 1, the length 2 in two bytes with the high byte first, then the data. The
// explicit size is needed because the second byte is 0.
const std::string one_clip("\x01\x00\x02" "ab", 5);
// The report names the bundle "-" as it was given. The clip starts at offset 3, after the count
// byte and the two length bytes.
const std::string one_clip_report =
    "-: 5 bytes, count byte 1\n"
    "clip 1: offset 3, 2 bytes, format unknown (give --format RATE,BITS,CHANNELS)\n"
    "  CRC-32 9e83486d\n"
    "-: CRC-32 279c5051 of all its bytes\n";

// Piped bundles hold no 0 byte: Windows' type, the pipe's writer there, ends at one.
const std::string no_zero_clip = "\x01\x01\x01" + std::string(257, 'a');

// The largest bundle is 1 + 2 * (2 + 65535) = 131075 bytes. Input of 131076 bytes and of 200000
// bytes must give the same words, "more than 131075", because reading ends one byte past the limit
// and the true size is never learned. Those inputs are filled with 1 so that the count byte is
// valid and the piped one holds no zero. The empty input and the usage error must leave standard
// output empty, and a sound bundle must leave the error stream empty.
INSTANTIATE_TEST_SUITE_P(Cases, StandardInputTest, ::testing::Values(
    StandardInputCase{"redirected", one_clip, "", false, 0, one_clip_report, ""},
    StandardInputCase{"piped", no_zero_clip, "", true, 0,
                      "-: 260 bytes, count byte 1\n"
                      "clip 1: offset 3, 257 bytes, format unknown (give --format RATE,BITS,CHANNELS)\n"
                      "  CRC-32 fab02a25\n"
                      "-: CRC-32 bb6ccac5 of all its bytes\n", ""},
    StandardInputCase{"empty", "", "", false, 1, "", "clipbundle-inspect: -: empty: a bundle starts with its count byte\n"},
    StandardInputCase{"larger than any bundle, read one byte past it", std::string(200000, '\x01'), "", true, 1,
                      "-: more than 131075 bytes, count byte 1\n",
                      "clipbundle-inspect: -: larger than any bundle: more than 131075 bytes, where two clips of 65535 "
                      "bytes make 131075\n"},
    StandardInputCase{"the largest bundle and one byte", std::string(131076, '\x01'), "", false, 1,
                      "-: more than 131075 bytes, count byte 1\n",
                      "clipbundle-inspect: -: larger than any bundle: more than 131075 bytes, where two clips of 65535 "
                      "bytes make 131075\n"},
    StandardInputCase{"checked, then printed as C", one_clip, "--c-array clips ", false, 0,
                      "#ifdef __cplusplus\nextern \"C\" {\n#endif\nextern const unsigned char clips[];\n"
                      "extern const unsigned int clips_len;\n#ifdef __cplusplus\n}\n#endif\n\n"
                      "const unsigned char clips[] = {\n  0x01, 0x00, 0x02, 0x61, 0x62\n};\n"
                      "const unsigned int clips_len = 5;\n", ""},
    StandardInputCase{"as JSON", one_clip, "--json ", false, 0,
                      "{\n  \"bundle\": \"-\",\n  \"size\": 5,\n  \"count\": 1,\n  \"crc32\": \"279c5051\",\n"
                      "  \"clips\": [\n    {\n      \"offset\": 3,\n      \"length\": 2,\n      \"crc32\": \"9e83486d\",\n"
                      "      \"format\": null,\n      \"duration\": null,\n      \"source\": null\n    }\n  ],\n"
                      "  \"problems\": []\n}\n", ""},
    StandardInputCase{"a usage error reads nothing", one_clip, "--frobnicate ", false, 2, "",
                      "clipbundle-inspect: unknown option: --frobnicate\n"
                      "Try 'clipbundle-inspect --help' for more information.\n"}));

// Standard input is read whole before anything is written: a clip may be
// extracted over the very file it was redirected from. On Windows the shell holds
// that file open, unshared, and the write fails with nothing changed.
TEST(StandardInputTest, ExtractsOverTheFileItCameFrom) {
    Scratch scratch;
    fs::create_directory("out");
    // The bundle is stored under the very name that --extract gives its first clip, so reading and
    // writing meet in one file.
    write_file(fs::path("out") / "clip1.wav", one_clip);
    const Ran ran = testing::run_inspect(scratch, "--extract out --format 8000,8,1 - <" +
                                                      (fs::path("out") / "clip1.wav").string());
    // The report comes out on both platforms, since the input has been read by then; only what
    // happens to the file differs.
    EXPECT_EQ(ran.out.substr(0, ran.out.find('\n')), "-: 5 bytes, count byte 1");
    const std::string clip = read_file(fs::path("out") / "clip1.wav").value_or("");
#ifdef _WIN32
    // On Windows the failure to write the clip decides the status, and the bundle must keep its
    // five original bytes.
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(clip, one_clip);
#else
    EXPECT_EQ(ran.status, 1);  // the clip's two samples are clicks
    // A 44-byte WAV header and the two data bytes. At 8 bits and one channel each byte is one
    // sample, so the data after the header is still "ab".
    EXPECT_EQ(clip.size(), 46U);
    EXPECT_EQ(clip.substr(44), "ab");
#endif
}

TEST(ProgramTest, CarriesTheBuildsVersion) {
    // Arguments such as --help do not change what the program prints, so the version is sought in
    // the bytes of the executable. If that file cannot be read, the empty text makes the search
    // fail.
    const std::string program = read_file(fs::path(CLIPBUNDLE_PROGRAM)).value_or("");
    EXPECT_NE(program.find("clipbundle version " CLIPBUNDLE_VERSION), std::string::npos);
}

#ifdef _WIN32
// The text under name in the version resource of the file at path; empty when
// there is none.
std::string version_text(const std::string& path, const std::string& name) {
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    // The buffer has to outlive the query below, because VerQueryValueA returns a pointer into it
    // and not a copy.
    std::string info(size, '\0');
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, info.data())) return "";
    char* text = nullptr;
    UINT length = 0;
    // The eight hex digits name the language and code page of the string table. A resource stored
    // under another pair is not found and gives an empty text.
    const std::string query = "\\StringFileInfo\\040904B0\\" + name;
    if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) || length == 0)
        return "";
    // For a string value the length counts the terminating null: "clipbundle" reports 11 and 10
    // characters are kept. The check for 0 above keeps this subtraction from wrapping round.
    return std::string(text, length - 1);
}

TEST(ProgramTest, ExeHasAVersionResource) {
    const std::string program = fs::path(CLIPBUNDLE_PROGRAM).make_preferred().string();
    EXPECT_EQ(version_text(program, "FileVersion"), CLIPBUNDLE_VERSION);
    EXPECT_EQ(version_text(program, "ProductVersion"), CLIPBUNDLE_VERSION);
    EXPECT_EQ(version_text(program, "ProductName"), "clipbundle");
    EXPECT_EQ(version_text(program, "FileDescription"), "Packs WAV clips into wav.bin");
    EXPECT_NE(version_text(program, "LegalCopyright").find("MIT licence"), std::string::npos);
}
#endif

#ifdef _WIN32
// A file opened by another program (this test) while clipbundle runs.
struct Held {
    HANDLE file = INVALID_HANDLE_VALUE;
    // The file must already exist. The share argument says what other programs may still do with
    // it while this handle is open; 0 shuts them out. A failed open is recorded with EXPECT
    // because a fatal assertion cannot be used in a constructor.
    Held(const char* path, DWORD access, DWORD share) {
        file = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    }
    ~Held() { CloseHandle(file); }
    // Not copyable, since two objects with one handle would close it twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

TEST(WindowsProgramTest, SettingsHeldWithoutReadSharingAreLeftAsTheyAre) {
    Scratch scratch;
    const std::string text = "[wavfiles]\r\nfile1=a.wav\r\n";
    write_file("setup.ini", text);
    write_file("a.wav", source_bytes(100));
    {
        // With no sharing the program cannot open its settings at all. It must not treat that as a
        // missing file and write the empty template over it, as a first run does. The inner block
        // releases the file before it is read back below.
        const Held held("setup.ini", GENERIC_READ, 0);
        const Ran ran = run_program(scratch, "");
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.out, testing::settings_error);
    }
    EXPECT_EQ(read_file("setup.ini"), text);
    // The source clip was fine, so the absence of wav.bin shows that the run stopped at the
    // settings.
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "setup.ini"}));
}

TEST(WindowsProgramTest, MappedBundleIsReplacedAndNothingIsLeftBehind) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=\n");
    // With a 44-byte header this leaves 65535 bytes of data, the most a clip can hold, so the new
    // bundle is much larger than the mapped one.
    const std::string a = source_bytes(65579, 4);
    write_file("a.wav", a);
    write_file("wav.bin", expected_bundle(source_bytes(300, 5)));
    {
        const Held held("wav.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        // Windows refuses to truncate a file while a view of it is mapped, even when every kind of
        // sharing is granted. The run can therefore succeed only by putting a new file in the old
        // one's place.
        const HANDLE mapping = CreateFileMappingA(held.file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        ASSERT_NE(mapping, nullptr);
        const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        ASSERT_NE(view, nullptr);
        const Ran ran = run_program(scratch, "");
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, done_line);
        // The view goes first, then the mapping, and the file handle last when the block ends, so
        // nothing holds the old file when the checks below read the folder.
        UnmapViewOfFile(view);
        CloseHandle(mapping);
    }
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a));
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "setup.ini", "wav.bin"}));
}

TEST(WindowsProgramTest, LockedBundleIsAWriteErrorThatLeavesNoTemporary) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=\n");
    write_file("a.wav", source_bytes(1000));
    write_file("wav.bin", expected_bundle(source_bytes(300, 5)));
    {
        // Held without delete sharing, so it is written in place, and its bytes
        // locked, so that write fails.
        const Held held("wav.bin", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
        // All zero, so the locked range starts at offset 0. It runs for 1 << 20 = 1048576 bytes,
        // well beyond the largest bundle of 131075, and a lock may reach past the end of the file.
        OVERLAPPED from_start{};
        ASSERT_TRUE(LockFileEx(held.file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1 << 20, 0, &from_start));
        // Windows refuses writes to a locked range through any other handle; Wine
        // does not enforce byte-range locks on writes.
        const Held probe("wav.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
        DWORD written = 0;
        // A write that gets through means the lock has no effect here, and it has already changed
        // wav.bin, so the test is skipped and not continued.
        if (WriteFile(probe.file, "x", 1, &written, nullptr)) {
            UnlockFileEx(held.file, 0, 1 << 20, 0, &from_start);
            GTEST_SKIP() << "byte-range locks do not make writes fail here";
        }
        const Ran ran = run_program(scratch, "");
        // Status 7 is a write that failed after wav.bin was opened; a wav.bin that cannot be
        // opened gives 2.
        EXPECT_EQ(ran.status, 7);
        EXPECT_EQ(ran.out, write_error);
        UnlockFileEx(held.file, 0, 1 << 20, 0, &from_start);
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "setup.ini", "wav.bin"}));
}

// A way a user's wav.bin comes to be written by a run, and what must come of it.
struct WindowsWay {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; what they use
    // must be at namespace scope.
    void (*prepare)();  // the folder beside setup.ini and a.wav, before anything is held
    DWORD held_access;  // held by another program while the run writes; 0 when not
    DWORD held_share;
    int status;
    bool packed;  // wav.bin holds the new bundle; else the old one, untouched
    // The whole folder listing after the run, matched exactly, so that a leftover temporary fails
    // the case.
    std::vector<std::string> names;
};

// Made with another seed and size than the new clip, so old and new bundles cannot be mistaken for
// each other.
const std::string old_windows_bundle = expected_bundle(source_bytes(300, 5));

TEST(WindowsProgramTest, EveryWayOfWritingWavBinEndsInOneWholeBundle) {
    const auto old = [] { write_file("wav.bin", old_windows_bundle); };
    // A hard link gives one file two names. Renaming a new file onto wav.bin would leave other.bin
    // with the old bytes, so the run has to write in place for both names to show the new bundle.
    const auto linked = [] {
        write_file("wav.bin", old_windows_bundle);
        EXPECT_TRUE(CreateHardLinkA("other.bin", "wav.bin", nullptr));
    };
    const std::vector<std::string> plain{"a.wav", "setup.ini", "wav.bin"};
    const std::vector<std::string> with_link{"a.wav", "other.bin", "setup.ini", "wav.bin"};
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Two permissions explain the held cases. Replacing wav.bin by a rename needs delete sharing;
    // writing in place needs write sharing. With reading shared alone neither is possible, so the
    // run ends with status 2 and the old bundle stays whole. With reading and writing shared the
    // in-place way remains.
    const WindowsWay ways[] = {
        {"no wav.bin yet", [] {}, 0, 0, 0, true, plain},
        {"an old wav.bin, renamed onto", old, 0, 0, 0, true, plain},
        {"a second name, written in place with no old tail", linked, 0, 0, 0, true, with_link},
        {"the read-only attribute", [] {
             write_file("wav.bin", old_windows_bundle);
             EXPECT_TRUE(SetFileAttributesA("wav.bin", FILE_ATTRIBUTE_READONLY));
         }, 0, 0, 2, false, plain},
        {"held with no sharing", old, GENERIC_READ, 0, 2, false, plain},
        {"held with reading shared", old, GENERIC_READ, FILE_SHARE_READ, 2, false, plain},
        {"held with reading and writing shared: in place", old, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
         true, plain},
        {"held for writing, reading and writing shared: in place", old, GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE, 0, true, plain},
        {"held with all shared", old, GENERIC_READ, all, 0, true, plain},
        {"hidden and system", [] {
             write_file("wav.bin", old_windows_bundle);
             // Opening an existing hidden or system file to overwrite it can be refused by Windows
             // when the caller does not ask for the same attributes. The run must succeed here,
             // and the attributes must still be set afterwards.
             EXPECT_TRUE(SetFileAttributesA("wav.bin", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
         }, 0, 0, 0, true, plain},
    };
    // Smaller than the 300-byte source of the old bundle. With 44-byte headers the new bundle is 3
    // + 56 = 59 bytes and the old one 3 + 256 = 259, so an in-place write that did not shorten the
    // file would show a tail.
    const std::string a = source_bytes(100, 4);
    for (const WindowsWay& way : ways) {
        SCOPED_TRACE(way.name);
        Scratch scratch;
        write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=\n");
        write_file("a.wav", a);
        // The comma operator runs the preparation first and then reads the attributes it left.
        // Where no wav.bin was made, the result is INVALID_FILE_ATTRIBUTES and the comparison
        // below is skipped.
        const DWORD attributes_before = (way.prepare(), GetFileAttributesA("wav.bin"));
        {
            std::unique_ptr<Held> held;
            // The handle is opened only after the preparation, since it needs an existing file,
            // and is dropped at the end of the block so that it cannot block the reads that
            // follow.
            if (way.held_access != 0) held = std::make_unique<Held>("wav.bin", way.held_access, way.held_share);
            const Ran ran = run_program(scratch, "");
            EXPECT_EQ(ran.status, way.status);
            EXPECT_EQ(ran.out, way.status == 0 ? done_line : testing::open_error("wav.bin"));
        }
        if (attributes_before != INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(GetFileAttributesA("wav.bin"), attributes_before);
            (void)SetFileAttributesA("wav.bin", FILE_ATTRIBUTE_NORMAL);
        }
        EXPECT_EQ(read_file("wav.bin"), way.packed ? expected_bundle(a) : old_windows_bundle);
        if (way.names == with_link) {
            // Equal contents under both names show that the new bundle went into the shared file.
            EXPECT_EQ(read_file("other.bin"), read_file("wav.bin"));
        }
        EXPECT_EQ(entries(), way.names);
    }
}

// A failed run, on each way of writing: wav.bin empty and nothing else left.
TEST(WindowsProgramTest, EveryFailedRunLeavesWavBinEmptyAndNoTemporary) {
    struct Failure {
        const char* settings;
        int status;
        std::string out;
    };
    // A source of 65580 bytes less a 44-byte header has 65536 bytes of data, one more than a
    // clip's length can express. Unlike the status 2 cases above, these runs fail after wav.bin
    // has been opened, so the old bundle is gone and an empty file remains.
    const Failure failures[] = {
        {"[wavfiles]\nfile1=lost.wav\n", 3, testing::open_error("lost.wav")},
        {"[wavfiles]\nfile1=a.wav\nfile2=lost.wav\n", 4, testing::open_error("lost.wav")},
        {"[wavfiles]\nfile1=big.wav\n", 5, "Error: file big.wav is too large (more than 65535 data bytes).\r\n\r"},
    };
    // The second name selects the way of writing: with a hard link the run writes in place,
    // without one it renames.
    for (const bool second_name : {false, true}) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::to_string(failure.status) + (second_name ? ", written in place" : ", renamed"));
            Scratch scratch;
            write_file("setup.ini", failure.settings);
            write_file("a.wav", source_bytes(100));
            write_file("big.wav", source_bytes(65580));
            write_file("wav.bin", old_windows_bundle);
            if (second_name) {
                ASSERT_TRUE(CreateHardLinkA("other.bin", "wav.bin", nullptr));
            }
            const Ran ran = run_program(scratch, "");
            EXPECT_EQ(ran.status, failure.status);
            EXPECT_EQ(ran.out, failure.out);
            EXPECT_EQ(read_file("wav.bin"), "");
            std::vector<std::string> names = entries();
            // The link is the test's own file, so it is taken out and one expected listing serves
            // both ways.
            names.erase(std::remove(names.begin(), names.end(), "other.bin"), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "big.wav", "setup.ini", "wav.bin"}));
        }
    }
}

// Starts the program in the current folder, its output thrown away.
PROCESS_INFORMATION start_program() {
    const std::string program = fs::path(CLIPBUNDLE_PROGRAM).make_preferred().string();
    // CreateProcessA may write to the command line, so it needs a buffer that can be changed. The
    // quotes keep a path with spaces together as one word.
    std::string command = "\"" + program + "\"";
    // TRUE makes the handle inheritable. Together with the inherit flag passed to CreateProcessA,
    // it lets the child use this handle as its three standard streams.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE null = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = null;
    startup.hStdError = null;
    PROCESS_INFORMATION process{};
    EXPECT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process));
    // The child has its own inherited handle, so the parent's can go at once. The process and
    // thread handles are still open on return, and wait_for closes them.
    CloseHandle(null);
    return process;
}

// Waits for a started program to end; its exit status.
DWORD wait_for(const PROCESS_INFORMATION& process) {
    WaitForSingleObject(process.hProcess, 60000);
    // 259 is what Windows reports for a process that is still running. A program that outlasts the
    // 60 seconds therefore returns a value other than 0, and the caller's check fails.
    DWORD status = 259;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

TEST(WindowsProgramTest, TwoRunsAtOnceBothPackTheWholeBundle) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=\n");
    const std::string a = source_bytes(30000, 6);
    write_file("a.wav", a);
    // Whether two runs meet at a critical moment depends on timing, so the race is repeated 40
    // times.
    for (int pair = 0; pair < 40; ++pair) {
        SCOPED_TRACE(pair);
        // Both are started before either is waited for; otherwise they would run one after the
        // other. Neither may remove the other's temporary or leave a mixed bundle.
        const PROCESS_INFORMATION first = start_program();
        const PROCESS_INFORMATION second = start_program();
        EXPECT_EQ(wait_for(first), 0u);
        EXPECT_EQ(wait_for(second), 0u);
        // Fatal, so the first bad pair ends the test with its number in the trace and its files
        // are not overwritten by the next pair.
        ASSERT_EQ(read_file("wav.bin"), expected_bundle(a));
        ASSERT_EQ(entries(), (std::vector<std::string>{"a.wav", "setup.ini", "wav.bin"}));
    }
}

TEST(WindowsProgramTest, TemporariesAKilledRunLeftAreRemoved) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=\n");
    write_file("a.wav", source_bytes(100));
    // A killed run's first temporary at the folder's name, and another beside wav.bin.
    write_file(".clipbundle-tmp", "a killed run's");
    write_file("wav.bin.clipbundle-tmp-abcdefgh", "a killed run's");
    // Seven characters follow the last dash here, against eight in the name above. Such a file is
    // not one of the program's temporaries and must survive.
    write_file("wav.bin.clipbundle-tmp-notmine", "a name of another pattern");
    {
        // Last written ten minutes ago, as a temporary of a run killed then.
        const Held old("wav.bin.clipbundle-tmp-abcdefgh", GENERIC_WRITE, FILE_SHARE_READ);
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        // FILETIME holds the time in two 32-bit halves, so they are joined into one 64-bit number
        // for the subtraction to borrow correctly between them.
        ULARGE_INTEGER then{};
        then.LowPart = now.dwLowDateTime;
        then.HighPart = now.dwHighDateTime;
        // File times count units of 100 nanoseconds, 600000000 to the minute, so ten minutes are
        // 6000000000. That exceeds 32 bits, hence the ull suffixes.
        then.QuadPart -= 10ull * 600000000ull;
        const FILETIME written{then.LowPart, then.HighPart};
        // The null pointers leave the creation and access times alone; only the last write is
        // moved back. The handle closes with the block, before the run tries to delete the file.
        ASSERT_TRUE(SetFileTime(old.file, nullptr, nullptr, &written));
    }
    const Ran ran = run_program(scratch, "");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(source_bytes(100)));
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "setup.ini", "wav.bin", "wav.bin.clipbundle-tmp-notmine"}));
}
#endif

#ifdef CLIPBUNDLE_FIFO_FOLDER
TEST(ProgramTest, BundleThatIsNoDiskFileIsStatus2) {
    Scratch scratch;
    // This must come after the Scratch is built, because its destructor is what returns to the
    // earlier folder. The files below are then written beside the FIFO.
    fs::current_path(CLIPBUNDLE_FIFO_FOLDER);  // its wav.bin is a FIFO; the scratch puts the folder back
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    // Over the 65535-byte limit that would give status 5, so status 2 shows that wav.bin is
    // refused before the size of the source is judged.
    write_file("a.wav", source_bytes(70000));
    const Ran ran = run_program(scratch, "");
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "Error when opening file wav.bin.\r\n\r");
    EXPECT_EQ(read_file("setup.ini"), "[wavfiles]\nfile1=a.wav\n");
}
#endif

}  // namespace
}  // namespace clipbundle
