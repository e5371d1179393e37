// The real program against files that fail or mislead: a full disk, sources that
// are no regular files, huge or shrinking sources, odd settings files. Each must
// end with its own status and message, never hang, never leave a partial bundle
// and never lose a byte of setup.ini.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "settings/profile.h"
#include "support/immutable.h"
#include "support/program.h"
#include "support/scratch.h"

namespace clipbundle {
namespace {

namespace fs = std::filesystem;
using testing::done_line;
using testing::expected_bundle;
using testing::open_error;
using testing::settings_error;
using testing::Ran;
using testing::read_file;
using testing::run_program;
using testing::Scratch;
using testing::source_bytes;
using testing::write_error;
using testing::write_file;

// Every run here is bounded: a program that blocks on a FIFO fails, not hangs.
const char bounded[] = "timeout 20 ";
const std::string a_wav = source_bytes(100, 1);

// Names of the files in the current directory other than those named.
std::string other_entries(std::initializer_list<std::string> known) {
    std::string others;
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) others += name + " ";
    }
    return others;
}

TEST(FailingFilesTest, FullDiskIsStatus7WithoutSuccess) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=a.wav\n");
    write_file("a.wav", source_bytes(65579));
    fs::create_symlink("/dev/full", "wav.bin");
    const Ran ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 7);
    EXPECT_EQ(ran.out, write_error);
    EXPECT_EQ(ran.err, "");
}

TEST(FailingFilesTest, OutOfMemoryIsTheProgramsOwnLineAtAnyLimit) {
    if (CLIPBUNDLE_SANITIZED) GTEST_SKIP() << "a sanitized program reserves more memory than any such limit";
    if (CLIPBUNDLE_EMULATOR[0] != '\0') GTEST_SKIP() << "the limit would bind qemu-user, not the program";
    // A 40 MB setup.ini without file2: reading it, planning the key and writing
    // the file each need memory; whichever fails, the run says so in its own line.
    const std::string comment = std::string(40000000, ';') + "\n";
    const std::string setup = "[wavfiles]\nfile1=a.wav\n" + comment;
    for (const int megabytes : {8, 48, 64, 72, 80, 96, 128, 256}) {
        Scratch scratch;
        write_file("setup.ini", setup);
        write_file("a.wav", a_wav);
        write_file("wav.bin", "old");
        const std::string limit = "ulimit -v " + std::to_string(megabytes * 1024);
        const Ran ran = run_program(scratch, "", std::string(bounded) + "sh -c '" + limit + "; exec \"$0\" \"$@\"' ");
        const std::string at = "under a limit of " + std::to_string(megabytes) + " MB";
        EXPECT_EQ(ran.err, "") << at;
        const std::optional<std::string> bundle = read_file("wav.bin");
        if (ran.status == 0) {
            EXPECT_EQ(ran.out, done_line) << at;
            EXPECT_EQ(bundle, expected_bundle(a_wav)) << at;
        } else if (ran.status == 1) {
            EXPECT_EQ(ran.out, settings_error) << at;
            EXPECT_EQ(bundle, "old") << at;
        } else {
            EXPECT_EQ(ran.status, 7) << at;
            EXPECT_EQ(ran.out, write_error) << at;
            EXPECT_EQ(bundle, "") << at;
        }
        const std::optional<std::string> after = read_file("setup.ini");
        EXPECT_TRUE(after == setup || after == "[wavfiles]\nfile1=a.wav\nfile2=\n" + comment) << at << ": setup.ini lost a line";
    }
}

// What a run left under a limit of its address space.
struct Limited {
    Ran ran;
    std::optional<std::string> setup;
    std::optional<std::string> bundle;
    std::vector<std::string> files;
};

// Runs the program in a new folder holding setup (no file2 in it), a.wav and an
// older wav.bin, its address space limited to kib KiB.
Limited run_limited(const std::string& setup, std::uint64_t kib) {
    Scratch scratch;
    write_file("setup.ini", setup);
    write_file("a.wav", a_wav);
    write_file("wav.bin", "old");
    const std::string limit = "ulimit -v " + std::to_string(kib);
    Limited left;
    left.ran = run_program(scratch, "", std::string(bounded) + "sh -c '" + limit + "; exec \"$0\" \"$@\"' ");
    left.setup = read_file("setup.ini");
    left.bundle = read_file("wav.bin");
    left.files = testing::entries();
    return left;
}

// The smallest limit in KiB (a multiple of 4, up to 1 GiB) under which the run
// does what done says; 0 when it does not even then. Each step is a run.
std::uint64_t smallest_limit(const std::string& setup, const std::function<bool(const Limited&)>& done) {
    std::uint64_t low = 0;         // pages too few
    std::uint64_t high = 1 << 18;  // pages enough: 1 GiB
    if (!done(run_limited(setup, high * 4))) return 0;
    while (high - low > 1) {
        const std::uint64_t middle = low + (high - low) / 2;
        (done(run_limited(setup, middle * 4)) ? high : low) = middle;
    }
    return high * 4;
}

TEST(FailingFilesTest, OutOfMemoryInTheWriteBackOfFile2SkipsItAndPacks) {
    if (CLIPBUNDLE_SANITIZED) GTEST_SKIP() << "a sanitized program reserves more memory than any such limit";
    if (CLIPBUNDLE_EMULATOR[0] != '\0') GTEST_SKIP() << "the limit would bind qemu-user, not the program";
    // A 6 MB setup.ini without file2: the write-back of file2= reads the file back
    // in blocks to compare, which takes memory the read did not. Under a limit
    // between what the read needs and what the write-back needs, only the
    // optional write-back runs out: it is skipped, and the bundle is packed.
    const std::string setup = "[wavfiles]\nfile1=a.wav\n" + std::string(6000000, ';') + "\n";
    const std::string written_back = "[wavfiles]\nfile1=a.wav\nfile2=\n" + std::string(6000000, ';') + "\n";
    // Past the read, the run gets to the bundle: "Done.", or status 7 where it runs out there.
    const std::uint64_t reads = smallest_limit(setup, [](const Limited& l) { return l.ran.status == 0 || l.ran.status == 7; });
    const std::uint64_t writes_back = smallest_limit(setup, [&](const Limited& l) { return l.setup == written_back; });
    ASSERT_GT(reads, 0u) << "the run never read setup.ini";
    ASSERT_GT(writes_back, 0u) << "the run never wrote file2= back";
    if (writes_back < reads + 8) GTEST_SKIP() << "the write-back takes no more memory than the read: it cannot run out alone";
    const std::uint64_t between = (reads + writes_back) / 2 / 4 * 4;
    const Limited left = run_limited(setup, between);
    const std::string at = "under a limit of " + std::to_string(between) + " KiB (the read needs " +
                           std::to_string(reads) + ", the write-back " + std::to_string(writes_back) + ")";
    EXPECT_EQ(left.ran.status, 0) << at;
    EXPECT_EQ(left.ran.out, done_line) << at;
    EXPECT_EQ(left.ran.err, "") << at;
    EXPECT_EQ(left.bundle, expected_bundle(a_wav)) << at;
    EXPECT_TRUE(left.setup == setup) << at << ": setup.ini changed";
    EXPECT_EQ(left.files, (std::vector<std::string>{"a.wav", "setup.ini", "wav.bin"})) << at;
}

struct OddSource {
    const char* what;
    std::string path;  // made by the test when relative
};

// Names a failing case by what it is about.
void PrintTo(const OddSource& c, std::ostream* os) { *os << c.what; }

class OddSourceTest : public ::testing::TestWithParam<OddSource> {
protected:
    void make(const std::string& path) {
        if (path == "folder") fs::create_directory(path);
        if (path == "fifo.wav") {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
    }
};

TEST_P(OddSourceTest, IsRefusedAtOnceAsFirstSource) {
    Scratch scratch;
    make(GetParam().path);
    write_file("setup.ini", "[wavfiles]\nfile1=" + GetParam().path + "\n");
    write_file("wav.bin", "old");
    const Ran ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 3);
    EXPECT_EQ(ran.out, open_error(GetParam().path));
    EXPECT_EQ(read_file("wav.bin"), "");
}

TEST_P(OddSourceTest, IsRefusedAtOnceAsSecondSource) {
    Scratch scratch;
    make(GetParam().path);
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=" + GetParam().path + "\n");
    write_file("a.wav", a_wav);
    const Ran ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 4);
    EXPECT_EQ(ran.out, open_error(GetParam().path));
    EXPECT_EQ(read_file("wav.bin"), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddSourceTest, ::testing::Values(
    OddSource{"directory", "folder"},
    OddSource{"FIFO without a writer", "fifo.wav"},
    OddSource{"character device", "/dev/zero"},
    OddSource{"terminal-like device", "/dev/null"}));

class HugeSourceTest : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(HugeSourceTest, IsRefusedWithoutReadingIt) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=huge.wav\n");
    write_file("a.wav", a_wav);
    write_file("huge.wav", "");
    fs::resize_file("huge.wav", GetParam());  // sparse: no disk used, reads as zeros
    const auto start = std::chrono::steady_clock::now();
    const Ran ran = run_program(scratch, "", bounded);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ran.status, 5);
    EXPECT_EQ(ran.out, "Error: file huge.wav is too large (more than 65535 data bytes).\r\n\r");
    EXPECT_EQ(read_file("wav.bin"), "");
    // Reading gigabytes takes seconds; measuring the size takes none.
    EXPECT_LT(took, std::chrono::seconds(3));
}

// 5 GiB, and 4 GiB + 100 bytes, which a 32-bit size would take for 100 bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, HugeSourceTest,
                         ::testing::Values(std::uint64_t{5} << 30, (std::uint64_t{1} << 32) + 100));

TEST(FailingFilesTest, SourceShorterThanItsSizeIsStatus6) {
    // sysfs reports 4096 bytes for attribute files that hold a few: a source that
    // delivers less than was measured, as one that shrinks during the run does.
    const std::string short_file = "/sys/devices/system/cpu/online";
    std::error_code error;
    if (fs::file_size(short_file, error) <= 100 || error) GTEST_SKIP() << "no sysfs here";
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=" + short_file + "\n");
    write_file("a.wav", a_wav);
    write_file("wav.bin", "old");
    const Ran ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 6);
    EXPECT_EQ(ran.out, "Error when reading file " + short_file + ".\r\n\r");
    EXPECT_EQ(read_file("wav.bin"), "");
}

TEST(FailingFilesTest, SettingsDirectoryIsLeftAsItIs) {
    Scratch scratch;
    fs::create_directory("setup.ini");
    const Ran ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, settings_error);
    EXPECT_TRUE(fs::is_empty("setup.ini"));
    EXPECT_EQ(other_entries({"setup.ini"}), "");
}

// count bytes of every value, CR, LF, NUL and ^Z among them, in no INI order.
std::string binary_noise(std::size_t count) {
    std::string bytes;
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>((state >> 16) & 0xFF);
    }
    return bytes;
}

TEST(FailingFilesTest, BinarySettingsKeepEveryByte) {
    Scratch scratch;
    const std::string noise = binary_noise(4096);
    ASSERT_EQ(profile::read_value(noise, "wavfiles", "file1"), std::nullopt);
    write_file("setup.ini", noise);
    const Ran ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, settings_error);
    const std::string after = read_file("setup.ini").value_or("");
    EXPECT_TRUE(after.compare(0, noise.size(), noise) == 0);
    EXPECT_EQ(profile::read_value(after, "wavfiles", "file1"), "");
    EXPECT_EQ(profile::read_value(after, "wavfiles", "file2"), "");
}

TEST(FailingFilesTest, BinaryAroundTheSectionIsKept) {
    Scratch scratch;
    const std::string before = binary_noise(2000) + "\n[wavfiles]\nfile1=a.wav\n";
    const std::string after_section = "[x]\n" + binary_noise(3000);
    write_file("setup.ini", before + after_section);
    write_file("a.wav", a_wav);
    const Ran ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav));
    // The new line ends the way the file's first line does; here the noise decides.
    const std::string after = read_file("setup.ini").value_or("");
    const std::string added = after.substr(before.size(), after.size() - before.size() - after_section.size());
    EXPECT_TRUE(after.compare(0, before.size(), before) == 0);
    EXPECT_TRUE(after.size() > after_section.size() &&
                after.compare(after.size() - after_section.size(), after_section.size(), after_section) == 0);
    EXPECT_TRUE(added == "file2=\n" || added == "file2=\r" || added == "file2=\r\n") << added;
}

TEST(FailingFilesTest, MegabytesOfSettingsStayQuick) {
    Scratch scratch;
    std::string text;
    for (int i = 0; i < 250000; ++i) text += "[section" + std::to_string(i) + "]\r\nkey=value\r\n";
    text += "[wavfiles]\r\nfile1=a.wav\r\n";
    ASSERT_GT(text.size(), 6u << 20);
    write_file("setup.ini", text);
    write_file("a.wav", a_wav);
    const auto start = std::chrono::steady_clock::now();
    const Ran ran = run_program(scratch, "", bounded);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(ran.status, 0);
    EXPECT_TRUE(read_file("setup.ini") == text + "file2=\r\n");
}

TEST(FailingFilesTest, SymlinkedSettingsStayALink) {
    Scratch scratch;
    fs::create_directory("shared");
    write_file("shared/clips.ini", "[wavfiles]\nfile1=a.wav\n");
    fs::create_symlink("shared/clips.ini", "setup.ini");
    write_file("a.wav", a_wav);
    const Ran ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 0);
    EXPECT_TRUE(fs::is_symlink("setup.ini"));
    EXPECT_EQ(fs::read_symlink("setup.ini"), "shared/clips.ini");
    EXPECT_EQ(read_file("shared/clips.ini"), "[wavfiles]\nfile1=a.wav\nfile2=\n");
    EXPECT_EQ(other_entries({"setup.ini", "shared", "a.wav", "wav.bin"}), "");
}

TEST(FailingFilesTest, PermissionBitsAreKept) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    ASSERT_EQ(chmod("setup.ini", 0604), 0);
    write_file("a.wav", a_wav);
    const Ran ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 0);
    struct stat status {};
    ASSERT_EQ(stat("setup.ini", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    EXPECT_EQ(read_file("setup.ini"), "[wavfiles]\nfile1=a.wav\nfile2=\n");
}

TEST(FailingFilesTest, FailedSettingsWriteLeavesTheFileAndTheRunGoesOn) {
    Scratch scratch;
    const std::string text = "; mine\r\n[wavfiles]\r\nfile1=a.wav\r\n";
    write_file("setup.ini", text);
    write_file("a.wav", a_wav);
    const testing::Immutable locked("setup.ini");
    if (!locked.made()) GTEST_SKIP() << "chattr +i does not work here";
    const Ran ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, done_line);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav));
    EXPECT_EQ(read_file("setup.ini"), text);
    EXPECT_EQ(other_entries({"setup.ini", "a.wav", "wav.bin"}), "");
}

TEST(FailingFilesTest, AnExtractedClipThatCannotBeWrittenLeavesNothing) {
    Scratch scratch;
    write_file("wav.bin", std::string("\x01\x1F\x40", 3) + source_bytes(8000));
    fs::create_directory("out");
    // A file-size limit of 4 KiB: the clip's 8 KiB cannot be written.
    const Ran ran = testing::run_inspect(scratch, "--extract out --format 8000,8,1",
                                         std::string(bounded) + "sh -c 'ulimit -f 4; exec \"$0\" \"$@\"' ");
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err, "clipbundle-inspect: out/clip1.wav: cannot be written: " + std::string(std::strerror(EFBIG)) +
                           "; no part of it is left\n");
    EXPECT_TRUE(fs::is_empty("out"));
}

// Every mode of clipbundle-inspect on a sparse 1 GB file, as the bundle and as
// both sources, runs in 16 MiB of address space (so its peak memory stays under
// that): a file larger than any bundle is named as such at once, sources are read
// in blocks.
TEST(FailingFilesTest, EveryInspectorModeRunsIn16MiBOnA1GBFile) {
    if (CLIPBUNDLE_SANITIZED) GTEST_SKIP() << "a sanitized program maps terabytes of shadow memory";
    if (CLIPBUNDLE_EMULATOR[0] != '\0') GTEST_SKIP() << "qemu-user needs more than 16 MiB for itself";
    Scratch scratch;
    for (const char* name : {"big.bin", "big.wav"}) {
        write_file(name, std::string("\x01\x00\x10", 3));
        fs::resize_file(name, std::uint64_t{1} << 30);
    }
    write_file("setup.ini", "[wavfiles]\nfile1=big.wav\nfile2=big.wav\n");
    const std::string limited = std::string(bounded) + "sh -c 'ulimit -v 16384; exec \"$0\" \"$@\"' ";
    const std::vector<std::pair<std::string, std::string>> modes = {
        {"big.bin", "clipbundle-inspect: big.bin: larger than any bundle: 1073741824 bytes, where two clips of 65535 "
                    "bytes make 131075\n"},
        {"--c-array clips big.bin", "clipbundle-inspect: big.bin: larger than any bundle: 1073741824 bytes, where two "
                                    "clips of 65535 bytes make 131075\n"},
        {"--extract out --format 8000,8,1 big.bin", "clipbundle-inspect: big.bin: larger than any bundle: 1073741824 "
                                                    "bytes, where two clips of 65535 bytes make 131075\n"},
        {"--c-header clips big.bin", "clipbundle-inspect: big.bin: larger than any bundle: 1073741824 bytes, where "
                                     "two clips of 65535 bytes make 131075\n"},
        {"--json big.bin", ""},
        {"--sources --json", ""},
        {"--verify --json big.bin", ""},
        {"--verify big.bin", "clipbundle-inspect: setup.ini: clipbundle would stop with status 5: big.wav is too large\n"},
        {"--canonical out", "clipbundle-inspect: big.wav: no canonical copy: not a WAV file\n"
                            "clipbundle-inspect: big.wav: no canonical copy: not a WAV file\n"},
        {"--sources", ""},
    };
    for (const auto& [arguments, err] : modes) {
        const Ran ran = testing::run_inspect(scratch, arguments, limited);
        EXPECT_EQ(ran.status, 1) << arguments << "\n" << ran.err;
        if (!err.empty()) {
            EXPECT_EQ(ran.err, err) << arguments;
        }
    }
    // A bundle that a dump of 1 GB goes on from: --verify compares the bundle and
    // tells what follows it, read in blocks.
    write_file("a.wav", std::string(44, 'h') + std::string(16, '\x80'));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    write_file("big.bin", std::string("\x01\x00\x10", 3) + std::string(16, '\x80'));
    fs::resize_file("big.bin", std::uint64_t{1} << 30);
    const Ran ran = testing::run_inspect(scratch, "--verify big.bin", limited);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "big.bin: up to date: what clipbundle would make now from setup.ini and its sources; "
                       "1073741805 bytes follow it, which a device's reader leaves alone (all 0x00)\n");
}

// Files that sox writes, as users' files come: clipbundle-inspect names each
// right. Skipped where sox is not installed.
struct SoxCase {
    const char* what;
    std::string sox;                   // sox's output options, before the file name
    std::string name;                  // the file
    std::vector<std::string> said;     // lines --sources prints, each in full
};

// Names a failing case by what it is about.
void PrintTo(const SoxCase& c, std::ostream* os) { *os << c.what; }

class SoxFilesTest : public ::testing::TestWithParam<SoxCase> {};

TEST_P(SoxFilesTest, AreNamedRight) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox here";
    Scratch scratch;
    const SoxCase& c = GetParam();
    ASSERT_EQ(std::system(("sox -n " + c.sox + " " + c.name + " synth 0.05 sine 440").c_str()), 0);
    write_file("setup.ini", "[wavfiles]\nfile1=" + c.name + "\n");
    const Ran ran = testing::run_inspect(scratch, "--sources", bounded);
    for (const std::string& line : c.said) {
        EXPECT_NE((ran.out + ran.err).find(line + "\n"), std::string::npos) << line << "\nin\n" << ran.out << ran.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SoxFilesTest, ::testing::Values(
    SoxCase{"16-bit PCM: canonical", "-r 8000 -b 16 -c 1", "pcm.wav",
            {"  format: PCM 16-bit mono 8000 Hz", "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (800 bytes)",
             "  header: canonical, 44 bytes, 0.050 s"}},
    SoxCase{"A-law", "-r 8000 -e a-law -c 1", "alaw.wav",
            {"  format: A-law 8-bit mono 8000 Hz",
             "clipbundle-inspect: alaw.wav: its clip holds A-law bytes, not PCM or float samples"}},
    SoxCase{"IMA ADPCM", "-r 8000 -e ima-adpcm -c 1", "ima.wav",
            {"clipbundle-inspect: ima.wav: its clip holds IMA ADPCM bytes, not PCM or float samples"}},
    SoxCase{"24-bit: extensible", "-r 48000 -b 24 -c 2", "s24.wav",
            {"  format: PCM 24-bit stereo 48000 Hz", "  chunks: 'fmt ' at 12 (40 bytes), 'fact' at 60 (4 bytes), 'data' at 72 (14400 bytes)"}},
    SoxCase{"float", "-r 8000 -e floating-point -b 32 -c 1", "f32.wav",
            {"  format: float 32-bit mono 8000 Hz",
             "clipbundle-inspect: f32.wav: its clip would start with 14 bytes that are not samples; a copy without them: "
             "clipbundle-inspect --canonical DIR, or clipbundle-convert f32.wav out.wav"}},
    SoxCase{"RIFX", "-r 8000 -b 16 -c 1 -B", "rifx.wav", {"  file: RIFX WAVE (big-endian)"}},
    SoxCase{"Sony Wave64", "-r 8000 -b 16 -c 1 -t w64", "clip.w64",
            {"  file: Sony Wave64", "  chunks: 'fmt ' at 40 (16 bytes), 'data' at 80 (800 bytes)"}}));

// Sounds as sox makes them, dither and all: the clean ones (tones normalised to
// 0 dBFS, plucks, chords, faded in and out) draw no sound fault, not one in the
// set; the faulty ones draw theirs. Skipped where sox is not installed.
struct SoundFileCase {
    std::string sox;     // sox's options from the output's on
    std::string fault;   // the one sound fault named, or empty
};

TEST(SoxFilesTest, CleanSoundsDrawNoFaultAndFaultyOnesTheirs) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox here";
    Scratch scratch;
    const std::vector<SoundFileCase> cases = {
        {"-r 44100 -b 16 -c 1 clip.wav synth 0.7 sine 60 fade 0.01 0.7 0.01 norm 0", ""},
        {"-r 44100 -b 16 -c 1 clip.wav synth 0.7 sine 110 fade 0.02 0.7 0.02 norm 0", ""},
        {"-r 22050 -b 16 -c 1 clip.wav synth 1 sine 220 norm 0", ""},
        {"-r 8000 -b 8 -c 1 clip.wav synth 2 sine 40 fade 0.05 2 0.05 norm 0", ""},
        {"-r 8000 -b 8 -c 1 clip.wav synth 1 sine 1000 fade 0.005 1 0.005 norm -1", ""},
        {"-r 44100 -b 16 -c 1 clip.wav synth 0.7 pluck C3 fade 0.001 0.7 0.1 norm 0", ""},
        {"-r 16000 -b 16 -c 1 clip.wav synth 1 sine 220 sine 277 sine 330 remix - fade 0.01 1 0.05 norm 0", ""},
        {"-r 32000 -b 16 -c 1 clip.wav synth 0.9 square 150 fade 0.01 0.9 0.01 lowpass 2000 norm -0.1", ""},
        {"-r 48000 -b 16 -c 1 clip.wav synth 0.6 sine 30 fade 0.05 0.6 0.05 norm 0", ""},
        {"-r 8000 -b 16 -c 1 clip.wav synth 1 sine 440 fade 0.01 1 0.01 gain 6", "clipping: 7 samples in a row at full scale"},
        {"-r 8000 -b 8 -c 1 clip.wav synth 1 sine 300 gain 3 fade 0.01 1 0.01", "clipping: 7 samples in a row at full scale"},
        {"-r 8000 -b 16 -c 1 clip.wav synth 0.5 sine 440 trim 0 0.4996", "a click at its end: its last sample is at 98% of full scale"},
        {"-r 8000 -b 16 -c 1 clip.wav synth 0.5 sine 440 vol 0.5 dcshift 0.05 fade 0.01 0.5 0.01", "a DC offset: its samples average 4.8% of full scale"},
    };
    write_file("setup.ini", "[wavfiles]\nfile1=clip.wav\n");
    for (const SoundFileCase& c : cases) {
        const std::string rate = c.sox.substr(3, c.sox.find(' ', 3) - 3);
        ASSERT_EQ(std::system(("sox -D -r " + rate + " -n " + c.sox + " 2>/dev/null").c_str()), 0) << c.sox;
        ASSERT_EQ(testing::run_program(scratch, "", bounded).status, 0) << c.sox;
        const Ran ran = testing::run_inspect(scratch, "", bounded);
        EXPECT_EQ(ran.err, c.fault.empty() ? "" : "clipbundle-inspect: wav.bin: clip 1: " + c.fault + "\n") << c.sox;
    }
    // Dithered, as sox writes by default, and converted as users convert: from
    // 44.1 kHz to a device's rate. Clipping that the conversion turned into runs
    // of 1 or 2 at the rail is found by its crests.
    const std::vector<SoundFileCase> converted = {
        {"-r 44100 -n -r 8000 -b 16 -c 1 clip.wav synth 1 sine 440 fade 0.01 1 0.01 norm 0", ""},
        {"-r 44100 -n -r 8000 -b 8 -c 1 clip.wav synth 2 sine 440 fade 0.01 2 0.01 norm 0", ""},
        {"-r 8000 -n -b 8 -c 1 clip.wav synth 1 sine 1000 fade 0.01 1 0.01 norm 0", ""},
        {"-r 8000 -n -b 16 -c 1 clip.wav synth 1 sine 2000 fade 0.01 1 0.01 norm 0", ""},
        {"-r 44100 -n -r 22050 -b 16 -c 1 clip.wav synth 1.4 pluck C3 pluck E3 pluck G3 remix - fade 0.001 1.4 0.1 norm 0", ""},
        {"-r 44100 -n -r 8000 -b 8 -c 1 clip.wav synth 4 pluck C3 pluck E3 pluck G3 remix - fade 0.001 4 0.1 norm 0", ""},
        {"-r 44100 -n -r 16000 -b 16 -c 1 clip.wav synth 2 sawtooth 110:160 lowpass 3000 tremolo 4 80 fade 0.05 2 0.05 norm 0", ""},
        {"-r 44100 -n -r 8000 -b 16 -c 1 clip.wav synth 1 sine 440 fade 0.01 1 0.01 gain 12",
         "clipping: 859 crests reach full scale in two places, as clipped sound does once it is resampled or filtered"},
        {"-r 44100 -n -r 16000 -b 16 -c 1 clip.wav synth 1 sine 300 fade 0.01 1 0.01 gain 6",
         "clipping: 588 crests reach full scale in two places, as clipped sound does once it is resampled or filtered"},
    };
    for (const SoundFileCase& c : converted) {
        ASSERT_EQ(std::system(("sox " + c.sox + " 2>/dev/null").c_str()), 0) << c.sox;
        ASSERT_EQ(testing::run_program(scratch, "", bounded).status, 0) << c.sox;
        const Ran ran = testing::run_inspect(scratch, "", bounded);
        if (c.fault.empty()) EXPECT_EQ(ran.err, "") << c.sox;
        else EXPECT_EQ(ran.err.substr(0, 47), ("clipbundle-inspect: wav.bin: clip 1: " + c.fault).substr(0, 47)) << c.sox << ran.err;
    }
}

// An AIFF and a FLAC file that sox writes, packed (clipbundle says "Done."): the
// bundle's check names each source for what it is, status 1.
TEST(SoxFilesTest, AnAiffAndAFlacSourceAreNamedInTheBundlesCheck) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox here";
    Scratch scratch;
    ASSERT_EQ(std::system("sox -n -r 8000 -b 16 -c 1 a.aiff synth 0.1 sine 440 && "
                          "sox -n -r 8000 -b 16 -c 1 b.flac synth 0.1 sine 440"), 0);
    write_file("setup.ini", "[wavfiles]\nfile1=a.aiff\nfile2=b.flac\n");
    ASSERT_EQ(testing::run_program(scratch, "", bounded).status, 0);
    const Ran ran = testing::run_inspect(scratch, "", bounded);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "clipbundle-inspect: wav.bin: clip 1: its source a.aiff is not a WAV file but an AIFF file: the "
                       "clip holds its bytes from 44 on, not samples a device can play\n"
                       "clipbundle-inspect: wav.bin: clip 2: its source b.flac is not a WAV file but a FLAC file: the "
                       "clip holds its bytes from 44 on, not samples a device can play\n");
}

// The README's conversion line, "sox in.wav ... out.wav ...", exactly as it stands
// there: run on what an editor exports (1 s, 44.1 kHz, 16-bit stereo), it gives a
// source that packs (status 0) and that the inspector finds no fault in.
std::string readme_recipe() {
    const std::string readme = read_file(CLIPBUNDLE_README).value_or("");
    std::string found;
    std::size_t start = 0;
    while (start < readme.size()) {
        const std::size_t end = std::min(readme.find('\n', start), readme.size());
        const std::string line = readme.substr(start, end - start);
        if (line.rfind("sox in.wav ", 0) == 0) {
            if (!found.empty()) return "";  // two recipes: which one is tested would be a guess
            found = line;
        }
        start = end + 1;
    }
    return found;
}

TEST(SoxFilesTest, TheReadmesRecipeMakesAnExportPackCleanly) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox here";
    const std::string recipe = readme_recipe();
    ASSERT_NE(recipe, "") << "README.md holds no line (or more than one) starting \"sox in.wav \"";
    Scratch scratch;
    ASSERT_EQ(std::system("sox -n -r 44100 -b 16 -c 2 in.wav synth 1 sine 440 sine 660"), 0);
    ASSERT_EQ(std::system((recipe + " 2>sox.txt").c_str()), 0) << recipe << "\n" << read_file("sox.txt").value_or("");
    write_file("setup.ini", "[wavfiles]\nfile1=out.wav\n");
    const Ran packed = testing::run_program(scratch, "", bounded);
    EXPECT_EQ(packed.status, 0) << recipe;
    EXPECT_EQ(packed.out, done_line);
    const Ran checked = testing::run_inspect(scratch, "", bounded);
    EXPECT_EQ(checked.status, 0) << recipe << "\n" << checked.out;
    EXPECT_EQ(checked.err, "");
    const Ran sources = testing::run_inspect(scratch, "--sources", bounded);
    EXPECT_EQ(sources.status, 0) << recipe << "\n" << sources.out;
    EXPECT_EQ(sources.err, "");
}

TEST(SoxFilesTest, AnExtractedFloatClipIsReadBySoxWithoutAWarning) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox here";
    Scratch scratch;
    std::string samples;
    for (int i = 0; i < 400; ++i) {
        const float f = 0.25f * static_cast<float>(i % 40 - 20) / 20.0f;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8) samples += static_cast<char>((bits >> shift) & 0xFF);  // little-endian
    }
    write_file("wav.bin", std::string("\x01\x06\x40", 3) + samples);
    ASSERT_NE(testing::run_inspect(scratch, "--extract out --format 8000,32f,1", bounded).status, 2);
    ASSERT_EQ(std::system("sox -V2 out/clip1.wav -n stat >sox.txt 2>&1"), 0);
    const std::string said = read_file("sox.txt").value_or("");
    EXPECT_EQ(said.find("WARN"), std::string::npos) << said;
    EXPECT_NE(said.find("Samples read:"), std::string::npos) << said;
}

}  // namespace
}  // namespace clipbundle
