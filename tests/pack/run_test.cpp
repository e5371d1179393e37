// The pack run in a scratch directory: for each situation a user meets, the
// exit status, the exact console bytes and what wav.bin and setup.ini hold after.
#include "pack/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "support/scratch.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace clipbundle {
namespace {

namespace fs = std::filesystem;
using testing::done_line;
using testing::expected_bundle;
using testing::open_error;
using testing::settings_error;
using testing::read_file;
using testing::Scratch;
using testing::source_bytes;
using testing::utf16;
using testing::write_error;
using testing::write_file;

// Not the layout of a real bundle, so a case that still finds these bytes after the run shows that
// wav.bin was left alone, and one that finds an empty string shows that it was emptied.
const std::string old_bundle = "an older bundle";
const std::string a_wav = source_bytes(100, 1);
const std::string b_wav = source_bytes(50, 2);
// The two sides of the size limit, one byte apart. 65579 bytes are packed and 65580 are refused as
// more than 65535 data bytes, so 65579 - 65535 = 44 bytes of a source do not count as data. Change
// both sizes together if the limit moves.
const std::string largest = source_bytes(65579, 3);
const std::string too_large = source_bytes(65580, 4);


// One row of the table below. The rows fill the fields by position, so a new field goes at the end
// or every row has to change.
struct RunCase {
    const char* what;
    std::optional<std::string> setup;           // setup.ini before; none when absent
    std::map<std::string, std::string> files;   // files before; a name ending in / is a folder
    // 0 is success, 1 unusable settings, 3 and 4 a first or second source that cannot be opened, 5
    // a source over the limit. Statuses 2, 6 and 7 need a setup this table cannot express and have
    // tests of their own further down.
    int status;
    std::string output;
    // None and an empty string are different results. A run stopped by its settings leaves wav.bin
    // as it found it, absent included, while one stopped by a source leaves an existing file of
    // zero bytes.
    std::optional<std::string> bundle;          // wav.bin after; none when absent
    std::optional<std::string> setup_after;     // setup.ini after; unchanged when none
};

// Names a failing case by what it is about.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.what; }

class RunTest : public ::testing::TestWithParam<RunCase> {};

// Scratch comes before the files because the names in a case are relative. The checks are EXPECT,
// not ASSERT, so one broken case reports its status, console bytes and both files together.
TEST_P(RunTest, StatusOutputAndFiles) {
    const RunCase& c = GetParam();
    Scratch scratch;
    if (c.setup) write_file("setup.ini", *c.setup);
    for (const auto& [name, bytes] : c.files) {
        // The map hands out names in sorted order, and a prefix sorts before anything longer:
        // "clips/" comes before "clips/a.wav", so the folder exists by the time its file is
        // written.
        if (name.back() == '/') fs::create_directory(name);
        else write_file(name, bytes);
    }

    std::string output;
    EXPECT_EQ(testing::run_captured(scratch, output), c.status) << c.what;
    EXPECT_EQ(output, c.output) << c.what;
    EXPECT_EQ(read_file("wav.bin"), c.bundle) << c.what;
    // Without a setup_after the settings from before the run are expected again, so a row that
    // leaves it out also asserts that nothing was written back.
    EXPECT_TRUE(testing::settings_match(read_file("setup.ini"), c.setup_after ? c.setup_after : c.setup))
        << c.what;
}

// Missing keys are added empty, in the encoding of the file. When file1 names a source that cannot
// be opened, file2 is not added, which is why those rows expect unchanged settings. The NUL row
// passes lengths because a plain literal would end at the NUL: 19 bytes of comment line, 11 of
// section and 12 of file1 make 42, and "file2=\n" adds 7 for 49.
INSTANTIATE_TEST_SUITE_P(Outcomes, RunTest, ::testing::Values(
    RunCase{"one clip, file2 added empty", "[wavfiles]\nfile1=a.wav\n", {{"a.wav", a_wav}},
            0, done_line, expected_bundle(a_wav), "[wavfiles]\nfile1=a.wav\nfile2=\n"},
    RunCase{"two clips, settings untouched", "[wavfiles]\r\nfile1=a.wav\r\nfile2=b.wav\r\n",
            {{"a.wav", a_wav}, {"b.wav", b_wav}, {"wav.bin", old_bundle}},
            0, done_line, expected_bundle(a_wav, b_wav), std::nullopt},
    RunCase{"same source twice", "[wavfiles]\nfile1=a.wav\nfile2=a.wav\n", {{"a.wav", a_wav}},
            0, done_line, expected_bundle(a_wav, a_wav), std::nullopt},
    RunCase{"largest clips", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n", {{"a.wav", largest}, {"b.wav", largest}},
            0, done_line, expected_bundle(largest, largest), std::nullopt},
    RunCase{"source named wav.bin packed as it was", "[wavfiles]\nfile1=wav.bin\nfile2=\n", {{"wav.bin", a_wav}},
            0, done_line, expected_bundle(a_wav), std::nullopt},
    RunCase{"quoted name with spaces", "[wavfiles]\nfile1 = \" my clip.wav\"\nfile2=\n",
            {{" my clip.wav", a_wav}}, 0, done_line, expected_bundle(a_wav), std::nullopt},
    RunCase{"name in a folder", "[wavfiles]\nfile1=clips/a.wav\nfile2=\n",
            {{"clips/", ""}, {"clips/a.wav", a_wav}}, 0, done_line, expected_bundle(a_wav), std::nullopt},
    RunCase{"no setup.ini", std::nullopt, {{"wav.bin", old_bundle}},
            1, settings_error, old_bundle, "[wavfiles]\nfile1=\nfile2=\n"},
    RunCase{"file1 empty, file2 set", "[wavfiles]\nfile1=\nfile2=b.wav\n", {{"b.wav", b_wav}},
            1, settings_error, std::nullopt, std::nullopt},
    RunCase{"file1 missing, file2 set", "; mine\n[wavfiles]\nfile2=b.wav\n", {},
            1, settings_error, std::nullopt, "; mine\n[wavfiles]\nfile2=b.wav\nfile1=\n"},
    RunCase{"file1 only in another section", "[other]\nfile1=a.wav\n", {{"a.wav", a_wav}},
            1, settings_error, std::nullopt, "[other]\nfile1=a.wav\n[wavfiles]\nfile1=\nfile2=\n"},
    RunCase{"UTF-16 settings: file2 added in UTF-16", utf16(u"[wavfiles]\r\nfile1=a.wav\r\n"), {{"a.wav", a_wav}},
            0, done_line, expected_bundle(a_wav), utf16(u"[wavfiles]\r\nfile1=a.wav\r\nfile2=\r\n")},
    RunCase{"big-endian UTF-16 with two clips", utf16(u"[wavfiles]\nfile1=a.wav\nfile2=b.wav\n", true),
            {{"a.wav", a_wav}, {"b.wav", b_wav}}, 0, done_line, expected_bundle(a_wav, b_wav), std::nullopt},
    RunCase{"big-endian UTF-16 to fill in", utf16(u"; fill in\r\n", true), {},
            1, settings_error, std::nullopt, utf16(u"; fill in\r\n[wavfiles]\r\nfile1=\r\nfile2=\r\n", true)},
    RunCase{"UTF-16 mark only", utf16(u""), {}, 1, settings_error, std::nullopt,
            utf16(u"[wavfiles]\r\nfile1=\r\nfile2=\r\n")},
    RunCase{"UTF-16 without a mark reads as nothing and keeps its bytes",
            utf16(u"[wavfiles]\r\nfile1=a.wav\r\n", false, false), {{"a.wav", a_wav}}, 1, settings_error,
            std::nullopt, utf16(u"[wavfiles]\r\nfile1=a.wav\r\n", false, false) + "\r[wavfiles]\rfile1=\rfile2=\r"},
    RunCase{"NUL in a comment kept", std::string("; keep \0 this note\n[wavfiles]\nfile1=a.wav\n", 42),
            {{"a.wav", a_wav}}, 0, done_line, expected_bundle(a_wav),
            std::string("; keep \0 this note\n[wavfiles]\nfile1=a.wav\nfile2=\n", 49)},
    RunCase{"first source missing", "[wavfiles]\nfile1=gone.wav\n", {{"wav.bin", old_bundle}},
            3, open_error("gone.wav"), "", std::nullopt},
    RunCase{"first source a directory", "[wavfiles]\nfile1=clips\n", {{"clips/", ""}},
            3, open_error("clips"), "", std::nullopt},
    RunCase{"second source missing", "[wavfiles]\nfile1=a.wav\nfile2=gone.wav\n",
            {{"a.wav", a_wav}, {"wav.bin", old_bundle}}, 4, open_error("gone.wav"), "", std::nullopt},
    RunCase{"first source too large", "[wavfiles]\nfile1=big.wav\nfile2=b.wav\n",
            {{"big.wav", too_large}, {"b.wav", b_wav}, {"wav.bin", old_bundle}},
            5, "Error: file big.wav is too large (more than 65535 data bytes).\r\n\r", "", std::nullopt},
    RunCase{"second source too large", "[wavfiles]\nfile1=a.wav\nfile2=big.wav\n",
            {{"a.wav", a_wav}, {"big.wav", too_large}},
            5, "Error: file big.wav is too large (more than 65535 data bytes).\r\n\r", "", std::nullopt},
    RunCase{"both too large: the first is named", "[wavfiles]\nfile1=big.wav\nfile2=big2.wav\n",
            {{"big.wav", too_large}, {"big2.wav", too_large}},
            5, "Error: file big.wav is too large (more than 65535 data bytes).\r\n\r", "", std::nullopt}));

// The settings lack file2 on purpose: looking it up would add an empty "file2=" line, as in the
// one-clip case. Unchanged settings therefore show that the run stopped at wav.bin first.
TEST(RunTest, BundleThatIsADirectoryIsStatus2AndFile2IsNotRead) {
    Scratch scratch;
    const std::string setup = "[wavfiles]\nfile1=a.wav\n";
    write_file("setup.ini", setup);
    write_file("a.wav", a_wav);
    fs::create_directory("wav.bin");
    std::string output;
    EXPECT_EQ(testing::run_captured(scratch, output), 2);
    EXPECT_EQ(output, open_error("wav.bin"));
    EXPECT_EQ(read_file("setup.ini"), setup);
}

// A directory in place of setup.ini can be neither read nor replaced. The output must be the
// settings error alone, with no second message about the failed write-back.
TEST(RunTest, SettingsThatCannotBeWrittenStaySilent) {
    Scratch scratch;
    fs::create_directory("setup.ini");
    std::string output;
    EXPECT_EQ(testing::run_captured(scratch, output), 1);
    EXPECT_EQ(output, settings_error);
    EXPECT_TRUE(fs::is_directory("setup.ini"));
    EXPECT_FALSE(fs::exists("wav.bin"));
}

#ifdef _WIN32
TEST(RunTest, BundleHeldOpenWithoutDeleteSharingIsWrittenInPlace) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=\n");
    write_file("a.wav", largest);  // every byte value, CR and LF among them
    write_file("wav.bin", old_bundle);
    // Another program reading wav.bin, sharing reads and writes but not deletion:
    // nothing can be renamed onto it.
    const HANDLE held = CreateFileA("wav.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without this handle a rename would succeed and the test would pass without exercising the
    // write in place, so it stops here. For the same reason the handle is closed only after the
    // run.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string output;
    EXPECT_EQ(testing::run_captured(scratch, output), 0);
    CloseHandle(held);
    EXPECT_EQ(output, done_line);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(largest));
    // The three are a.wav, setup.ini and wav.bin; a fourth would be a temporary left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) ++entries;
    EXPECT_EQ(entries, 3);
}

// Windows maps NUL to the null device in any folder, so opening it can succeed. It must still be
// reported like a second source that cannot be opened.
TEST(RunTest, DeviceSourceIsRefused) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=NUL\n");
    write_file("a.wav", a_wav);
    std::string output;
    EXPECT_EQ(testing::run_captured(scratch, output), 4);
    EXPECT_EQ(output, open_error("NUL"));
    EXPECT_EQ(read_file("wav.bin"), "");
}
#else
// /dev/full opens normally and fails writes with "no space left", so the run gets past opening
// wav.bin (status 2) and fails on writing.
TEST(RunTest, FullDiskIsStatus7) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=a.wav\n");
    write_file("a.wav", largest);
    fs::create_symlink("/dev/full", "wav.bin");
    std::string output;
    EXPECT_EQ(testing::run_captured(scratch, output), 7);
    EXPECT_EQ(output, write_error);
}

TEST(RunTest, SourceShorterThanItsSizeIsStatus6AndTheBundleIsEmptied) {
    // sysfs reports 4096 bytes for attribute files that hold far fewer.
    const char* short_file = "/sys/devices/system/cpu/online";
    std::error_code error;
    // On failure file_size returns the largest uintmax_t, which passes the size comparison, so the
    // error code has to be tested as well, and after the call that sets it.
    if (fs::file_size(short_file, error) <= 100 || error) GTEST_SKIP() << "no sysfs here";
    Scratch scratch;
    // The short file is the second source, so the failure comes after a good first clip and
    // wav.bin must still end up empty.
    write_file("setup.ini", std::string("[wavfiles]\nfile1=a.wav\nfile2=") + short_file + "\n");
    write_file("a.wav", a_wav);
    std::string output;
    EXPECT_EQ(testing::run_captured(scratch, output), 6);
    EXPECT_EQ(output, std::string("Error when reading file ") + short_file + ".\r\n\r");
    EXPECT_EQ(read_file("wav.bin"), "");
}

// Opening a FIFO for reading normally blocks until a writer appears, and none does here. A run
// that waited would hang instead of returning status 3.
TEST(RunTest, FifoSourceIsRefusedAtOnce) {
    Scratch scratch;
    ASSERT_EQ(mkfifo("pipe.wav", 0600), 0);
    write_file("setup.ini", "[wavfiles]\nfile1=pipe.wav\n");
    std::string output;
    EXPECT_EQ(testing::run_captured(scratch, output), 3);
    EXPECT_EQ(output, open_error("pipe.wav"));
}
#endif

}  // namespace
}  // namespace clipbundle
