// The settings object on real files: what it creates, what it leaves alone and
// how a failed write leaves the file.
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/scratch.h"

namespace clipbundle {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::Scratch;
using testing::write_file;

// Names the file the tests also reach as plain "setup.ini" through write_file and read_file; the
// checks hold only while both spellings lead to the same file.
const std::string setup_ini = platform::local_path("setup.ini");

// The read returns the default without a file being there, and the two writes then go through the
// same object, so the second has to build on the first. An empty value still counts as something
// to write: a missing key reads as "" here too, yet its line must appear.
TEST(IniFileTest, CreatesAMissingFile) {
    Scratch scratch;
    IniFile settings(setup_ini);
    EXPECT_EQ(settings.read_string("wavfiles", "file1", ""), "");
    EXPECT_TRUE(settings.write_string("wavfiles", "file1", ""));
    EXPECT_TRUE(settings.write_string("wavfiles", "file2", ""));
    EXPECT_TRUE(testing::settings_match(read_file("setup.ini"), "[wavfiles]\nfile1=\nfile2=\n"));
}

// The default is "x" rather than "", so a value that was found can't be mistaken for a fallback.
// It is expected at three levels: key missing, section missing, file missing.
TEST(IniFileTest, ReadsTheDefaultForWhatIsMissing) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    IniFile settings(setup_ini);
    EXPECT_EQ(settings.read_string("wavfiles", "file1", "x"), "a.wav");
    EXPECT_EQ(settings.read_string("wavfiles", "file2", "x"), "x");
    EXPECT_EQ(settings.read_string("other", "file1", "x"), "x");
    EXPECT_EQ(IniFile(platform::local_path("missing.ini")).read_string("wavfiles", "file1", "x"), "x");
}

// 2047 bytes are what a 2048-byte buffer holds besides its terminating NUL; of the 3000 bytes here
// the last 953 are dropped.
TEST(IniFileTest, CutsLongValues) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=" + std::string(3000, 'v') + "\n");
    EXPECT_EQ(IniFile(setup_ini).read_string("wavfiles", "file1", ""), std::string(2047, 'v'));
}

TEST(IniFileTest, DirectoryInPlaceOfTheFileIsLeftAlone) {
    Scratch scratch;
    fs::create_directory("setup.ini");
    IniFile settings(setup_ini);
    EXPECT_EQ(settings.read_string("wavfiles", "file1", ""), "");
    EXPECT_FALSE(settings.write_string("wavfiles", "file1", ""));
    EXPECT_TRUE(fs::is_directory("setup.ini"));
    // An empty directory also shows that the failed write left no temporary file inside it.
    EXPECT_TRUE(fs::is_empty("setup.ini"));
}

TEST(IniFileTest, KeepsTheFileWhenItHoldsTheValue) {
    Scratch scratch;
    const std::string text = "[wavfiles]\r\nfile1 = a.wav\r\nfile2=\r\n";
    write_file("setup.ini", text);
    const auto before = fs::last_write_time("setup.ini");
    // Set an hour back so that a rewrite shows up as a newer time, even where the file system
    // keeps coarse timestamps.
    fs::last_write_time("setup.ini", before - std::chrono::hours(1));
    // file2 is already there and empty, so there is nothing to change. The CR LF line ends and the
    // spaces around the first = must survive as well.
    EXPECT_TRUE(IniFile(setup_ini).write_string("wavfiles", "file2", ""));
    EXPECT_EQ(read_file("setup.ini"), text);
    EXPECT_EQ(fs::last_write_time("setup.ini"), before - std::chrono::hours(1));
}

// file2 is missing at first, so this write really has to change the file. The count below then
// finds setup.ini alone.
TEST(IniFileTest, LeavesNoTemporaryFilesBehind) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    EXPECT_TRUE(IniFile(setup_ini).write_string("wavfiles", "file2", ""));
    EXPECT_TRUE(testing::settings_match(read_file("setup.ini"), "[wavfiles]\nfile1=a.wav\nfile2=\n"));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) ++entries;
    EXPECT_EQ(entries, 1);
}

// An editor's save between the read that found "file1" missing and its write-back:
// the key is added only where the saved file still lacks a value for it.
struct SaveDuringWriteBack {
    const char* what;
    std::string saved;   // what the editor saved
    std::string result;  // setup.ini after the write-back
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct; without it a failing case would be shown as raw bytes.
void PrintTo(const SaveDuringWriteBack& c, std::ostream* os) { *os << c.what; }

class SaveDuringWriteBackTest : public ::testing::TestWithParam<SaveDuringWriteBack> {};

TEST_P(SaveDuringWriteBackTest, KeepsWhatTheUserSaved) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile2=b.wav\n");
    {
        IniFile settings(setup_ini);
        // This read must come before the save below: it makes the object see a file without file1,
        // so the write-back starts from outdated contents.
        ASSERT_EQ(settings.read_string("wavfiles", "file1", ""), "");
        write_file("setup.ini", GetParam().saved);
        // Success is expected in every case, also where the saved value stays and "" is not
        // written.
        EXPECT_TRUE(settings.write_string("wavfiles", "file1", ""));
    }
    // Compared byte for byte, since the editor's spacing, quotes, line ends and encoding have to
    // stay as saved.
    EXPECT_EQ(read_file("setup.ini"), GetParam().result);
    // Checked once the object is gone: on Windows the old file's name goes only
    // when the last handle to it is closed, and the object holds the file it read.
    EXPECT_EQ(testing::entries(), std::vector<std::string>{"setup.ini"});
}

// Little-endian with a byte-order mark. Taken as plain bytes, the text would seem to have no
// file1, and a key would be added to it wrongly.
const std::string saved_utf16 = testing::utf16(u"[wavfiles]\r\nfile1=\u00e9.wav\r\n");

INSTANTIATE_TEST_SUITE_P(
    EditorSaves, SaveDuringWriteBackTest,
    ::testing::Values(
        SaveDuringWriteBack{"sets the key", "[wavfiles]\nfile1=a.wav\n", "[wavfiles]\nfile1=a.wav\n"},
        SaveDuringWriteBack{"sets it quoted and spaced", "[WavFiles]\r\n FILE1 = \"a.wav\"\r\n",
                            "[WavFiles]\r\n FILE1 = \"a.wav\"\r\n"},
        SaveDuringWriteBack{"sets it in UTF-16", saved_utf16, saved_utf16},
        SaveDuringWriteBack{"sets it empty", "[wavfiles]\nfile1=\n; saved\n", "[wavfiles]\nfile1=\n; saved\n"},
        SaveDuringWriteBack{"leaves it without =", "[wavfiles]\nfile1\n", "[wavfiles]\nfile1=\n"},
        SaveDuringWriteBack{"removes it", "[wavfiles]\nfile2=c.wav\n", "[wavfiles]\nfile2=c.wav\nfile1=\n"},
        SaveDuringWriteBack{"removes the section", "; saved\n", "; saved\n[wavfiles]\nfile1=\n"},
        SaveDuringWriteBack{"sets it in a later section only", "[wavfiles]\n[wavfiles]\nfile1=a.wav\n",
                            "[wavfiles]\nfile1=\n[wavfiles]\nfile1=a.wav\n"}));

#ifndef _WIN32
TEST(IniFileTest, KeepsPermissionBits) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    // Mode 0640 differs from both 0644, common for new files, and 0600, common for temporary ones,
    // so a replacement file with default bits would be noticed.
    fs::permissions("setup.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(IniFile(setup_ini).write_string("wavfiles", "file2", ""));
    EXPECT_EQ(fs::status("setup.ini").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Renaming a new file over the link's own name would turn the link into a regular file and leave
// real.ini without file2; the checks cover both.
TEST(IniFileTest, SymlinkStaysALinkAndItsTargetIsUpdated) {
    Scratch scratch;
    fs::create_directory("profiles");
    write_file("profiles/real.ini", "[wavfiles]\nfile1=a.wav\n");
    fs::create_symlink("profiles/real.ini", "setup.ini");
    EXPECT_TRUE(IniFile(setup_ini).write_string("wavfiles", "file2", ""));
    EXPECT_TRUE(fs::is_symlink("setup.ini"));
    EXPECT_EQ(read_file("profiles/real.ini"), "[wavfiles]\nfile1=a.wav\nfile2=\n");
}

TEST(IniFileTest, FailedWriteCreatesNothing) {
    Scratch scratch;
    // The link's target lies in a directory that does not exist, so the write can't succeed. It
    // must neither create that directory nor put a regular file in place of the link.
    fs::create_symlink("no-such-dir/setup.ini", "setup.ini");
    IniFile settings(setup_ini);
    EXPECT_FALSE(settings.write_string("wavfiles", "file1", ""));
    EXPECT_TRUE(fs::is_symlink("setup.ini"));
    EXPECT_FALSE(fs::exists("no-such-dir"));
}
#endif

}  // namespace
}  // namespace clipbundle
