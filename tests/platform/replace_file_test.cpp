// Replacing a file in one step: what the new file keeps of the old one, and that
// a failure at any step leaves the old file and no stray temporary behind.
#include "platform/platform.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <ostream>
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

// A settings text of many lines, its size no multiple of 32 (the compare's stripe).
std::string long_text() {
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += "; line " + std::to_string(i) + " of the settings\r\n";
    text += "[wavfiles]\r\nfile1=a.wav\r\n";
    if (text.size() % 32 == 0) text += ";";
    return text;
}

// What another program made of a file between its read and the commit.
struct Since {
    const char* what;
    std::string (*now)(const std::string& read);  // what the file holds then
    bool same;                                    // unchanged: the commit puts the new bytes in place
};

void PrintTo(const Since& c, std::ostream* os) { *os << c.what; }

// The read text with the byte at at (from the end, when negative) changed.
template <long at>
std::string byte_changed(const std::string& read) {
    std::string now = read;
    now[at >= 0 ? static_cast<std::size_t>(at) : read.size() - static_cast<std::size_t>(-at)] ^= 0x20;
    return now;
}

// The read text with two 8-byte words of one lane of the compare (32 bytes apart) swapped.
std::string words_swapped(const std::string& read) {
    std::string now = read;
    for (std::size_t i = 0; i < 8; ++i) std::swap(now[4096 + i], now[4096 + 32 * 7 + i]);
    return now;
}

class ChangedSinceReadTest : public ::testing::TestWithParam<Since> {};

TEST_P(ChangedSinceReadTest, IsFoundAndKept) {
    Scratch scratch;
    const std::string read = long_text();
    write_file("setup.ini", read);
    platform::Replacement replacement;
    ASSERT_TRUE(replacement.begin(platform::local_path("setup.ini"), {}));
    ASSERT_TRUE(replacement.write({std::string_view(read), "file2=\r\n"}));
    const std::string now = GetParam().now(read);
    if (now != read) write_file("setup.ini", now);  // in place, as an editor saves over it
    std::string compared = read;  // read back into by the commit
    const platform::Expected expected{false, compared.data(), compared.size()};
    const platform::Replacement::Result result = replacement.commit(&expected);
    replacement.abort();
    if (GetParam().same) {
        EXPECT_EQ(result, platform::Replacement::Result::done);
        EXPECT_EQ(read_file("setup.ini"), read + "file2=\r\n");
        EXPECT_TRUE(compared == read) << "the text compared is as it was";
    } else {
        EXPECT_EQ(result, platform::Replacement::Result::changed);
        EXPECT_EQ(read_file("setup.ini"), now);
        if (now.size() != read.size()) {
            EXPECT_TRUE(compared == read) << "a file of another size is not read";
        }
    }
    EXPECT_EQ(entries(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, ChangedSinceReadTest,
    ::testing::Values(Since{"as it was read", [](const std::string& read) { return read; }, true},
                      Since{"its first byte changed", byte_changed<0>, false},
                      Since{"a byte in the middle changed", byte_changed<100001>, false},
                      Since{"a byte of the last whole stripe changed", byte_changed<-40>, false},
                      Since{"its last byte changed", byte_changed<-1>, false},
                      Since{"two words of one lane swapped", words_swapped, false},
                      Since{"longer", [](const std::string& read) { return read + "file2=b.wav\r\n"; }, false},
                      Since{"shorter", [](const std::string& read) { return read.substr(0, read.size() - 3); }, false}));

// The file as read, given to the replacement as its target: the file at the name
// then is what is replaced, or nothing is when it is not the file read.
TEST(ReplaceFileTest, TheFileAsReadIsTheTargetOnlyWhileItHasTheName) {
    const std::string read = "[wavfiles]\r\nfile1=a.wav\r\n";
#ifdef _WIN32
    const bool ways[] = {false};  // nothing is renamed onto a file open, as the one read is
#else
    const bool ways[] = {false, true};
#endif
    for (const bool saved_by_rename : ways) {
        SCOPED_TRACE(saved_by_rename ? "another file renamed onto the name" : "still the file read");
        Scratch scratch;
        write_file("setup.ini", read);
        platform::Text text;
        platform::File file;
        ASSERT_EQ(platform::read_whole(platform::local_path("setup.ini"), text, &file), platform::Opened::ok);
        const std::string saved = "; saved\r\n[wavfiles]\r\nfile1=b.wav\r\n";
        if (saved_by_rename) {
            write_file("editor.tmp", saved);
            fs::rename("editor.tmp", "setup.ini");
        }
        platform::Replacement replacement;
        ASSERT_TRUE(replacement.begin(platform::local_path("setup.ini"), {}, std::move(file)));
        ASSERT_TRUE(replacement.write({std::string_view(text), "file2=\r\n"}));
        const platform::Expected expected{false, text.data(), text.size()};
        EXPECT_EQ(replacement.commit(&expected),
                  saved_by_rename ? platform::Replacement::Result::changed : platform::Replacement::Result::done);
        replacement.abort();
        EXPECT_EQ(read_file("setup.ini"), saved_by_rename ? saved : read + "file2=\r\n");
        EXPECT_EQ(entries(), 1);
    }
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

TEST(ReplaceFileTest, ASymlinkIsFollowedFromTheFileAsRead) {
    Scratch scratch;
    fs::create_directory("profiles");
    write_file("profiles/real.ini", "[wavfiles]\nfile1=a.wav\n");
    fs::create_symlink("profiles/real.ini", "setup.ini");
    platform::Text text;
    platform::File file;
    ASSERT_EQ(platform::read_whole("setup.ini", text, &file), platform::Opened::ok);
    platform::Replacement replacement;
    ASSERT_TRUE(replacement.begin("setup.ini", {}, std::move(file)));
    ASSERT_TRUE(replacement.write({std::string_view(text), "file2=\n"}));
    const platform::Expected expected{false, text.data(), text.size()};
    EXPECT_EQ(replacement.commit(&expected), platform::Replacement::Result::done);
    EXPECT_TRUE(fs::is_symlink("setup.ini"));
    EXPECT_EQ(read_file("profiles/real.ini"), "[wavfiles]\nfile1=a.wav\nfile2=\n");
}

TEST(ReplaceFileTest, ReadOnlyFileIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    Scratch scratch;
    write_file("setup.ini", "old");
    ASSERT_EQ(chmod("setup.ini", 0444), 0);
    EXPECT_FALSE(replace_file("setup.ini", "new"));
    // Nor from the file as read.
    platform::Text text;
    platform::File file;
    ASSERT_EQ(platform::read_whole("setup.ini", text, &file), platform::Opened::ok);
    platform::Replacement replacement;
    EXPECT_FALSE(replacement.begin("setup.ini", {}, std::move(file)));
    EXPECT_EQ(read_file("setup.ini"), "old");
    EXPECT_EQ(entries(), 1);
}

#endif

}  // namespace
}  // namespace clipbundle
