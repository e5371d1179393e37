// Replacing a file in one step: what the new file keeps of the old one, and that
// a failure at any step leaves the old file and no stray temporary behind.
#include "platform/platform.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace clipbundle {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::Scratch;
using testing::write_file;

// Replaces the file at path with bytes as the settings writer does; true when
// the new bytes are in place.
bool replace_file(const std::string& path, const std::string& bytes) {
    platform::Replacement replacement;
    return replacement.begin(path, {}) && replacement.write(bytes) &&
           replacement.commit() == platform::Replacement::Result::done;
}

// How many entries the current directory holds.
int entries() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) ++count;
    return count;
}

TEST(ReplaceFileTest, FailedRenameLeavesNoTemporary) {
    Scratch scratch;
    fs::create_directory("setup.ini");
    write_file("setup.ini/inside", "kept");
    EXPECT_FALSE(replace_file(platform::local_path("setup.ini"), "new"));
    EXPECT_EQ(read_file("setup.ini/inside"), "kept");
    EXPECT_EQ(entries(), 1);
}

TEST(ReplaceFileTest, ReplacesAndCreates) {
    Scratch scratch;
    write_file("setup.ini", "old");
    EXPECT_TRUE(replace_file(platform::local_path("setup.ini"), "new"));
    EXPECT_TRUE(replace_file(platform::local_path("other.ini"), "made"));
    EXPECT_EQ(read_file("setup.ini"), "new");
    EXPECT_EQ(read_file("other.ini"), "made");
    EXPECT_EQ(entries(), 2);
}

TEST(ReplaceFileTest, ATemporaryWhoseNameWasTakenIsNeverRenamedIntoPlace) {
    Scratch scratch;
    write_file("wav.bin", "old");
    platform::Replacement replacement;
    ASSERT_TRUE(replacement.begin(platform::local_path("wav.bin"), {}));
    ASSERT_TRUE(replacement.write("new"));
    const std::string name = "wav.bin.clipbundle-tmp";
    if (!fs::exists(name)) return;  // no name of its own until the rename here: none to take
    // Another run took the name from under this one and half wrote its own file there.
    fs::remove(name);
    write_file(name, "half");
    EXPECT_EQ(replacement.commit(), platform::Replacement::Result::done);
    EXPECT_EQ(read_file("wav.bin"), "new");
    EXPECT_EQ(read_file(name), "half");
}

#ifndef _WIN32
// Permission bits of the file at path.
mode_t mode_of(const char* path) {
    struct stat status {};
    return stat(path, &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(ReplaceFileTest, NewFileGetsTheUmaskMode) {
    Scratch scratch;
    const mode_t old_mask = umask(027);
    EXPECT_TRUE(replace_file("new.ini", "x"));
    umask(old_mask);
    EXPECT_EQ(mode_of("new.ini"), 0640u);
    EXPECT_EQ(read_file("new.ini"), "x");
}

TEST(ReplaceFileTest, FollowsAChainOfRelativeLinks) {
    Scratch scratch;
    fs::create_directories("a/b");
    write_file("a/b/real.ini", "old");
    fs::create_symlink("b/real.ini", "a/link.ini");
    fs::create_symlink("a/link.ini", "setup.ini");
    EXPECT_TRUE(replace_file("setup.ini", "new"));
    EXPECT_TRUE(fs::is_symlink("setup.ini"));
    EXPECT_TRUE(fs::is_symlink("a/link.ini"));
    EXPECT_EQ(read_file("a/b/real.ini"), "new");
}

TEST(ReplaceFileTest, ReadOnlyFileIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    Scratch scratch;
    write_file("setup.ini", "old");
    ASSERT_EQ(chmod("setup.ini", 0444), 0);
    EXPECT_FALSE(replace_file("setup.ini", "new"));
    EXPECT_EQ(read_file("setup.ini"), "old");
    EXPECT_EQ(entries(), 1);
}

#endif

}  // namespace
}  // namespace clipbundle
