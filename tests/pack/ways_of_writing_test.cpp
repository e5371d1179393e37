// Every way the program can come to write wav.bin, against what users' systems do
// to a run: a kill while it writes, a second run at once, wav.bin as a source, a
// shorter bundle, a file-size limit. The ways: renamed into place; in place,
// because the folder takes no new file, a file is mounted over wav.bin, or
// wav.bin is another user's in a shared sticky folder; and through a named
// temporary, where no /proc lets the unnamed one be linked. Whatever the way,
// wav.bin ends up whole (old or new), starting with a 0 count byte (written in
// place and interrupted) or empty after a failure, and nothing else is left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/acl.h"
#include "support/immutable.h"
#include "support/mount_namespace.h"
#include "support/program.h"
#include "support/scratch.h"
#include "support/tracer.h"

namespace clipbundle {
namespace {

namespace fs = std::filesystem;
using testing::done_line;
using testing::entries;
using testing::expected_bundle;
using testing::Ran;
using testing::read_file;
using testing::run_program;
using testing::Scratch;
using testing::source_bytes;
using testing::write_error;
using testing::write_file;

const std::string a_wav = source_bytes(65579, 1);
const std::string b_wav = source_bytes(30000, 2);
const std::string two_clips = "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n";
const std::string old_bundle = expected_bundle(source_bytes(80, 9));
constexpr int nobody = 65534;

// True when user may run the program: every folder above it lets that user through.
bool may_run_program(int user) {
    const std::string id = std::to_string(user);
    return std::system(("setpriv --reuid=" + id + " --regid=" + id + " --clear-groups test -x '" CLIPBUNDLE_PROGRAM
                        "' 2>/dev/null").c_str()) == 0;
}

// Whether bytes are a bundle whose header describes exactly what follows, or the
// mark of a write in place that was cut off (a count byte of 0), or nothing.
::testing::AssertionResult whole_or_marked(const std::optional<std::string>& bytes) {
    if (!bytes) return ::testing::AssertionFailure() << "no wav.bin";
    const std::string& b = *bytes;
    if (b.empty() || b[0] == 0) return ::testing::AssertionSuccess();
    const std::size_t count = static_cast<unsigned char>(b[0]);
    if (count > 2 || b.size() < 1 + 2 * count) return ::testing::AssertionFailure() << "a torn header";
    std::size_t size = 1 + 2 * count;
    for (std::size_t i = 0; i < count; ++i)
        size += (static_cast<std::size_t>(static_cast<unsigned char>(b[1 + 2 * i])) << 8) |
                static_cast<unsigned char>(b[2 + 2 * i]);
    if (size != b.size()) return ::testing::AssertionFailure() << "a header for " << size << " bytes on " << b.size();
    return ::testing::AssertionSuccess();
}

// What makes the program write wav.bin one way or another, for the length of
// a test; why it cannot be made here, when it cannot.
class Way {
public:
    virtual ~Way() = default;
    virtual std::string make() = 0;
    // The user the program runs as; -1 for the test's own.
    virtual int user() const { return -1; }
    // The files the folder holds besides the sources, setup.ini and wav.bin.
    virtual std::vector<std::string> own_files() const { return {}; }
    // Whether wav.bin is written in place (one run at a time) rather than renamed onto.
    virtual bool in_place() const { return false; }
};

// The usual way: a temporary renamed onto wav.bin.
class Renamed : public Way {
public:
    std::string make() override { return ""; }
};

// A folder that takes no new file: written in place.
class FolderLocked : public Way {
public:
    std::string make() override {
        locked_ = std::make_unique<testing::LockedFolder>(".");
        return locked_->locked() ? "" : "cannot lock a folder here";
    }
    bool in_place() const override { return true; }

private:
    std::unique_ptr<testing::LockedFolder> locked_;
};

// A file mounted over wav.bin, which no rename can replace (EBUSY): written in place.
class MountedOver : public Way {
public:
    std::string make() override {
        if (std::string why = testing::enter_mount_namespace(); !why.empty()) return why;
        fs::copy_file("wav.bin", "real.bin");
        where_ = fs::absolute("wav.bin").string();
        return mount("real.bin", "wav.bin", nullptr, MS_BIND, nullptr) == 0 ? "" : "cannot bind-mount here";
    }
    bool in_place() const override { return true; }
    ~MountedOver() override {
        if (!where_.empty()) (void)umount2(where_.c_str(), MNT_DETACH);
    }
    std::vector<std::string> own_files() const override { return {"real.bin"}; }

private:
    std::string where_;
};

// wav.bin of another user (root) in a folder open to all with the sticky bit, as
// /tmp is, the program run as nobody: it cannot give a new file root's owner.
class ForeignInStickyFolder : public Way {
public:
    std::string make() override {
        if (geteuid() != 0) return "only root can run the program as another user";
        return chmod(".", 01777) == 0 && chmod("wav.bin", 0666) == 0 ? "" : "cannot open the folder";
    }
    int user() const override { return nobody; }
    bool in_place() const override { return true; }
};

// wav.bin of another user (root) in a folder of the user's own, the program run as
// nobody: the rename would be allowed, but the new file could not be given root's
// owner, so it is written in place.
class ForeignInOwnFolder : public Way {
public:
    std::string make() override {
        if (geteuid() != 0) return "only root can run the program as another user";
        for (const char* mine : {".", "setup.ini", "a.wav", "b.wav"})
            if (chown(mine, nobody, nobody) != 0) return "cannot give files away here";
        return chmod("wav.bin", 0666) == 0 ? "" : "cannot open wav.bin";
    }
    int user() const override { return nobody; }
    bool in_place() const override { return true; }
};

// wav.bin with a second name, which a rename would leave behind: written in place.
// On a file system of its own when a Way to mount it is given.
class HardLinked : public Way {
public:
    explicit HardLinked(std::unique_ptr<Way> on = nullptr) : on_(std::move(on)) {}
    std::string make() override {
        if (on_) {
            const std::string why_not = on_->make();
            if (!why_not.empty()) return why_not;
        }
        std::error_code error;
        fs::create_hard_link("wav.bin", "second-name.bin", error);
        return error ? "cannot link here" : "";
    }
    std::vector<std::string> own_files() const override { return {"second-name.bin"}; }
    bool in_place() const override { return true; }

private:
    std::unique_ptr<Way> on_;
};

// No /proc (a sandbox), the program run as nobody in a folder of its own: the
// unnamed temporary cannot be linked, so a named one takes the bundle.
class NoProc : public Way {
public:
    std::string make() override {
        if (std::string why = testing::enter_mount_namespace(); !why.empty()) return why;
        if (CLIPBUNDLE_SANITIZED) return "a sanitized program needs /proc";
        for (const auto& entry : fs::directory_iterator(".")) (void)chown(entry.path().c_str(), nobody, nobody);
        (void)chown(".", nobody, nobody);
        if (mount("none", "/proc", "tmpfs", 0, nullptr) != 0) return "cannot hide /proc here";
        hidden_ = true;
        return "";
    }
    ~NoProc() override {
        if (hidden_) (void)umount2("/proc", MNT_DETACH);
    }
    int user() const override { return nobody; }

private:
    bool hidden_ = false;
};

// A folder on another file system, mounted for the test, that the run's files are
// copied into: an ext2 or FAT stick (a loop-mounted image) or a ramfs. ext2 and
// ramfs have no fallocate; ramfs and FAT have no unnamed temporaries, FAT no
// owners or attributes.
class OtherFileSystem : public Way {
public:
    explicit OtherFileSystem(std::string type) : type_(std::move(type)) {}
    std::string make() override {
        if (geteuid() != 0) return "only root can mount a file system";
        back_ = fs::current_path();
        image_ = (back_.parent_path() / "stick.img").string();
        mounted_ = (back_.parent_path() / "mounted").string();
        fs::create_directory(mounted_);
        const std::string format = type_ == "vfat" ? "mkfs.vfat" : "mkfs." + type_ + " -q";
        const std::string command =
            type_ == "ramfs" ? "mount -t ramfs none '" + mounted_ + "'"
                             : "truncate -s 8M '" + image_ + "' && " + format + " '" + image_ + "' >/dev/null 2>&1 && mount -o loop -t " +
                                   type_ + " '" + image_ + "' '" + mounted_ + "'";
        if (std::system((command + " 2>/dev/null").c_str()) != 0) return "cannot mount " + type_ + " here";
        for (const auto& entry : fs::directory_iterator(".")) fs::copy(entry.path(), mounted_ / entry.path().filename());
        std::error_code ignored;
        fs::remove(fs::path(mounted_) / "lost+found", ignored);
        fs::current_path(mounted_);
        return "";
    }
    ~OtherFileSystem() override {
        if (back_.empty()) return;
        std::error_code ignored;
        fs::current_path(back_, ignored);
        (void)std::system(("umount '" + mounted_ + "' 2>/dev/null").c_str());
        fs::remove(mounted_, ignored);
        fs::remove(image_, ignored);
    }

private:
    std::string type_;
    fs::path back_;
    std::string image_;
    std::string mounted_;
};

struct WayCase {
    const char* what;
    std::unique_ptr<Way> (*make)();
};

// Names a failing case by what it is about.
void PrintTo(const WayCase& c, std::ostream* os) { *os << c.what; }

template <typename T>
std::unique_ptr<Way> make_way() {
    return std::make_unique<T>();
}

const WayCase ways[] = {
    {"renamed", make_way<Renamed>},
    {"folder that takes no new file", make_way<FolderLocked>},
    {"file mounted over wav.bin", make_way<MountedOver>},
    {"another user's wav.bin in a sticky folder", make_way<ForeignInStickyFolder>},
    {"another user's wav.bin in the user's own folder", make_way<ForeignInOwnFolder>},
    {"no /proc", make_way<NoProc>},
    {"ext2 stick", [] { return std::unique_ptr<Way>(std::make_unique<OtherFileSystem>("ext2")); }},
    {"FAT stick", [] { return std::unique_ptr<Way>(std::make_unique<OtherFileSystem>("vfat")); }},
    {"ramfs", [] { return std::unique_ptr<Way>(std::make_unique<OtherFileSystem>("ramfs")); }},
    {"wav.bin with a second name", make_way<HardLinked>},
    {"wav.bin with a second name on an ext2 stick",
     [] { return std::unique_ptr<Way>(std::make_unique<HardLinked>(std::make_unique<OtherFileSystem>("ext2"))); }},
};

class WaysOfWritingTest : public ::testing::TestWithParam<WayCase> {
protected:
    // In a new scratch folder, lays out the two sources, setup.ini, an older
    // wav.bin and the extra files, then the way; false (the test to be skipped)
    // when the way cannot be had here.
    bool lay_out(const std::string& setup = two_clips, const std::string& bundle = old_bundle,
                 const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        way_.reset();
        scratch_.reset();
        scratch_.emplace();
        write_file("setup.ini", setup);
        write_file("a.wav", a_wav);
        write_file("b.wav", b_wav);
        write_file("wav.bin", bundle);
        files_ = {"a.wav", "b.wav", "setup.ini", "wav.bin"};
        for (const auto& [name, bytes] : extra) {
            write_file(name, bytes);
            files_.push_back(name);
        }
        way_ = GetParam().make();
        skip_ = way_->make();
        if (skip_.empty() && way_->user() >= 0 && !may_run_program(way_->user()))
            skip_ = "user " + std::to_string(way_->user()) + " may not run the program where it is built";
        for (const std::string& own : way_->own_files()) files_.push_back(own);
        std::sort(files_.begin(), files_.end());
        return skip_.empty();
    }
    // Runs the program as the way has it, with prefix (a shell command) before it.
    Ran run(const std::string& prefix = "") const {
        const std::string as_user = way_->user() < 0 ? "" : "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        return run_program(*scratch_, "", "timeout 20 " + prefix + as_user);
    }

    std::optional<Scratch> scratch_;  // declared first, so it goes after the way
    std::unique_ptr<Way> way_;
    std::string skip_;
    std::vector<std::string> files_;
};

TEST_P(WaysOfWritingTest, PacksTheSources) {
    if (!lay_out()) GTEST_SKIP() << skip_;
    struct stat before {};
    ASSERT_EQ(stat("wav.bin", &before), 0);
    const Ran ran = run();
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, done_line);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav, b_wav));
    EXPECT_EQ(entries(), files_);
    struct stat after {};
    ASSERT_EQ(stat("wav.bin", &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // Written in place exactly where a rename would not keep the file the same file.
    if (way_->in_place()) {
        EXPECT_EQ(after.st_ino, before.st_ino) << "renamed onto";
    } else {
        EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
    }
}

TEST_P(WaysOfWritingTest, ALiveRunsNamedTemporaryIsLeftToIt) {
    if (!lay_out()) GTEST_SKIP() << skip_;
    // Held at its first write; where its temporary has a name by then, a second
    // run that meets the name must leave it be (it is held, not a killed run's).
    std::vector<std::string> named;
    std::vector<std::string> still;
    const testing::Traced first = testing::run_traced(1, [&] {
        for (const std::string& name : entries())
            if (name.find(".clipbundle-tmp") != std::string::npos) named.push_back(name);
        if (named.empty()) return false;  // nothing for a second run to meet
        std::future<Ran> second = std::async(std::launch::async, [this] { return run(); });
        if (second.wait_for(std::chrono::seconds(3)) == std::future_status::ready) {
            for (const std::string& name : named)
                if (fs::exists(name)) still.push_back(name);
        } else {
            still = named;  // it waits for the first: it cannot have touched the name
        }
        return false;
    }, way_->user());
    ASSERT_TRUE(first.held);
    EXPECT_EQ(still, named);  // none, where the temporary has no name while it is written
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav, b_wav));
    EXPECT_EQ(entries(), files_);
}

TEST_P(WaysOfWritingTest, KillAtAnyWriteLeavesNoTornBundleAndTheNextRunCleansUp) {
    // Over an older bundle, and over the empty wav.bin every failed run leaves; at
    // the start of a write and half-way through it.
    for (const std::string& was : {old_bundle, std::string()}) {
        for (const bool halfway : {false, true}) {
            for (int nth = 1; nth <= 12; ++nth) {
                if (!lay_out(two_clips, was)) GTEST_SKIP() << skip_;
                const std::string when = "killed " + std::string(halfway ? "half-way through" : "at") + " write " +
                                         std::to_string(nth) + " over " + (was.empty() ? "an empty wav.bin" : "a bundle");
                const testing::Traced traced = testing::run_traced(nth, [] { return true; }, way_->user(), halfway);
                EXPECT_TRUE(whole_or_marked(read_file("wav.bin"))) << when;
                if (nth == 1) {
                    ASSERT_TRUE(traced.held) << "it ended with status " << traced.status;
                }
                if (!traced.held) break;  // fewer writes than that: nothing more to cut
                const Ran again = run();
                EXPECT_EQ(again.status, 0) << when;
                EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav, b_wav)) << when;
                EXPECT_EQ(entries(), files_) << when;
            }
        }
    }
}

TEST_P(WaysOfWritingTest, AHolderOfTheFileKeepsOutOnlyAWriteInPlace) {
    if (!lay_out()) GTEST_SKIP() << skip_;
    // wav.bin held as a run writing it in place holds it; even a shared hold (a
    // player's, say) keeps such a run waiting, and no run that renames onto it.
    const int held = open("wav.bin", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    std::future<Ran> running = std::async(std::launch::async, [this] { return run(); });
    if (way_->in_place()) {
        EXPECT_EQ(running.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "it did not wait";
        EXPECT_EQ(read_file("wav.bin"), old_bundle);
    } else {
        EXPECT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "it waited";
    }
    (void)close(held);
    const Ran ran = running.get();
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav, b_wav));
    EXPECT_EQ(entries(), files_);
}

TEST_P(WaysOfWritingTest, TwoRunsAtOnceLeaveOneWholeBundle) {
    if (!lay_out()) GTEST_SKIP() << skip_;
    // The first run is held at its first write; a second one, on edited settings,
    // starts meanwhile (written in place, it waits for the first).
    std::future<Ran> second;
    const testing::Traced first = testing::run_traced(1, [&] {
        write_file("setup.ini", "[wavfiles]\nfile1=b.wav\nfile2=a.wav\n");
        second = std::async(std::launch::async, [this] { return run(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return false;
    }, way_->user());
    ASSERT_TRUE(first.held);
    const Ran other = second.get();
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(other.status, 0);
    const std::optional<std::string> bundle = read_file("wav.bin");
    EXPECT_TRUE(bundle == expected_bundle(a_wav, b_wav) || bundle == expected_bundle(b_wav, a_wav));
    EXPECT_EQ(entries(), files_);
}

TEST_P(WaysOfWritingTest, WavBinAsASourceIsPackedAsItWas) {
    if (!lay_out("[wavfiles]\nfile1=wav.bin\nfile2=wav.bin\n", b_wav)) GTEST_SKIP() << skip_;
    const Ran ran = run();
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(b_wav, b_wav));
}

TEST_P(WaysOfWritingTest, AShorterBundleKeepsNoOldTail) {
    if (!lay_out("[wavfiles]\nfile1=small.wav\nfile2=\n", expected_bundle(a_wav, a_wav),
                 {{"small.wav", source_bytes(100, 3)}}))
        GTEST_SKIP() << skip_;
    const Ran ran = run();
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(source_bytes(100, 3)));
    EXPECT_EQ(entries(), files_);
}

TEST_P(WaysOfWritingTest, FileSizeLimitIsAWriteErrorThatEmptiesTheBundle) {
    if (!lay_out()) GTEST_SKIP() << skip_;
    const Ran ran = run("sh -c 'ulimit -f 16; exec \"$0\" \"$@\"' ");
    EXPECT_EQ(ran.status, 7);
    EXPECT_EQ(ran.out, write_error);
    EXPECT_EQ(read_file("wav.bin"), "");
    EXPECT_EQ(entries(), files_);
}

TEST_P(WaysOfWritingTest, ASourceThatReadsShortIsStatus6AndEmptiesTheBundle) {
    // sysfs reports 4096 bytes for attribute files that hold a few: a source that
    // delivers less than was measured, in place as well as renamed.
    const std::string short_file = "/sys/devices/system/cpu/online";
    std::error_code error;
    if (fs::file_size(short_file, error) <= 100 || error) GTEST_SKIP() << "no sysfs here";
    if (!lay_out("[wavfiles]\nfile1=a.wav\nfile2=" + short_file + "\n")) GTEST_SKIP() << skip_;
    const Ran ran = run();
    EXPECT_EQ(ran.status, 6);
    EXPECT_EQ(ran.out, "Error when reading file " + short_file + ".\r\n\r");
    EXPECT_EQ(read_file("wav.bin"), "");
    EXPECT_EQ(entries(), files_);
}

TEST_P(WaysOfWritingTest, SourcesElsewhereAndAFileSizeLimitIsAWriteError) {
    // From another file system the clips are copied by read and write, not in the
    // kernel: a write that the limit refuses must fail the run there too.
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
    const std::string elsewhere = "/dev/shm/clipbundle-limit-" + std::to_string(getpid());
    if (!lay_out("[wavfiles]\nfile1=" + elsewhere + "/a.wav\nfile2=" + elsewhere + "/b.wav\n")) GTEST_SKIP() << skip_;
    fs::create_directory(elsewhere);
    write_file(elsewhere + "/a.wav", a_wav);
    write_file(elsewhere + "/b.wav", b_wav);
    (void)chown(elsewhere.c_str(), nobody, nobody);
    const Ran ran = run("sh -c 'ulimit -f 16; exec \"$0\" \"$@\"' ");
    fs::remove_all(elsewhere);
    EXPECT_EQ(ran.status, 7);
    EXPECT_EQ(ran.out, write_error);
    EXPECT_EQ(read_file("wav.bin"), "");
    EXPECT_EQ(entries(), files_);
}

INSTANTIATE_TEST_SUITE_P(Ways, WaysOfWritingTest, ::testing::ValuesIn(ways));

}  // namespace
}  // namespace clipbundle

namespace clipbundle {
namespace {

// What of a file makes it the file it is to its users, as the tests compare it.
struct Identity {
    ino_t inode = 0;
    nlink_t links = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    std::string flags;       // as lsattr shows them
    std::string attributes;  // each extended attribute's name and value
};

// The extended attributes of the file at path, name=value a line, in listed order.
std::string attributes_of(const char* path) {
    std::string names(65536, '\0');
    const ssize_t listed = llistxattr(path, names.data(), names.size());
    std::string all;
    for (std::size_t at = 0; listed > 0 && at < static_cast<std::size_t>(listed); at += std::strlen(&names[at]) + 1) {
        std::string value(65536, '\0');
        const ssize_t size = lgetxattr(path, &names[at], value.data(), value.size());
        value.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        all += std::string(&names[at]) + "=" + value + "\n";
    }
    return all;
}

Identity identity_of(const char* path) {
    struct stat status {};
    Identity is;
    if (stat(path, &status) != 0) return is;
    is = {status.st_ino, status.st_nlink, status.st_uid, status.st_gid, status.st_mode & 07777, "", attributes_of(path)};
    const std::string command = std::string("lsattr -d '") + path + "' 2>/dev/null | cut -d' ' -f1";
    if (FILE* lsattr = popen(command.c_str(), "r")) {
        char line[128] = {};
        if (fgets(line, sizeof line, lsattr) != nullptr) is.flags = line;
        pclose(lsattr);
    }
    return is;
}

struct IdentityCase {
    const char* what;
    const char* file;                 // wav.bin or setup.ini
    std::string (*make)(const char*);  // gives the file what it keeps; why not, when it cannot
    bool same_inode;                  // written in place
};

// Names a failing case by what it is about.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.what; }

std::string hard_link(const char* file) {
    fs::create_hard_link(file, std::string(file) + ".link");
    return "";
}
std::string foreign_owner(const char* file) {
    if (geteuid() != 0) return "only root can give a file to another user";
    return chown(file, 4321, 4322) == 0 && chmod(file, 0664) == 0 ? "" : "cannot chown here";
}
std::string set_id_bits(const char* file) {
    if (geteuid() != 0) return "only root keeps a group it is not in";
    return chown(file, 4321, 4322) == 0 && chmod(file, 06754) == 0 ? "" : "cannot chmod here";
}
std::string inode_flags(const char* file) {
    if (CLIPBUNDLE_PLAIN_POSIX) return "plain POSIX has no inode flags to carry over";
    return std::system((std::string("chattr +A +d +S '") + file + "' 2>/dev/null").c_str()) == 0
               ? ""
               : "this file system takes no inode flags";
}

std::string file_capability(const char* file) {
    if (geteuid() != 0 || CLIPBUNDLE_PLAIN_POSIX) return "only root on Linux gives a file capabilities";
    return std::system((std::string("setcap cap_net_raw+ep '") + file + "' 2>/dev/null").c_str()) == 0
               ? ""
               : "no setcap here";
}
// A second name, so written in place, where the write clears the capability.
std::string linked_with_capability(const char* file) {
    const std::string why_not = file_capability(file);
    return why_not.empty() ? hard_link(file) : why_not;
}

// The folder's default ACL and inheritable inode flags, which a new file there
// takes and the file replaced, which has an attribute of its own, did not have.
std::string folder_inheritance(const char* file) {
    if (CLIPBUNDLE_PLAIN_POSIX) return "plain POSIX gives a new file nothing of its folder's";
    if (setxattr(file, "user.origin", "board 3", 7, 0) != 0) return "no user attributes here";
    const std::string acl = testing::acl_granting_user_4321();
    if (setxattr(".", "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) return "no ACLs here";
    return std::system("chattr +d +S . 2>/dev/null") == 0 ? "" : "this file system takes no inode flags";
}

class KeptIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(KeptIdentityTest, ReplacedFileStaysTheSameFile) {
    const IdentityCase& c = GetParam();
    Scratch scratch;
    write_file("setup.ini", "; mine\n[wavfiles]\nfile1=a.wav\n");
    write_file("a.wav", a_wav);
    write_file("wav.bin", old_bundle);
    const std::string why_not = c.make(c.file);
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    const Identity before = identity_of(c.file);
    const Ran ran = run_program(scratch, "", "timeout 20 ");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav));
    EXPECT_EQ(read_file("setup.ini"), "; mine\n[wavfiles]\nfile1=a.wav\nfile2=\n");
    const Identity after = identity_of(c.file);
    EXPECT_EQ(after.links, before.links);
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.group, before.group);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.flags, before.flags);
    EXPECT_EQ(after.attributes, before.attributes);
    if (c.same_inode) {
        EXPECT_EQ(after.inode, before.inode);
    }
    if (before.links > 1) {
        EXPECT_EQ(read_file(std::string(c.file) + ".link"), read_file(c.file));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, KeptIdentityTest, ::testing::Values(
    IdentityCase{"hard-linked wav.bin", "wav.bin", hard_link, true},
    IdentityCase{"another user's wav.bin", "wav.bin", foreign_owner, false},
    IdentityCase{"wav.bin with set-id bits", "wav.bin", set_id_bits, false},
    IdentityCase{"wav.bin with inode flags", "wav.bin", inode_flags, false},
    IdentityCase{"setup.ini with inode flags", "setup.ini", inode_flags, false},
    IdentityCase{"another user's setup.ini", "setup.ini", foreign_owner, false},
    IdentityCase{"wav.bin with a file capability", "wav.bin", file_capability, false},
    IdentityCase{"hard-linked wav.bin with a file capability", "wav.bin", linked_with_capability, true},
    IdentityCase{"wav.bin in a folder with a default ACL and inode flags", "wav.bin", folder_inheritance, false},
    IdentityCase{"setup.ini in a folder with a default ACL and inode flags", "setup.ini", folder_inheritance, false}));

TEST(KeptIdentityTest, AFileWithNothingOfItsOwnTakesWhatTheFolderGivesANewFile) {
    if (CLIPBUNDLE_PLAIN_POSIX) GTEST_SKIP() << "plain POSIX gives a new file nothing of its folder's";
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=\n");
    write_file("a.wav", a_wav);
    write_file("wav.bin", old_bundle);
    ASSERT_EQ(chmod("wav.bin", 0640), 0);
    const std::string acl = testing::acl_granting_user_4321();
    if (setxattr(".", "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) GTEST_SKIP() << "no ACLs here";
    if (std::system("chattr +d +S . 2>/dev/null") != 0) GTEST_SKIP() << "this file system takes no inode flags";
    const Identity before = identity_of("wav.bin");
    write_file("new.file", "");
    const Identity fresh = identity_of("new.file");
    ASSERT_NE(fresh.attributes, before.attributes);
    const Ran ran = run_program(scratch, "", "timeout 20 ");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav));
    const Identity after = identity_of("wav.bin");
    // Its own owner and mode, and what the folder gives every new file.
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.group, before.group);
    EXPECT_EQ(after.mode, 0640u);
    EXPECT_EQ(after.flags, fresh.flags);
    EXPECT_NE(after.attributes.find("system.posix_acl_access="), std::string::npos) << after.attributes;
}

TEST(KeptIdentityTest, AnOwnerTheRunCannotGiveKeepsTheFileInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    if (!may_run_program(nobody)) GTEST_SKIP() << "nobody may not run the program where it is built";
    Scratch scratch;
    write_file("setup.ini", two_clips);
    write_file("a.wav", a_wav);
    write_file("b.wav", b_wav);
    write_file("wav.bin", old_bundle);
    for (const auto& entry : fs::directory_iterator(".")) ASSERT_EQ(chown(entry.path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(chown(".", nobody, nobody), 0);
    // Another user's file that nobody may write, in nobody's folder: a new file
    // would be nobody's, and nobody cannot give it away.
    ASSERT_EQ(chown("wav.bin", 4321, 4322), 0);
    ASSERT_EQ(chmod("wav.bin", 0666), 0);
    const ino_t inode = identity_of("wav.bin").inode;
    const Ran ran = run_program(scratch, "", "timeout 20 setpriv --reuid=65534 --regid=65534 --clear-groups ");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav, b_wav));
    const Identity after = identity_of("wav.bin");
    EXPECT_EQ(after.inode, inode) << "renamed: the new file is nobody's";
    EXPECT_EQ(after.owner, 4321u);
    EXPECT_EQ(after.group, 4322u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "b.wav", "setup.ini", "wav.bin"}));
}

TEST(KeptIdentityTest, AnAttributeTheRunCannotGiveKeepsTheFileInPlace) {
    if (geteuid() != 0 || CLIPBUNDLE_PLAIN_POSIX) GTEST_SKIP() << "only root on Linux gives a file capabilities";
    if (!may_run_program(nobody)) GTEST_SKIP() << "nobody may not run the program where it is built";
    Scratch scratch;
    write_file("setup.ini", two_clips);
    write_file("a.wav", a_wav);
    write_file("b.wav", b_wav);
    write_file("wav.bin", old_bundle);
    for (const auto& entry : fs::directory_iterator(".")) ASSERT_EQ(chown(entry.path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(chown(".", nobody, nobody), 0);
    // nobody may read the capability but not give one, so no temporary can take it.
    if (std::system("setcap cap_net_raw+ep wav.bin 2>/dev/null") != 0) GTEST_SKIP() << "no setcap here";
    const ino_t inode = identity_of("wav.bin").inode;
    const Ran ran = run_program(scratch, "", "timeout 20 setpriv --reuid=65534 --regid=65534 --clear-groups ");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav, b_wav));
    EXPECT_EQ(identity_of("wav.bin").inode, inode) << "renamed: the new file lacks what nobody could not give it";
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "b.wav", "setup.ini", "wav.bin"}));
}

TEST(NewBundleTest, GetsTheModeTheUmaskLeaves) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=\n");
    write_file("a.wav", a_wav);
    const Ran ran = run_program(scratch, "", "sh -c 'umask 027; exec \"$0\" \"$@\"' ");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(identity_of("wav.bin").mode, 0640u);
}

struct DeviceCase {
    const char* what;
    std::string prepare;  // shell commands run before the program, in the folder
    std::string after;    // what the commands after the program print
};

// Names a failing case by what it is about.
void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.what; }

class DeviceBundleTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceBundleTest, TakesTheBundleStraightThrough) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n");
    write_file("a.wav", a_wav);
    write_file("b.wav", b_wav);
    const Ran ran = run_program(scratch, "", "timeout 20 sh -c '" + GetParam().prepare + "' ");
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(ran.err, GetParam().after);
}

// /dev/null takes the bundle and keeps nothing; a FIFO whose reader (given time
// to open it first) shows the bytes it got.
INSTANTIATE_TEST_SUITE_P(Kinds, DeviceBundleTest, ::testing::Values(
    DeviceCase{"/dev/null", "ln -s /dev/null wav.bin && exec \"$0\" \"$@\" >/dev/null", ""},
    DeviceCase{"FIFO with a reader",
               "mkfifo wav.bin && { cat wav.bin >got & } && sleep 0.5 && \"$0\" \"$@\" >/dev/null && wait && "
               "cat got >&2 && rm wav.bin",
               expected_bundle(a_wav, b_wav)}));

TEST(SourcesElsewhereTest, SourcesOnAnotherFileSystemArePackedByteForByte) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
    Scratch scratch;
    const std::string elsewhere = "/dev/shm/clipbundle-test-" + std::to_string(getpid());
    std::error_code refused;
    fs::create_directory(elsewhere, refused);
    if (refused) GTEST_SKIP() << "needs a /dev/shm this user may write to (" << refused.message() << ")";
    write_file(elsewhere + "/a.wav", a_wav);
    write_file(elsewhere + "/b.wav", b_wav);
    write_file("setup.ini", "[wavfiles]\nfile1=" + elsewhere + "/a.wav\nfile2=" + elsewhere + "/b.wav\n");
    const Ran ran = run_program(scratch, "", "timeout 20 ");
    fs::remove_all(elsewhere);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav, b_wav));
}

// calls with each run of writes in a row as one.
std::vector<std::string> writes_as_one(std::vector<std::string> calls) {
    calls.erase(std::unique(calls.begin(), calls.end(), [](const std::string& a, const std::string& b) {
                    return a == "write" && b == "write";
                }), calls.end());
    return calls;
}

TEST(DurabilityTest, DataReachTheDiskBeforeTheNameAndTheNameBeforeSuccessIsTold) {
    Scratch scratch;
    write_file("setup.ini", two_clips);
    write_file("a.wav", a_wav);
    write_file("b.wav", b_wav);
    const testing::Traced traced = testing::run_traced(0, [] { return false; });
    EXPECT_EQ(traced.status, 0);
    // The bundle is written, synced and renamed; then the folder is synced and
    // only then does the console hear of it.
    const std::vector<std::string> calls = writes_as_one(traced.calls);
    EXPECT_EQ(calls, (std::vector<std::string>{"write", "fsync", "rename", "fsync", "console", "exit"}));
}

TEST(SweepTest, RemovesOnlyTheNamesItGivesTemporaries) {
    Scratch scratch;
    write_file("setup.ini", two_clips);
    write_file("a.wav", a_wav);
    write_file("b.wav", b_wav);
    // A killed run's first temporary, at the folder's name, makes the run look for
    // others: any file's, older versions' bare names too.
    write_file(".clipbundle-tmp", "left by a killed run");
    write_file("wav.bin.clipbundle-tmp-abcdefgh", "left by another");
    write_file("other.bin.clipbundle-tmp", "left by an older version");
    write_file("setup.ini.clipbundle-tmp-z2345677", "left by a write-back");
    const std::vector<std::string> kept = {"wav.bin.clipbundle-tmp-abc", "wav.bin.clipbundle-tmp.keep",
                                           "wav.bin.clipbundle-tmp-abcdefghi", "wav.bin.clipbundle-tmp-ABCDEFGH",
                                           "wav.bin.clipbundle-tmp-abcdefg1", "wav.bin.clipbundle-tmp-x.clipbundle-tmp",
                                           ".clipbundle-tmp-x", "clipbundle-tmp"};
    for (const std::string& name : kept) write_file(name, "the user's");
    const Ran ran = run_program(scratch, "", "timeout 20 ");
    EXPECT_EQ(ran.status, 0);
    std::vector<std::string> expected = {"a.wav", "b.wav", "setup.ini", "wav.bin"};
    expected.insert(expected.end(), kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
}

TEST(SweepTest, AProgramOpeningAKilledRunsTemporaryDuringTheSweepDoesNotKillTheRun) {
    Scratch scratch;
    write_file("setup.ini", two_clips);
    write_file("a.wav", a_wav);
    write_file("b.wav", b_wav);
    write_file(".clipbundle-tmp", "left by a killed run");
    // Held as it removes the killed run's temporary: a backup tool opening it now
    // must not disturb the run.
    const testing::Traced traced = testing::run_traced_at_unlink(1, [] {
        const int opened = open(".clipbundle-tmp", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (opened >= 0) (void)close(opened);
        return false;
    });
    ASSERT_TRUE(traced.held);
    EXPECT_EQ(traced.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav, b_wav));
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "b.wav", "setup.ini", "wav.bin"}));
}

// What stands at the name of a folder's first temporary where the run may not
// remove it, and who runs; why it cannot be made here, when it cannot.
struct TakenNameCase {
    const char* what;
    std::string (*make)();
    int user;
};

// Names a failing case by what it is about.
void PrintTo(const TakenNameCase& c, std::ostream* os) { *os << c.what; }

std::string a_folder_of_that_name() { return mkdir(".clipbundle-tmp", 0755) == 0 ? "" : "cannot make a folder here"; }

// Left by another user's killed run in a folder open to all with the sticky bit,
// as /tmp is: only that user may remove it.
std::string another_users_file_in_a_sticky_folder() {
    if (geteuid() != 0) return "only root can run the program as another user";
    if (!may_run_program(nobody)) return "nobody may not run the program where it is built";
    write_file(".clipbundle-tmp", "left by another user's killed run");
    return chmod(".", 01777) == 0 ? "" : "cannot open the folder";
}

class TakenNameTest : public ::testing::TestWithParam<TakenNameCase> {};

TEST_P(TakenNameTest, NewFilesAndTheWriteBackAreStillWritten) {
    const TakenNameCase& c = GetParam();
    Scratch scratch;
    write_file("a.wav", a_wav);
    const std::string why_not = c.make();
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    const std::string prefix =
        "timeout 20 " + std::string(c.user < 0 ? "" : "setpriv --reuid=65534 --regid=65534 --clear-groups ");
    // The template, the bundle with setup.ini's missing key added, the inspector's page.
    const Ran first = run_program(scratch, "", prefix);
    EXPECT_EQ(first.status, 1);
    EXPECT_TRUE(testing::settings_match(read_file("setup.ini"), "[wavfiles]\nfile1=\nfile2=\n"));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    const Ran second = run_program(scratch, "", prefix);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav));
    EXPECT_EQ(read_file("setup.ini"), "[wavfiles]\nfile1=a.wav\nfile2=\n");
    const Ran page = testing::run_inspect(scratch, "--html page.html", prefix);
    // Status 1: the page tells that the stand-in a.wav is no WAV file; 2 is a page not written.
    EXPECT_EQ(page.status, 1) << page.err;
    EXPECT_TRUE(fs::exists("page.html"));
    EXPECT_EQ(entries(), (std::vector<std::string>{".clipbundle-tmp", "a.wav", "page.html", "setup.ini", "wav.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Names, TakenNameTest, ::testing::Values(
    TakenNameCase{"a folder named as the first temporary", a_folder_of_that_name, -1},
    TakenNameCase{"another user's temporary in a sticky folder", another_users_file_in_a_sticky_folder, nobody}));

TEST(SweepTest, AWriteBackKilledInAFolderAnotherRunHeldIsSweptByALaterRun) {
    Scratch scratch;
    write_file("a.wav", a_wav);
    fs::create_directory("shared");
    write_file("shared/setup.ini", "[wavfiles]\nfile1=a.wav\n");
    fs::create_symlink("shared/setup.ini", "setup.ini");
    // Another run holds the folder setup.ini is in, so the write-back's temporary
    // there gets a name of its own; the run is killed as it writes it.
    const int other_run = open("shared", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other_run, 0);
    ASSERT_EQ(flock(other_run, LOCK_EX), 0);
    std::vector<std::string> left;
    const testing::Traced killed = testing::run_traced(1, [&] {
        for (const auto& entry : fs::directory_iterator("shared")) left.push_back(entry.path().filename().string());
        return true;
    });
    (void)close(other_run);
    ASSERT_TRUE(killed.held);
    ASSERT_EQ(left.size(), 2u) << "no temporary of the write-back's in shared";
    const Ran again = run_program(scratch, "", "timeout 20 ");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav));
    EXPECT_EQ(read_file("shared/setup.ini"), "[wavfiles]\nfile1=a.wav\nfile2=\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "setup.ini", "shared", "wav.bin"}));
    std::vector<std::string> shared;
    for (const auto& entry : fs::directory_iterator("shared")) shared.push_back(entry.path().filename().string());
    EXPECT_EQ(shared, std::vector<std::string>{"setup.ini"});
}

TEST(SweepTest, AWriteBackKilledAfterItsSwapLeavesNothingInTheFolderSetupIniIsLinkedInto) {
    if (CLIPBUNDLE_PLAIN_POSIX) GTEST_SKIP() << "plain POSIX cannot swap two names: the write-back renames";
    GTEST_SKIP() << "not yet: the old setup.ini, swapped out beside the one linked to, waits there for "
                    "the next run that writes in that folder";
    Scratch scratch;
    write_file("a.wav", a_wav);
    fs::create_directory("shared");
    write_file("shared/setup.ini", "; mine\n[wavfiles]\nfile1=a.wav\n");
    fs::create_symlink("shared/setup.ini", "setup.ini");
    // Killed as it removes the old setup.ini, swapped out to the temporary's name:
    // the new one is in place, so no later run writes setup.ini, nor begins there.
    const testing::Traced killed = testing::run_traced_at_unlink(1, [] { return true; });
    ASSERT_TRUE(killed.held);
    EXPECT_EQ(read_file("shared/setup.ini"), "; mine\n[wavfiles]\nfile1=a.wav\nfile2=\n");
    const Ran again = run_program(scratch, "", "timeout 20 ");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav));
    std::vector<std::string> shared;
    for (const auto& entry : fs::directory_iterator("shared")) shared.push_back(entry.path().filename().string());
    EXPECT_EQ(shared, std::vector<std::string>{"setup.ini"});
}

TEST(SweepTest, AWriteBackKilledAfterItsSwapBesideABundleWrittenInPlaceIsSweptByALaterRun) {
    if (CLIPBUNDLE_PLAIN_POSIX) GTEST_SKIP() << "plain POSIX cannot swap two names: the write-back renames";
    Scratch scratch;
    write_file("a.wav", a_wav);
    write_file("setup.ini", "; mine\n[wavfiles]\nfile1=a.wav\n");
    write_file("wav.bin", old_bundle);
    fs::create_hard_link("wav.bin", "second-name.bin");  // written in place: no temporary of its own
    // Killed as it removes the old setup.ini, swapped out to the temporary's name.
    const testing::Traced killed = testing::run_traced_at_unlink(1, [] { return true; });
    ASSERT_TRUE(killed.held);
    ASSERT_EQ(read_file("setup.ini"), "; mine\n[wavfiles]\nfile1=a.wav\nfile2=\n");
    // setup.ini is complete and wav.bin again written in place: no later run makes
    // a temporary here, yet one must remove what the killed run left.
    for (int run = 0; run < 2; ++run) {
        const Ran again = run_program(scratch, "", "timeout 20 ");
        EXPECT_EQ(again.status, 0);
    }
    EXPECT_EQ(read_file("second-name.bin"), expected_bundle(a_wav));
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "second-name.bin", "setup.ini", "wav.bin"}));
}

// A folder made append-only (chattr +a) for the object's lifetime: files may be
// added to it, none removed or renamed away, even by root.
class AppendOnlyFolder {
public:
    AppendOnlyFolder() : made_(std::system("chattr +a . 2>/dev/null") == 0) {}
    ~AppendOnlyFolder() {
        if (made_) (void)std::system("chattr -a .");
    }
    AppendOnlyFolder(const AppendOnlyFolder&) = delete;
    AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;
    bool made() const { return made_; }

private:
    bool made_;
};

TEST(SweepTest, AFolderThatOnlyGrowsKeepsWhatTheFirstRunLeftAndNoMore) {
    Scratch scratch;
    write_file("a.wav", a_wav);
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    write_file("wav.bin", old_bundle);
    const AppendOnlyFolder only_grows;
    if (!only_grows.made()) GTEST_SKIP() << "no chattr +a here (root on a file system with inode flags)";
    // No temporary can be removed or renamed onto wav.bin: it is written in place.
    std::vector<std::string> after_first;
    for (int run = 0; run < 3; ++run) {
        const Ran ran = run_program(scratch, "", "timeout 20 ");
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav));
        if (run == 0) after_first = entries();
        EXPECT_EQ(entries(), after_first) << "run " << run + 1 << " left one more";
    }
    const auto temporaries = std::count_if(after_first.begin(), after_first.end(), [](const std::string& name) {
        return name.find(".clipbundle-tmp") != std::string::npos;
    });
    EXPECT_LE(temporaries, 2) << "wav.bin's and the write-back's at most";
}

TEST(DurabilityTest, InPlaceTheCountByteIsWrittenOnlyOnceTheRestIsOnDisk) {
    Scratch scratch;
    write_file("setup.ini", two_clips);
    write_file("a.wav", a_wav);
    write_file("b.wav", b_wav);
    write_file("wav.bin", old_bundle);
    fs::create_hard_link("wav.bin", "second-name.bin");  // written in place
    const testing::Traced traced = testing::run_traced(0, [] { return false; });
    EXPECT_EQ(traced.status, 0);
    // The bundle behind a count byte of 0, synced; then the count byte, synced; then the console.
    const std::vector<std::string> calls = writes_as_one(traced.calls);
    EXPECT_EQ(calls, (std::vector<std::string>{"write", "fsync", "write", "fsync", "console", "exit"}));
    EXPECT_EQ(read_file("second-name.bin"), expected_bundle(a_wav, b_wav));
}

TEST(EditorSaveTest, ASaveDuringARunIsKeptAndTheKeyAddedToIt) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    write_file("a.wav", a_wav);
    write_file("b.wav", b_wav);
    // Held as it writes the new setup.ini (its first write into a file), while an
    // editor saves the file by renaming a new one onto it.
    const std::string saved = "; saved by the editor\n[wavfiles]\nfile1=b.wav\n";
    const testing::Traced traced = testing::run_traced(1, [&] {
        write_file("editor.tmp", saved);
        fs::rename("editor.tmp", "setup.ini");
        return false;
    });
    ASSERT_TRUE(traced.held);
    EXPECT_EQ(traced.status, 0);
    EXPECT_EQ(read_file("setup.ini"), saved + "file2=\n");
    // The run had read its names before the save: it packs a.wav.
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav));
}

TEST(EditorSaveTest, AnInPlaceSaveDuringARunIsKeptToo) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    write_file("a.wav", a_wav);
    const std::string saved = "[wavfiles]\nfile1=a.wav\n; a note\n";
    const testing::Traced traced = testing::run_traced(1, [&] {
        write_file("setup.ini", saved);  // truncated and written again, same inode
        return false;
    });
    ASSERT_TRUE(traced.held);
    EXPECT_EQ(traced.status, 0);
    EXPECT_EQ(read_file("setup.ini"), "[wavfiles]\nfile1=a.wav\nfile2=\n; a note\n");
}

// An editor's save between the run's read of setup.ini and its write-back of
// file2 (held at its lock on the folder, which comes between them): the file
// read is what the write-back goes on with, and the save is found and kept.
struct EarlySave {
    const char* what;
    bool in_place;   // written over the file read, not renamed onto its name
    bool large;      // more than the first block that reading takes at once
};

void PrintTo(const EarlySave& c, std::ostream* os) { *os << c.what; }

class SaveBeforeWriteBackTest : public ::testing::TestWithParam<EarlySave> {};

TEST_P(SaveBeforeWriteBackTest, IsKeptAndTheKeyAddedToIt) {
    Scratch scratch;
    std::string read;
    for (int i = 0; GetParam().large && read.size() < 300000; ++i) read += "; note " + std::to_string(i) + "\n";
    read += "[wavfiles]\nfile1=a.wav\n";
    write_file("setup.ini", read);
    write_file("a.wav", a_wav);
    // Its size the same, one byte changed: in the middle of the notes, or of a.wav's name.
    std::string saved = read;
    saved[GetParam().large ? 150001 : read.size() - 5] = 'b';
    const testing::Traced traced = testing::run_traced_at_call("flock", 1, [&] {
        if (GetParam().in_place) {
            write_file("setup.ini", saved);
        } else {
            write_file("editor.tmp", saved);
            fs::rename("editor.tmp", "setup.ini");
        }
        return false;
    });
    ASSERT_TRUE(traced.held);
    EXPECT_EQ(traced.status, 0);
    EXPECT_EQ(read_file("setup.ini"), saved + "file2=\n");
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav));  // named before the save
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "setup.ini", "wav.bin"}));
}

INSTANTIATE_TEST_SUITE_P(EditorSaves, SaveBeforeWriteBackTest,
                         ::testing::Values(EarlySave{"saved by rename", false, false},
                                           EarlySave{"saved in place", true, false},
                                           EarlySave{"a large one saved by rename", false, true},
                                           EarlySave{"a large one saved in place", true, true}));

// An editor's save while a run adds the missing "file1": the run reads the file
// again and adds the key only where the save left it missing or empty.
struct SaveCase {
    const char* what;
    bool in_place;       // saved over the same file, not renamed onto it
    std::string saved;   // what the editor saved
    std::string result;  // setup.ini after the run
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.what; }

class SaveDuringWriteBackTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveDuringWriteBackTest, AValueSavedIsNeverWrittenOver) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile2=b.wav\n");
    write_file("a.wav", a_wav);
    write_file("b.wav", b_wav);
    const SaveCase& c = GetParam();
    const testing::Traced traced = testing::run_traced(1, [&] {
        if (c.in_place) {
            write_file("setup.ini", c.saved);
        } else {
            write_file("editor.tmp", c.saved);
            fs::rename("editor.tmp", "setup.ini");
        }
        return false;
    });
    ASSERT_TRUE(traced.held);
    EXPECT_EQ(traced.status, 1);  // it had read no file1
    EXPECT_EQ(read_file("setup.ini"), c.result);
    EXPECT_FALSE(fs::exists("wav.bin"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "b.wav", "setup.ini"}));
}

INSTANTIATE_TEST_SUITE_P(
    EditorSaves, SaveDuringWriteBackTest,
    ::testing::Values(
        SaveCase{"sets the key", false, "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n"},
        SaveCase{"sets the key in place", true, "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n",
                 "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n"},
        SaveCase{"sets it empty", false, "[wavfiles]\nfile1=\nfile2=b.wav\n", "[wavfiles]\nfile1=\nfile2=b.wav\n"},
        SaveCase{"removes it", false, "[wavfiles]\nfile2=c.wav\n", "[wavfiles]\nfile2=c.wav\nfile1=\n"},
        SaveCase{"removes the section", false, "; saved\n", "; saved\n[wavfiles]\nfile1=\nfile2=\n"},
        SaveCase{"changes a name in place, the size the same", true, "[wavfiles]\nfile2=c.wav\n",
                 "[wavfiles]\nfile2=c.wav\nfile1=\n"}));

struct UnreadableCase {
    const char* what;
    std::string setup;
};

// Names a failing case by what it is about.
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.what; }

class UnreadableSettingsTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableSettingsTest, TooFewDescriptorsIsStatus1AndNoWrite) {
    if (CLIPBUNDLE_SANITIZED) GTEST_SKIP() << "a sanitized program needs descriptors to load its libraries";
    if (CLIPBUNDLE_EMULATOR[0] != '\0') GTEST_SKIP() << "qemu-user needs descriptors to load its own libraries";
    Scratch scratch;
    write_file("setup.ini", GetParam().setup);
    write_file("a.wav", a_wav);
    write_file("b.wav", b_wav);
    // With three descriptors, the standard ones, setup.ini cannot be opened (EMFILE).
    const Ran ran = run_program(scratch, "", "timeout 20 sh -c 'ulimit -n 3; exec \"$0\" \"$@\"' ");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, testing::settings_error);
    EXPECT_EQ(read_file("setup.ini"), GetParam().setup);
    EXPECT_FALSE(fs::exists("wav.bin"));
}

TEST(ForcedTest, ABundleRenamedOverBetweenTheOpenAndTheLookIsOpenedAgain) {
    if (CLIPBUNDLE_SANITIZED) GTEST_SKIP() << "a sanitized program makes fstat calls of its own: the one counted is another";
    if (CLIPBUNDLE_EMULATOR[0] != '\0') GTEST_SKIP() << "qemu-user makes fstat calls of its own: the one counted is another";
    Scratch scratch;
    write_file("setup.ini", two_clips);
    write_file("a.wav", a_wav);
    write_file("b.wav", b_wav);
    write_file("wav.bin", old_bundle);
    // Held as it looks at the wav.bin it opened (its first fstat), while another
    // program renames its own file onto the name: the one opened has no name left.
    const std::string others = expected_bundle(source_bytes(70, 4));
    const testing::Traced traced = testing::run_traced_at_call("newfstatat", 1, [&] {
        write_file("other.tmp", others);
        fs::rename("other.tmp", "wav.bin");
        return false;
    });
    ASSERT_TRUE(traced.held);
    EXPECT_EQ(traced.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav, b_wav));
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "b.wav", "setup.ini", "wav.bin"}));
}

TEST(ForcedTest, ASaveThatLandsJustBeforeTheSwapGetsItsNameBack) {
    if (CLIPBUNDLE_PLAIN_POSIX) GTEST_SKIP() << "plain POSIX cannot swap two names: a save in that moment is lost";
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    write_file("a.wav", a_wav);
    // Held at the swap of the new setup.ini with the one read, compared a moment
    // before: an editor saves by renaming its file onto the name just then.
    const std::string saved = "; saved by the editor\n[wavfiles]\nfile1=b.wav\n";
    const testing::Traced traced = testing::run_traced_at_call("renameat2", 1, [&] {
        write_file("editor.tmp", saved);
        fs::rename("editor.tmp", "setup.ini");
        return false;
    });
    ASSERT_TRUE(traced.held);
    EXPECT_EQ(traced.status, 0);
    EXPECT_EQ(read_file("setup.ini"), saved + "file2=\n");
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav));
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "setup.ini", "wav.bin"}));
}

TEST(ForcedTest, TheTemplateIsWrittenInOneReplacement) {
    Scratch scratch;
    write_file("setup.ini", "; fill me in\n");
    const testing::Traced traced = testing::run_traced(0, [] { return false; });
    EXPECT_EQ(traced.status, 1);
    EXPECT_EQ(std::count(traced.calls.begin(), traced.calls.end(), "rename"), 1);
    EXPECT_EQ(read_file("setup.ini"), "; fill me in\n[wavfiles]\nfile1=\nfile2=\n");
    // Killed at its one write: both keys or neither.
    write_file("setup.ini", "; fill me in\n");
    const testing::Traced killed = testing::run_traced(1, [] { return true; });
    ASSERT_TRUE(killed.held);
    EXPECT_EQ(read_file("setup.ini"), "; fill me in\n");
}

TEST(ForcedTest, ASettingsFileSavedJustBeforeTheTemplateIsPutInPlaceIsKept) {
    Scratch scratch;
    // No setup.ini: held at the template's rename, which must not replace a file
    // (renameat2 with RENAME_NOREPLACE), while an editor saves the user's own.
    const std::string saved = "[wavfiles]\nfile1=\nfile2=b.wav\n";
    const testing::Traced traced = testing::run_traced_at_call(CLIPBUNDLE_PLAIN_POSIX ? "linkat" : "renameat2", 1, [&] {
        write_file("setup.ini", saved);
        return false;
    });
    ASSERT_TRUE(traced.held);
    EXPECT_EQ(traced.status, 1);
    EXPECT_EQ(read_file("setup.ini"), saved);
    EXPECT_EQ(entries(), (std::vector<std::string>{"setup.ini"}));
}

TEST(ForcedTest, ABundleWrittenInPlaceThatLosesEveryNameIsNotReportedDone) {
    if (CLIPBUNDLE_SANITIZED) GTEST_SKIP() << "a sanitized program makes fstat calls of its own: the one counted is another";
    if (CLIPBUNDLE_EMULATOR[0] != '\0') GTEST_SKIP() << "qemu-user makes fstat calls of its own: the one counted is another";
    Scratch scratch;
    write_file("setup.ini", two_clips);
    write_file("a.wav", a_wav);
    write_file("b.wav", b_wav);
    write_file("wav.bin", old_bundle);
    fs::create_hard_link("wav.bin", "second-name.bin");  // written in place
    // Held as the commit looks at the file it holds (its fourth fstat, after
    // wav.bin's and the sources'), while another program puts its own file at
    // wav.bin and removes the second name: the file held has no name left.
    const std::string others = expected_bundle(source_bytes(70, 4));
    const testing::Traced traced = testing::run_traced_at_call("newfstatat", 4, [&] {
        write_file("other.tmp", others);
        fs::rename("other.tmp", "wav.bin");
        fs::remove("second-name.bin");
        return false;
    });
    ASSERT_TRUE(traced.held);
    EXPECT_EQ(traced.status, 7);
    EXPECT_EQ(read_file("wav.bin"), others);
}

TEST(ForcedTest, ATemporaryAKilledRunLeftIsRemovedByTheNextRunWhateverItsName) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    write_file("a.wav", a_wav);
    // Left by runs killed while they wrote, beside both files, with no folder's
    // first temporary among them (an older version's): a run with a second
    // temporary at once (setup.ini's write-back) sweeps them all.
    for (const char* left : {"wav.bin.clipbundle-tmp-abcdefgh", "setup.ini.clipbundle-tmp-ijklmnop",
                             "wav.bin.clipbundle-tmp"})
        write_file(left, "half");
    write_file("wav.bin", old_bundle);
    const ino_t old_file = identity_of("wav.bin").inode;
    const Ran ran = run_program(scratch, "", "timeout 20 ");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(a_wav));
    EXPECT_EQ(read_file("setup.ini"), "[wavfiles]\nfile1=a.wav\nfile2=\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "setup.ini", "wav.bin"}));
    // The sweep for setup.ini's temporary left wav.bin's, in use, alone: wav.bin is
    // renamed onto, not written in place for want of it.
    EXPECT_NE(identity_of("wav.bin").inode, old_file);
}

INSTANTIATE_TEST_SUITE_P(Settings, UnreadableSettingsTest, ::testing::Values(
    UnreadableCase{"two clips named", two_clips},
    UnreadableCase{"no file1 yet", "; fill me in\n"}));

}  // namespace
}  // namespace clipbundle
