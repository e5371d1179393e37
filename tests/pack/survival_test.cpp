// The real program where users' systems get in its way: closed or broken standard
// streams, a file-size limit, a kill while it writes, two runs at once, and a
// setup.ini shared through links, owners, attributes and mounts. wav.bin must end
// up whole (the old bundle or the new one) or empty on failure, the status must
// tell the outcome, and setup.ini must stay the same file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/immutable.h"
#include "support/mount_namespace.h"
#include "support/acl.h"
#include "support/program.h"
#include "support/scratch.h"
#include "support/tracer.h"

namespace clipbundle {
namespace {

namespace fs = std::filesystem;
using testing::done_line;
using testing::entries;
using testing::expected_bundle;
using testing::open_error;
using testing::Ran;
using testing::read_file;
using testing::run_program;
using testing::Scratch;
using testing::source_bytes;
using testing::write_error;
using testing::write_file;

const char bounded[] = "timeout 20 ";
const std::string old_bundle = expected_bundle(source_bytes(80, 9));
const std::string a_wav = source_bytes(65579, 1);
const std::string b_wav = source_bytes(30000, 2);
const std::string two_clips = "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n";

// A folder with the two sources, their setup.ini and an older wav.bin.
void lay_out_two_clips() {
    write_file("setup.ini", two_clips);
    write_file("a.wav", a_wav);
    write_file("b.wav", b_wav);
    write_file("wav.bin", old_bundle);
}

const std::vector<std::string> two_clip_files = {"a.wav", "b.wav", "setup.ini", "wav.bin"};

struct StreamCase {
    const char* what;
    std::string setup;
    int status;
    std::optional<std::string> bundle;
};

// Names a failing case by what it is about.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.what; }

class ClosedStdoutTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ClosedStdoutTest, NoMessageGoesIntoAFile) {
    Scratch scratch;
    lay_out_two_clips();
    write_file("setup.ini", GetParam().setup);
    const Ran ran = run_program(scratch, "", std::string(bounded) + "sh -c 'exec \"$0\" \"$@\" >&-' ");
    EXPECT_EQ(ran.status, GetParam().status);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(read_file("wav.bin"), GetParam().bundle);
    EXPECT_EQ(entries(), two_clip_files);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ClosedStdoutTest, ::testing::Values(
    StreamCase{"done", two_clips, 0, expected_bundle(a_wav, b_wav)},
    StreamCase{"missing source", "[wavfiles]\nfile1=gone.wav\n", 3, ""},
    StreamCase{"missing second source", "[wavfiles]\nfile1=a.wav\nfile2=gone.wav\n", 4, ""}));

TEST(SurvivalTest, ClosedStandardDescriptorsAreNeverTakenByAFile) {
    // With wav.bin written in place (a second name), a file the program opened on
    // a closed descriptor 1 would take the message over the bundle's first bytes.
    for (const char* closed : {">&-", "<&- >&-", "<&- >&- 2>&-"}) {
        Scratch scratch;
        lay_out_two_clips();
        write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
        fs::create_hard_link("wav.bin", "second-name.bin");
        const Ran ran = run_program(scratch, "", std::string(bounded) + "sh -c 'exec \"$0\" \"$@\" " + closed + "' ");
        EXPECT_EQ(ran.status, 0) << closed;
        EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav)) << closed;
        EXPECT_EQ(read_file("setup.ini"), "[wavfiles]\nfile1=a.wav\nfile2=\n") << closed;
    }
}

TEST(SurvivalTest, PipeWithoutAReaderStillGivesTheStatus) {
    Scratch scratch;
    lay_out_two_clips();
    // The reader (true) is gone before the program prints: its status goes to stderr.
    const Ran ran = run_program(scratch, "", "sh -c '(sleep 0.3; timeout 20 \"$0\" \"$@\"; echo $? >&2) | true' ");
    EXPECT_EQ(ran.err, "0\n");
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav, b_wav));
}

TEST(SurvivalTest, FileSizeLimitLeavesAnEmptyBundleAndNoTemporary) {
    Scratch scratch;
    lay_out_two_clips();
    const Ran ran = run_program(scratch, "", std::string(bounded) + "sh -c 'trap \"\" XFSZ; ulimit -f 16; exec \"$0\" \"$@\"' ");
    EXPECT_EQ(ran.status, 7);
    EXPECT_EQ(ran.out, write_error);
    EXPECT_EQ(read_file("wav.bin"), "");
    EXPECT_EQ(entries(), two_clip_files);
}

class KilledRunTest : public ::testing::TestWithParam<int> {};

TEST_P(KilledRunTest, LeavesTheOldBundleWholeAndNothingElse) {
    Scratch scratch;
    lay_out_two_clips();
    const testing::Traced traced = testing::run_traced(GetParam(), [] { return true; });
    ASSERT_TRUE(traced.held);
    EXPECT_EQ(read_file("wav.bin"), old_bundle);
    // The temporary, the folder's first, outlives its killed run; the next run removes it.
    std::vector<std::string> left = entries();
    const auto temporary = std::find(left.begin(), left.end(), ".clipbundle-tmp");
    ASSERT_NE(temporary, left.end());
    left.erase(temporary);
    EXPECT_EQ(left, two_clip_files);
    EXPECT_EQ(run_program(scratch, "", bounded).status, 0);
    EXPECT_EQ(entries(), two_clip_files);
}

// Killed before the header goes out, after it, and after the first clip.
INSTANTIATE_TEST_SUITE_P(AtWrite, KilledRunTest, ::testing::Values(1, 2, 3));

TEST(SurvivalTest, TwoRunsAtOnceLeaveOneWholeBundle) {
    Scratch scratch;
    lay_out_two_clips();
    // The first run is held after its header; a second one, on edited settings,
    // starts meanwhile and waits for it (runs in one folder take turns), then
    // packs its own.
    std::future<Ran> second;
    const testing::Traced first = testing::run_traced(2, [&] {
        write_file("setup.ini", "[wavfiles]\nfile1=b.wav\nfile2=a.wav\n");
        second = std::async(std::launch::async, [&] { return run_program(scratch, "", bounded); });
        EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "it did not wait";
        return false;
    });
    ASSERT_TRUE(first.held);
    const Ran other = second.get();
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.out, done_line);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(b_wav, a_wav));
    EXPECT_EQ(entries(), two_clip_files);
}

TEST(SurvivalTest, SourceNamedWavBinIsPackedAsItWas) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=wav.bin\nfile2=wav.bin\n");
    write_file("wav.bin", b_wav);
    const Ran ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(b_wav, b_wav));
}

TEST(SurvivalTest, BundleTakesTheOldModeAndASymlinkIsFollowed) {
    Scratch scratch;
    lay_out_two_clips();
    fs::create_directory("out");
    fs::rename("wav.bin", "out/real.bin");
    ASSERT_EQ(chmod("out/real.bin", 0640), 0);
    fs::create_symlink("out/real.bin", "wav.bin");
    const Ran ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 0);
    EXPECT_TRUE(fs::is_symlink("wav.bin"));
    EXPECT_EQ(read_file("out/real.bin"), expected_bundle(a_wav, b_wav));
    struct stat status {};
    ASSERT_EQ(stat("out/real.bin", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(fs::directory_iterator("out")->path().filename(), "real.bin");
}

// wav.bin is written in place there; setup.ini, which has no mark to protect a
// write in place, is left as it is (its write-back is optional).
TEST(SurvivalTest, FolderThatTakesNoNewFileIsWrittenInPlace) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    write_file("a.wav", a_wav);
    write_file("wav.bin", old_bundle);
    const std::vector<std::string> files = entries();
    const testing::LockedFolder locked(".");
    if (!locked.locked()) GTEST_SKIP() << "cannot lock a folder here";
    const Ran ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, done_line);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav));
    EXPECT_EQ(read_file("setup.ini"), "[wavfiles]\nfile1=a.wav\n");
    EXPECT_EQ(entries(), files);
}

TEST(SurvivalTest, BundleThatCannotBeRenamedOntoIsWrittenInPlace) {
    if (const std::string why = testing::why_no_mount_namespace(); !why.empty()) GTEST_SKIP() << why;
    Scratch scratch;
    lay_out_two_clips();
    write_file("real.bin", old_bundle);
    // A file mounted over wav.bin cannot be renamed onto (EBUSY).
    const Ran ran = run_program(scratch, "",
                                std::string(bounded) + "unshare -m sh -c 'mount --bind real.bin wav.bin && exec \"$0\" \"$@\"' ");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, done_line);
    EXPECT_EQ(read_file("real.bin"), expected_bundle(a_wav, b_wav));
    EXPECT_EQ(read_file("wav.bin"), old_bundle);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "b.wav", "real.bin", "setup.ini", "wav.bin"}));
}

// The setup.ini of a successful one-clip run, before and after its write-back.
const std::string one_clip = "; mine\n[wavfiles]\nfile1=a.wav\n";
const std::string one_clip_after = "; mine\n[wavfiles]\nfile1=a.wav\nfile2=\n";

// Runs the program on one_clip in setup.ini as it stands; the bundle must be made.
void run_one_clip(const Scratch& scratch, const std::string& prefix = bounded) {
    write_file("a.wav", source_bytes(100, 1));
    const Ran ran = run_program(scratch, "", prefix);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(source_bytes(100, 1)));
}

// A rename would leave the second name behind, and a write in place could be
// torn by a kill: the optional write-back is left out.
TEST(SettingsIdentityTest, HardLinkStaysOneFile) {
    Scratch scratch;
    write_file("setup.ini", one_clip);
    fs::create_hard_link("setup.ini", "other-name.ini");
    run_one_clip(scratch);
    EXPECT_EQ(read_file("setup.ini"), one_clip);
    EXPECT_EQ(read_file("other-name.ini"), one_clip);
    EXPECT_EQ(fs::hard_link_count("setup.ini"), 2u);
}

TEST(SettingsIdentityTest, AnotherUsersFileKeepsItsOwnerAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    Scratch scratch;
    write_file("setup.ini", one_clip);
    ASSERT_EQ(chown("setup.ini", 4321, 4321), 0);
    ASSERT_EQ(chmod("setup.ini", 0666), 0);
    run_one_clip(scratch);
    struct stat status {};
    ASSERT_EQ(stat("setup.ini", &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4321u);
    EXPECT_EQ(status.st_mode & 07777, 0666u);
    EXPECT_EQ(read_file("setup.ini"), one_clip_after);
}

struct Attribute {
    const char* what;
    const char* name;
    std::string value;
};

// Names a failing case by what it is about.
void PrintTo(const Attribute& c, std::ostream* os) { *os << c.what; }

class AttributeTest : public ::testing::TestWithParam<Attribute> {};

TEST_P(AttributeTest, IsKeptWithTheModeBits) {
    Scratch scratch;
    write_file("setup.ini", one_clip);
    const Attribute& a = GetParam();
    if (CLIPBUNDLE_PLAIN_POSIX) GTEST_SKIP() << "plain POSIX has no extended attributes to carry over";
    if (setxattr("setup.ini", a.name, a.value.data(), a.value.size(), 0) != 0)
        GTEST_SKIP() << "this file system takes no " << a.name;
    std::string before(4096, '\0');
    before.resize(static_cast<std::size_t>(std::max<ssize_t>(0, getxattr("setup.ini", a.name, before.data(), before.size()))));
    struct stat was {};
    ASSERT_EQ(stat("setup.ini", &was), 0);
    run_one_clip(scratch);
    std::string after(4096, '\0');
    after.resize(static_cast<std::size_t>(std::max<ssize_t>(0, getxattr("setup.ini", a.name, after.data(), after.size()))));
    EXPECT_EQ(after, before);
    struct stat is {};
    ASSERT_EQ(stat("setup.ini", &is), 0);
    EXPECT_EQ(is.st_mode, was.st_mode);
    EXPECT_EQ(read_file("setup.ini"), one_clip_after);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AttributeTest, ::testing::Values(
    Attribute{"user attribute", "user.origin", "field recorder"},
    Attribute{"ACL", "system.posix_acl_access", testing::acl_granting_user_4321()}));

// No rename can replace it, and it is never written in place: it is left as it is.
TEST(SettingsIdentityTest, BindMountedFileIsLeftAsItIs) {
    if (const std::string why = testing::why_no_mount_namespace(); !why.empty()) GTEST_SKIP() << why;
    Scratch scratch;
    write_file("real.ini", one_clip);
    write_file("setup.ini", "");
    // A file mounted over setup.ini cannot be renamed onto (EBUSY).
    run_one_clip(scratch, std::string(bounded) + "unshare -m sh -c 'mount --bind real.ini setup.ini && exec \"$0\" \"$@\"' ");
    EXPECT_EQ(read_file("real.ini"), one_clip);
    EXPECT_EQ(read_file("setup.ini"), "");
}

class FullDiskTest : public ::testing::TestWithParam<bool> {};

TEST_P(FullDiskTest, LeavesTheSettingsAsTheyWere) {
    if (const std::string why = testing::why_no_mount_namespace(); !why.empty()) GTEST_SKIP() << why;
    Scratch scratch;
    // A tmpfs of one page, filled by a setup.ini that needs a second one to grow;
    // with a second name it is written in place.
    const std::string full = std::string(4063, ';') + "\n[wavfiles]\nfile1=../a.wav\n";
    ASSERT_EQ(full.size(), 4090u);
    fs::create_directory("small");
    write_file("a.wav", source_bytes(100, 1));
    write_file("ini", full);
    const std::string link = GetParam() ? "ln small/setup.ini small/other.ini && " : "";
    const std::string script =
        "mount -t tmpfs -o size=4k none small && cp ini small/setup.ini && " + link + "cd small && "
        "{ timeout 20 \"$0\" \"$@\" >/dev/null; echo $?; cat setup.ini; }";
    const Ran ran = run_program(scratch, "", "unshare -m sh -c '" + script + "' ");
    EXPECT_EQ(ran.out, "7\n" + full);
}

INSTANTIATE_TEST_SUITE_P(Renamed, FullDiskTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(InPlace, FullDiskTest, ::testing::Values(true));

TEST(SettingsIdentityTest, UnreadableSettingsAreNeverReplaced) {
    Scratch scratch;
    ASSERT_EQ(mkfifo("setup.ini", 0600), 0);
    Ran ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(fs::is_fifo("setup.ini"));
    if (geteuid() == 0) return;  // root may read any file
    fs::remove("setup.ini");
    write_file("setup.ini", "[other]\nx=1\n");
    ASSERT_EQ(chmod("setup.ini", 0200), 0);
    ran = run_program(scratch, "", bounded);
    EXPECT_EQ(ran.status, 1);
    ASSERT_EQ(chmod("setup.ini", 0600), 0);
    EXPECT_EQ(read_file("setup.ini"), "[other]\nx=1\n");
}

}  // namespace
}  // namespace clipbundle
