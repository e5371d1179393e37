#include "platform/platform.h"
#include "platform/posix_calls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clipbundle::platform {
namespace {

using posix::open_at;

// fd, moved above the standard descriptors when a closed one took its place:
// the first file the program opens tells whether 0 to 2 are open, at no cost.
// Every closed one then gets the null device, so no later file lands there.
int above_standard(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    (void)close(fd);
    // open takes the lowest free descriptor: fd first, then any other closed one.
    for (int null = 0; null >= 0 && null <= 2;) {
        null = open("/dev/null", O_RDWR | O_NOCTTY);
        if (null > 2) (void)close(null);
    }
    errno = saved;
    return moved;
}

}  // namespace

int posix::open_at(int folder, const char* path, int flags, mode_t mode) {
    return above_standard(openat(folder, path, flags | O_CLOEXEC | O_NOCTTY, mode));
}

namespace {

// True when all of bytes went to fd from its offset on.
bool write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// True when all of bytes went to fd at offset.
bool write_fully_at(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

// The folder that holds path, and the name it has there.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
std::string name_in_folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a chain of symlinks starting at path ends; path itself when it is no link.
std::string follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || length == static_cast<ssize_t>(sizeof target)) return path;
        std::string next(target, static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next.insert(0, path, 0, slash + 1);
        path = next;
    }
    return path;
}

// Suffix of every temporary made beside a file; the fixed one is tried first,
// so that a temporary a killed run left there is found by the next run at no cost.
constexpr char temporary_suffix[] = ".clipbundle-tmp";

// Eight letters no other user can guess: from the system's random bits for this
// process, mixed with a count so that each call gives new ones.
std::string unguessable_letters() {
    static std::uint64_t count = 0;
    std::uint64_t seed = (posix::unguessable_seed() ^ ++count) * 0x100000001B3ull;
    seed ^= reinterpret_cast<std::uintptr_t>(&count);
    seed = (seed ^ (seed >> 31)) * 0xBF58476D1CE4E5B9ull;
    seed ^= seed >> 29;
    std::string letters(8, 'a');
    for (char& c : letters) {
        c = "abcdefghijklmnopqrstuvwxyz234567"[seed & 31];
        seed >>= 5;
    }
    return letters;
}

// True when name in folder is a temporary of ours that no live run holds (a run
// holds the one it made until it is renamed), and so was left by a run that was
// killed.
bool left_behind(int folder, const char* name, File& opened) {
    opened = File(open_at(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
    if (!opened) return false;
    struct stat status {};
    return fstat(static_cast<int>(opened.native()), &status) == 0 && S_ISREG(status.st_mode) &&
           posix::unheld(static_cast<int>(opened.native()));
}

// Removes name from folder when it is a temporary that a killed run left.
bool remove_if_left_behind(int folder, const char* name) {
    File opened;
    return left_behind(folder, name, opened) && unlinkat(folder, name, 0) == 0;
}

// Removes every temporary beside the file named base in folder that killed runs
// left: exactly the names this code gives them, and only those no run holds.
void sweep_left_behind(int folder, const std::string& base) {
    const int listing = open_at(folder, ".", O_RDONLY | O_DIRECTORY);
    DIR* entries = listing < 0 ? nullptr : fdopendir(listing);
    if (entries == nullptr) {
        if (listing >= 0) (void)close(listing);
        return;
    }
    const std::string prefix = base + temporary_suffix;
    while (const dirent* entry = readdir(entries)) {
        const std::string_view name(entry->d_name);
        const bool ours = name == prefix || (name.size() == prefix.size() + 9 && name.substr(0, prefix.size()) == prefix &&
                                             name[prefix.size()] == '-');
        if (ours) (void)remove_if_left_behind(folder, entry->d_name);
    }
    (void)closedir(entries);
}

// True when name in folder is the file open at fd (a symlink there not followed).
bool name_is(int folder, const std::string& name, int fd) {
    struct stat named {};
    struct stat open_one {};
    return fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &open_one) == 0 &&
           named.st_dev == open_one.st_dev && named.st_ino == open_one.st_ino;
}

// Gives the temporary at fd exactly what makes the file open at target the file it
// is to its users: owner and group, extended attributes (ACLs among them) and
// inode flags, no more and no fewer, then mode with its set-id bits. Taken once
// all is written, as a write may clear set-id bits and file capabilities. False
// when one of them cannot be given, or the file has another name: then only
// writing in place keeps it.
bool take_identity(int fd, int target) {
    struct stat status {};
    struct stat has {};
    // No name at all: another run has put its file there meanwhile; the one it
    // replaced still tells what the file was to its users.
    if (fstat(target, &status) != 0 || status.st_nlink > 1 || fstat(fd, &has) != 0) return false;
    const bool owner_differs = has.st_uid != status.st_uid || has.st_gid != status.st_gid;
    if (owner_differs && fchown(fd, status.st_uid, status.st_gid) != 0) return false;
    if (!posix::mirror_extras(target, fd)) return false;
    // Last: a change of owner clears the set-id bits, and an ACL set above moves the group bits.
    return fchmod(fd, status.st_mode & 07777) == 0;
}

// Finds the temporary for the file named base in folder a name, in name, and
// takes it with take(name), which fails with EEXIST when the name is in use: the
// fixed name, freed first when a killed run left it there, or, while a live run
// holds it, an unguessable one. False when no name can be taken.
template <typename Take>
bool claim_name(int folder, const std::string& base, std::string& name, Take take) {
    name = base + temporary_suffix;
    if (take(name)) return true;
    if (errno == EEXIST) {
        const std::string fixed = name;
        if (remove_if_left_behind(folder, fixed.c_str()) && take(name)) {
            sweep_left_behind(folder, base);  // a run was killed: it may have left others
            return true;
        }
        for (int attempt = 0; attempt < 10; ++attempt) {
            name = fixed + "-" + unguessable_letters();
            if (take(name)) {
                sweep_left_behind(folder, base);  // ours is held, so it stays
                return true;
            }
            if (errno != EEXIST) break;
        }
    }
    name.clear();
    return false;
}

// A named temporary in folder for the file named base, its name in name, open
// for reading and writing with mode and held by this run (a sweep leaves it be);
// -1 when none can be made.
int make_named(int folder, const std::string& base, mode_t mode, std::string& name) {
    int fd = -1;
    const auto create = [&](const std::string& at) {
        fd = open_at(folder, at.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd < 0) return false;
        // Made, then held: a run sweeping in between may have taken the name for a
        // killed run's and made its own there, so the name must still be this file.
        if (posix::hold_temporary(fd) && name_is(folder, at, fd)) return true;
        (void)close(fd);
        fd = -1;
        errno = EEXIST;
        return false;
    };
    return claim_name(folder, base, name, create) ? fd : -1;
}

// Gives the unnamed temporary fd a name beside base in folder, in name; false
// when no link can be made.
bool name_unnamed(int fd, int folder, const std::string& base, std::string& name) {
    return claim_name(folder, base, name,
                      [&](const std::string& at) { return posix::link_unnamed(fd, folder, at.c_str()); });
}

// A temporary in folder for the file named base, open for reading and writing
// with mode: unnamed (nothing is left of it when the run is killed) where it can
// be named at the end, else named, in name, and held. -1 when the folder takes
// no new file.
int make_temporary(int folder, const std::string& base, mode_t mode, std::string& name) {
    name.clear();
    const int unnamed = posix::make_unnamed(folder, mode);
    if (unnamed >= 0 && posix::can_link_unnamed(unnamed)) return unnamed;
    if (unnamed >= 0) {
        (void)close(unnamed);  // no /proc to link it through: a named one instead
    } else if (!posix::no_unnamed_files()) {
        return -1;
    }
    return make_named(folder, base, mode, name);
}

// Copies count bytes from offset of in to out (at its position), in the kernel
// where the file systems allow it: the bytes copied, -1 when writing failed.
std::int64_t copy_bytes(int in, std::uint64_t offset, int out, std::uint64_t count) {
    auto at = static_cast<off_t>(offset);
    std::uint64_t copied = 0;
    bool kernel_copy = true;  // until the system or the file systems refuse it
    while (copied < count) {
        const std::size_t want = static_cast<std::size_t>(count - copied < (1u << 30) ? count - copied : (1u << 30));
        ssize_t moved = -1;
        if (kernel_copy) {
            moved = posix::copy_in_kernel(in, &at, out, want);
            if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                              errno == EBADF || errno == EPERM)) {
                kernel_copy = false;
                continue;
            }
            if (moved < 0 && errno == EINTR) continue;
            if (moved < 0) return errno == EIO ? static_cast<std::int64_t>(copied) : -1;
        } else {
            char block[16384];
            const ssize_t got = pread(in, block, want < sizeof block ? want : sizeof block, at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return static_cast<std::int64_t>(copied);
            if (!write_fully(out, std::string_view(block, static_cast<std::size_t>(got)))) return -1;
            at += got;
            moved = got;
        }
        if (moved == 0) break;  // the source ended early
        copied += static_cast<std::uint64_t>(moved);
    }
    return static_cast<std::int64_t>(copied);
}

// Reads count bytes of fd from offset on and appends them to out; false when it
// ends early or fails.
bool append_from(int fd, std::uint64_t offset, std::uint64_t count, std::string& out) {
    const std::size_t had = out.size();
    out.resize(had + count);
    std::uint64_t got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, &out[had + got], count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    out.resize(had + got);
    return got == count;
}

// True when the file at path holds exactly what expected says, or is absent as
// expected.
bool holds(const std::string& path, const Expected& expected) {
    const File file(open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK));
    if (!file) return expected.absent && errno == ENOENT;
    struct stat status {};
    const int fd = static_cast<int>(file.native());
    if (expected.absent || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) != expected.bytes.size())
        return false;
    // Compared in blocks of up to 6 MiB: a few reads for a large file, little memory.
    const std::size_t size = std::min<std::size_t>(expected.bytes.size(), std::size_t{6} << 20);
    const std::unique_ptr<char[]> block(new char[size + 1]);
    for (std::size_t at = 0; at < expected.bytes.size();) {
        const ssize_t n = pread(fd, block.get(), std::min(size, expected.bytes.size() - at), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || expected.bytes.compare(at, static_cast<std::size_t>(n), block.get(), static_cast<std::size_t>(n)) != 0)
            return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Reserves what the file at fd, now of size bytes, needs to hold bytes: the new
// blocks are claimed before any old byte changes, so a full disk or a size limit
// fails here. Where blocks cannot be claimed without writing, the part past the
// old end is written in their place, after a first byte of 0 when the file is to
// be marked (an empty file too, whose tail starts at that byte): a run killed
// then leaves a marked file, never a header on bytes that are not there. False,
// with the file cut back to its old size, when that fails.
bool reserve(int fd, off_t size, std::string_view bytes, bool mark) {
    const auto length = static_cast<off_t>(bytes.size());
    if (length <= size) return true;
    if (posix::claim_blocks(fd, size, length - size) == 0) return true;
    if (errno != EOPNOTSUPP) return false;
    const off_t from = mark ? std::max<off_t>(size, 1) : size;
    if ((!mark || write_fully_at(fd, std::string_view("\0", 1), 0)) &&
        write_fully_at(fd, bytes.substr(static_cast<std::size_t>(from)), from))
        return true;
    (void)ftruncate(fd, size);
    return false;
}

// Writes bytes over the regular file at fd, reserved first; with first_byte_last
// the first byte is 0 until the rest is synced.
bool overwrite(int fd, std::string_view bytes, bool first_byte_last) {
    struct stat status {};
    const bool mark = first_byte_last && !bytes.empty();
    // A file that lost its last name (another run renamed its own onto it) would
    // take the bytes where no one finds them.
    if (fstat(fd, &status) != 0 || status.st_nlink == 0 || !reserve(fd, status.st_size, bytes, mark)) return false;
    if (mark && !write_fully_at(fd, std::string_view("\0", 1), 0)) return false;
    const std::size_t from = mark ? 1 : 0;
    if (!write_fully_at(fd, bytes.substr(std::min(from, bytes.size())), static_cast<off_t>(from))) return false;
    if (status.st_size != static_cast<off_t>(bytes.size()) && ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        return false;
    if (mark && (fsync(fd) != 0 || !write_fully_at(fd, bytes.substr(0, 1), 0))) return false;
    return fsync(fd) == 0;
}

}  // namespace

std::string local_path(const char* file_name) { return std::string("./") + file_name; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (native_ != none) (void)close(static_cast<int>(native_));
        native_ = other.release();
    }
    return *this;
}

File::~File() {
    if (native_ != none) (void)close(static_cast<int>(native_));  // read, or given up: nothing to lose
}

Output standard_output() { return {1}; }
Output standard_error() { return {2}; }

bool write_all(Output out, std::string_view bytes) { return write_fully(static_cast<int>(out.native), bytes); }

std::string failure_reason() { return std::strerror(errno); }

File open_source(const std::string& path, std::int64_t& size, Opened* opened, std::string* reason) {
    File file(open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK));
    struct stat status {};
    const bool missing = !file && errno == ENOENT;
    if (!file && reason != nullptr) *reason = failure_reason();
    if (file && fstat(static_cast<int>(file.native()), &status) != 0) {
        if (reason != nullptr) *reason = failure_reason();
        file = File();
    } else if (file && !S_ISREG(status.st_mode)) {
        if (reason != nullptr) *reason = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        file = File();
    }
    if (opened != nullptr) *opened = file ? Opened::ok : missing ? Opened::missing : Opened::failed;
    if (file) size = static_cast<std::int64_t>(status.st_size);
    return file;
}

Opened read_whole(const std::string& path, std::string& text, File* keep) {
    File here;
    File& opened = keep != nullptr ? *keep : here;
    opened = File(open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK));
    if (!opened) return errno == ENOENT ? Opened::missing : Opened::failed;
    const int fd = static_cast<int>(opened.native());
    // A first block on the stack holds any settings file of a usual size; a read
    // that falls short of it is the end of a regular file.
    char first[65536];
    ssize_t got = read(fd, first, sizeof first);
    if (got < 0) return Opened::failed;
    if (got < static_cast<ssize_t>(sizeof first)) {
        text.assign(first, static_cast<std::size_t>(got));
        return Opened::ok;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return Opened::failed;  // /dev/zero never ends
    // The rest goes into the string itself, sized from the file's length and made
    // larger only when the file grows under the read. The room to spare past the
    // end is asked for too, so a read that falls short of it is the end, and a
    // key added to the text later fits without a second copy of it.
    constexpr std::size_t room = sizeof first;
    std::size_t held = sizeof first;
    text.clear();
    text.resize(std::max(static_cast<std::size_t>(status.st_size), held) + room);
    std::memcpy(&text[0], first, held);
    for (;;) {
        if (held == text.size()) text.resize(held + room);
        const std::size_t want = std::min(text.size() - held, std::size_t{1} << 30);  // what one read gives whole
        got = read(fd, &text[held], want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Opened::failed;
        held += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < want) break;
    }
    text.resize(held);
    return Opened::ok;
}

std::int64_t read_at(const File& file, std::uint64_t offset, void* bytes, std::size_t count) {
    for (;;) {
        const ssize_t n = pread(static_cast<int>(file.native()), bytes, count, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
}

File standard_input_copy(std::uint64_t most, std::int64_t& size, std::string& reason) {
    // In the temporary folder, under a name no one can guess, unlinked at once.
    const char* folder = std::getenv("TMPDIR");
    const std::string base = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/clipbundle-input-";
    File copy;
    for (int attempt = 0; attempt < 10 && !copy; ++attempt) {
        const std::string name = base + unguessable_letters();
        copy = File(open_at(AT_FDCWD, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
        if (copy && unlinkat(AT_FDCWD, name.c_str(), 0) != 0) {
            const int saved = errno;
            copy = File();
            errno = saved;
        }
        if (!copy && errno != EEXIST) break;
    }
    if (!copy) {
        reason = "no temporary file to hold it: " + failure_reason();
        return File();
    }
    char block[16384];
    std::uint64_t held = 0;
    while (held < most) {
        const std::size_t want = most - held < sizeof block ? static_cast<std::size_t>(most - held) : sizeof block;
        const ssize_t got = read(STDIN_FILENO, block, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = failure_reason();
            return File();
        }
        if (got == 0) break;
        if (!write_fully_at(static_cast<int>(copy.native()), std::string_view(block, static_cast<std::size_t>(got)),
                            static_cast<off_t>(held))) {
            reason = "cannot be held in a temporary file: " + failure_reason();
            return File();
        }
        held += static_cast<std::uint64_t>(got);
    }
    size = static_cast<std::int64_t>(held);
    return copy;
}

File duplicate(const File& file) { return File(fcntl(static_cast<int>(file.native()), F_DUPFD_CLOEXEC, 3)); }

bool same_file(const File& file, const std::string& path) {
    struct stat open_one {};
    struct stat named {};
    return fstat(static_cast<int>(file.native()), &open_one) == 0 && lstat(path.c_str(), &named) == 0 &&
           open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino;
}

Replacement::~Replacement() { abort(); }

bool Replacement::begin(const std::string& path, const ReplaceOptions& options) {
    abort();
    options_ = options;
    failed_ = false;
    held_.clear();
    target_ = path;
    const int flags = O_WRONLY | O_NONBLOCK | O_NOFOLLOW | (options.create ? O_CREAT : 0);
    int fd = open_at(AT_FDCWD, target_.c_str(), flags, 0666);
    bool replace_link = false;  // the name holds a symlink that is replaced itself
    if (fd < 0 && errno == ELOOP) {
        if (options.follow_links) {
            target_ = follow_links(path);
            fd = open_at(AT_FDCWD, target_.c_str(), flags, 0666);
        } else {
            replace_link = true;
        }
    }
    if (fd < 0 && !replace_link && (options.create || errno != ENOENT)) return false;
    target_file_ = File(fd);
    folder_ = File(open_at(AT_FDCWD, folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY));
    struct stat status {};
    if (target_file_ && fstat(fd, &status) != 0) return false;
    if (target_file_ && !S_ISREG(status.st_mode)) {
        // A FIFO or a device takes the bytes as they come: written in one pass.
        const int mode = fcntl(fd, F_GETFL);
        if (!options.allow_devices || mode < 0 || fcntl(fd, F_SETFL, mode & ~O_NONBLOCK) != 0) return false;
        mode_ = Mode::stream;
        return true;
    }
    // A second name stays shared only if the file stays; anything else that makes
    // it the same file to its users is given to the temporary at commit.
    const bool linked = target_file_ && status.st_nlink != 1;
    if (!linked && folder_) {
        const mode_t new_mode = target_file_ ? status.st_mode & 0777 : 0666;
        temporary_file_ = File(make_temporary(static_cast<int>(folder_.native()), name_in_folder(target_), new_mode, temporary_));
        if (temporary_file_) {
            mode_ = Mode::rename;
            return true;
        }
    }
    return target_file_ && enter_in_place();
}

bool Replacement::enter_in_place() {
    // One run at a time writes a file in place: the lock is held to the end.
    while (flock(static_cast<int>(target_file_.native()), LOCK_EX) != 0)
        if (errno != EINTR) return false;
    mode_ = Mode::in_place;
    return true;
}

bool Replacement::write(std::string_view bytes) {
    if (mode_ == Mode::rename) {
        failed_ = failed_ || !write_fully(static_cast<int>(temporary_file_.native()), bytes);
    } else {
        held_.append(bytes);
    }
    return !failed_;
}

std::int64_t Replacement::copy(const File& source, std::uint64_t offset, std::uint64_t count) {
    const int in = static_cast<int>(source.native());
    if (mode_ == Mode::rename) {
        const std::int64_t copied = copy_bytes(in, offset, static_cast<int>(temporary_file_.native()), count);
        failed_ = failed_ || copied < 0;
        return copied;
    }
    // Read before the target changes, so a source that is the target gives its old bytes.
    const std::size_t had = held_.size();
    (void)append_from(in, offset, count, held_);
    return static_cast<std::int64_t>(held_.size() - had);
}

Replacement::Result Replacement::commit(const Expected* expected) {
    if (mode_ == Mode::idle || failed_) return Result::failed;
    const Result result = mode_ == Mode::rename ? commit_by_rename(expected) : commit_in_place(expected);
    if (result == Result::done) mode_ = Mode::idle;
    return result;
}

Replacement::Result Replacement::commit_by_rename(const Expected* expected) {
    const int fd = static_cast<int>(temporary_file_.native());
    const int folder = static_cast<int>(folder_.native());
    const std::string base = name_in_folder(target_);
    if (target_file_ && !take_identity(fd, static_cast<int>(target_file_.native()))) return commit_in_place_instead(expected);
    // The data reach the disk before the name does, and the name before success is told.
    if (fsync(fd) != 0) return Result::failed;
    if (expected != nullptr && !holds(target_, *expected)) return Result::changed;
    if (temporary_.empty() && !name_unnamed(fd, folder, base, temporary_)) return commit_in_place_instead(expected);
    // Held since it was made, the name is still this file unless something else
    // than a run of ours removed it; then it is not renamed, whatever it now is.
    if (!name_is(folder, temporary_, fd)) temporary_.clear();
    if (temporary_.empty() || renameat(folder, temporary_.c_str(), folder, base.c_str()) != 0)
        return commit_in_place_instead(expected);
    temporary_.clear();
    (void)fsync(folder);  // some file systems cannot sync a folder; the data are synced
    return Result::done;
}

Replacement::Result Replacement::commit_in_place_instead(const Expected* expected) {
    // A second name, an owner or attribute that cannot be given, a mount point or a
    // sticky folder refusing the rename: the contents are written in place instead.
    const int fd = static_cast<int>(temporary_file_.native());
    drop_temporary();
    held_.clear();
    const auto size = static_cast<std::uint64_t>(lseek(fd, 0, SEEK_END));
    if (!target_file_ || !append_from(fd, 0, size, held_) || !enter_in_place()) return Result::failed;
    temporary_file_ = File();
    return commit_in_place(expected);
}

Replacement::Result Replacement::commit_in_place(const Expected* expected) {
    const int fd = static_cast<int>(target_file_.native());
    if (expected != nullptr && !holds(target_, *expected)) return Result::changed;
    if (mode_ == Mode::stream) return write_fully(fd, held_) ? Result::done : Result::failed;
    return overwrite(fd, held_, options_.first_byte_last) ? Result::done : Result::failed;
}

void Replacement::drop_temporary() {
    // Removed by name only while the name is still this run's temporary.
    if (!temporary_.empty() && folder_ && temporary_file_ &&
        name_is(static_cast<int>(folder_.native()), temporary_, static_cast<int>(temporary_file_.native())))
        (void)unlinkat(static_cast<int>(folder_.native()), temporary_.c_str(), 0);
    temporary_.clear();
}

void Replacement::abort(bool empty_target) {
    drop_temporary();
    temporary_file_ = File();
    if (empty_target && target_file_ && mode_ != Mode::stream) (void)ftruncate(static_cast<int>(target_file_.native()), 0);
    target_file_ = File();
    folder_ = File();
    held_.clear();
    mode_ = Mode::idle;
}

void Replacement::release() {
    (void)target_file_.release();
    (void)folder_.release();
    (void)temporary_file_.release();
}

bool utf8_terminal(std::FILE* stream) {
    if (isatty(fileno(stream)) == 0) return false;
    // The locale that the terminal's user chose, by the usual order of precedence.
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = std::getenv(name);
        if (locale != nullptr && *locale != '\0') break;
    }
    if (locale == nullptr) return false;
    const std::string_view chosen(locale);
    return chosen.find("UTF-8") != std::string_view::npos || chosen.find("utf8") != std::string_view::npos ||
           chosen.find("utf-8") != std::string_view::npos || chosen.find("UTF8") != std::string_view::npos;
}

void prepare_process() {
    // Blocked, not handled: a write to a pipe without a reader or past a file-size
    // limit then fails with EPIPE or EFBIG, and so does nothing else.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGPIPE);
    sigaddset(&blocked, SIGXFSZ);
    posix::add_own_signals(blocked);
    (void)sigprocmask(SIG_BLOCK, &blocked, nullptr);
}

}  // namespace clipbundle::platform
