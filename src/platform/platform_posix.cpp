#include "platform/platform.h"
#include "platform/native.h"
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

}  // namespace

std::string local_path(const char* file_name) {
    std::string path("./");
    return path.append(file_name);
}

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

Opened read_whole(const std::string& path, Text& text, File* keep) {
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
        text.assign(std::string_view(first, static_cast<std::size_t>(got)));
        return Opened::ok;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return Opened::failed;  // /dev/zero never ends
    // The rest goes into the text itself, its room sized from the file's length
    // and made larger only when the file grows under the read. The room to spare
    // past the end is asked for too, so a read that falls short of it is the end,
    // and a key added to the text later fits without a second copy of it.
    constexpr std::size_t room = sizeof first;
    text.clear();
    text.reserve(std::max(static_cast<std::size_t>(status.st_size), sizeof first) + room);
    text.append(std::string_view(first, sizeof first));
    for (;;) {
        if (text.size() == text.capacity()) text.reserve(text.size() + room);
        const std::size_t want = std::min(text.capacity() - text.size(), std::size_t{1} << 30);  // what one read gives whole
        got = read(fd, text.data() + text.size(), want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Opened::failed;
        text.filled(static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < want) break;
    }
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
        std::uint64_t bits = native::random_bits();
        std::string name = base;
        for (int i = 0; i < 8; ++i, bits >>= 5) name += "abcdefghijklmnopqrstuvwxyz234567"[bits & 31];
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

namespace native {
namespace {

int fd_of(const File& file) { return static_cast<int>(file.native()); }

Kind kind_of(const struct stat& status) {
    if (S_ISREG(status.st_mode)) return Kind::regular;
    if (S_ISLNK(status.st_mode)) return Kind::link;
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return Kind::device;
    return Kind::other;
}

void facts_from(const struct stat& status, Facts& facts) {
    facts.kind = kind_of(status);
    facts.id = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    facts.size = static_cast<std::uint64_t>(status.st_size);
    facts.names = static_cast<std::uint32_t>(status.st_nlink);
    facts.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
    facts.owner = static_cast<std::uint32_t>(status.st_uid);
    facts.group = static_cast<std::uint32_t>(status.st_gid);
}

}  // namespace

void split(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    const std::size_t cut = slash == std::string::npos ? 0 : slash + 1;
    folder.assign(path, 0, cut);
    name.assign(path, cut, std::string::npos);
}

bool open_place(const std::string& folder, Place& place) {
    place.path = folder;
    place.folder = File(open_at(AT_FDCWD, folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY));
    return static_cast<bool>(place.folder);
}

bool identify(Place& place) {
    struct stat status {};
    if (!place.identified && fstat(fd_of(place.folder), &status) == 0) {
        place.id = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
        place.identified = true;
    }
    return place.identified;
}

bool lock_place(Place& place, bool wait) {
    while (flock(fd_of(place.folder), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)
        if (errno != EINTR) return false;
    return true;
}

void unlock_place(Place& place) { place.folder = File(); }  // the lock goes with the descriptor

void each_name(const Place& place, const std::function<void(std::string_view)>& each) {
    posix::list_names(fd_of(place.folder), [&](const char* name) { each(name); });
}

bool remove(const Place& place, const std::string& name) { return unlinkat(fd_of(place.folder), name.c_str(), 0) == 0; }

File open_target(const Place& place, const std::string& name, bool create, bool read_too, Facts& facts) {
    const int flags = (read_too ? O_RDWR : O_WRONLY) | O_NONBLOCK | O_NOFOLLOW | (create ? O_CREAT : 0);
    File file(open_at(fd_of(place.folder), name.c_str(), flags, 0666));
    facts = Facts();
    if (!file) {
        struct stat status {};
        // O_NOFOLLOW refuses a symlink with ELOOP; a FIFO without a reader, with ENXIO.
        if (errno == ELOOP && fstatat(fd_of(place.folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode)) {
            facts.kind = Kind::link;
        } else if (errno != ENOENT || create) {
            facts.kind = Kind::other;
        }
        return File();
    }
    struct stat status {};
    if (fstat(fd_of(file), &status) != 0) {
        facts.kind = Kind::other;
        return File();
    }
    facts_from(status, facts);
    if (facts.kind == Kind::device) {
        // A FIFO or a device takes the bytes as they come: written in one pass.
        const int mode = fcntl(fd_of(file), F_GETFL);
        if (mode < 0 || fcntl(fd_of(file), F_SETFL, mode & ~O_NONBLOCK) != 0) facts.kind = Kind::other;
    }
    return file;
}

File adopt_target(const Place& place, const std::string& name, File& loaded, bool create, bool read_too, Facts& facts) {
    // The descriptor read from serves: nothing writes the target, and its lease,
    // attributes and flags are had through one opened for reading alone. A file
    // this user may not write (its mode, immutable) is refused as opening it to
    // write would be.
    struct stat status {};
    const int folder = fd_of(place.folder);
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
        faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0) {
        facts_from(status, facts);
        return std::move(loaded);
    }
    loaded = File();
    return open_target(place, name, create, read_too, facts);
}

std::string link_end(const Place& place, const std::string& name) {
    char target[PATH_MAX];
    const ssize_t length = readlinkat(fd_of(place.folder), name.c_str(), target, sizeof target);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof target)) return place.path + name;
    const std::string next(target, static_cast<std::size_t>(length));
    return next[0] == '/' ? next : place.path + next;
}

bool facts_of(const File& file, Facts& facts) {
    struct stat status {};
    if (fstat(fd_of(file), &status) != 0) return false;
    facts_from(status, facts);
    return true;
}

bool facts_at(const Place& place, const std::string& name, Facts& facts) {
    struct stat status {};
    if (fstatat(fd_of(place.folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    facts_from(status, facts);
    return true;
}

bool hold_unchanged(const Place&, const std::string&, File& target, File&, bool& watched) {
    // Without a lease (another program has it open, not the user's file, no leases
    // here) it is compared all the same, and only a save in that moment is missed.
    watched = posix::take_lease(fd_of(target));
    return true;
}
bool still_watched(const File& target) { return posix::lease_held(fd_of(target)); }
void let_go(const File& target) { posix::drop_lease(fd_of(target)); }

File make_temporary(const Place& place, const std::string& name, std::uint32_t mode, Made& made) {
    File file(open_at(fd_of(place.folder), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, static_cast<mode_t>(mode)));
    made = file ? Made::made : errno == EEXIST ? Made::name_taken : Made::no_new_file;
    return file;
}

std::uint64_t random_bits() {
    static std::uint64_t count = 0;
    std::uint64_t seed = (posix::unguessable_seed() ^ ++count) * 0x100000001B3ull;
    seed ^= reinterpret_cast<std::uintptr_t>(&count);
    seed = (seed ^ (seed >> 31)) * 0xBF58476D1CE4E5B9ull;
    return seed ^ (seed >> 29);
}

bool write_at(const File& file, std::string_view bytes, std::uint64_t offset) {
    return write_fully_at(fd_of(file), bytes, static_cast<off_t>(offset));
}

bool write_pieces_at(const File& file, const std::string_view* pieces, std::size_t count, std::uint64_t offset) {
    // All in one call; what a short write leaves goes on from where it stopped.
    constexpr std::size_t most = 16;
    std::size_t first = 0;  // the piece not yet all written, and how much of it is
    std::size_t done = 0;
    while (first < count) {
        iovec vec[most];
        int used = 0;
        for (std::size_t i = first; i < count && used < static_cast<int>(most); ++i) {
            const std::string_view piece = pieces[i].substr(i == first ? done : 0);
            if (!piece.empty()) vec[used++] = {const_cast<char*>(piece.data()), piece.size()};
        }
        if (used == 0) return true;
        const ssize_t written = posix::write_pieces(fd_of(file), vec, used, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        offset += static_cast<std::uint64_t>(written);
        // Past what went: whole pieces, then a part of the next.
        auto left = static_cast<std::size_t>(written);
        while (first < count && left >= pieces[first].size() - done) {
            left -= pieces[first].size() - done;
            ++first;
            done = 0;
        }
        done += left;
    }
    return true;
}

std::int64_t copy_at(const File& from, std::uint64_t offset, const File& to, std::uint64_t at, std::uint64_t count) {
    auto in_at = static_cast<off_t>(offset);
    auto out_at = static_cast<off_t>(at);
    std::uint64_t copied = 0;
    bool kernel_copy = true;  // until the system or the file systems refuse it
    while (copied < count) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, 1u << 30));
        ssize_t moved = -1;
        if (kernel_copy) {
            moved = posix::copy_in_kernel(fd_of(from), &in_at, fd_of(to), &out_at, want);
            if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                              errno == EBADF || errno == EPERM)) {
                kernel_copy = false;
                continue;
            }
            if (moved < 0 && errno == EINTR) continue;
            // A source that cannot be read on ends the copy short; anything else is the writing.
            if (moved < 0) return errno == EIO ? static_cast<std::int64_t>(copied) : -1;
        } else {
            char block[16384];
            const ssize_t got = pread(fd_of(from), block, std::min(want, sizeof block), in_at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            if (!write_fully_at(fd_of(to), std::string_view(block, static_cast<std::size_t>(got)), out_at)) return -1;
            in_at += got;
            out_at += got;
            moved = got;
        }
        if (moved == 0) break;  // the source ended early
        copied += static_cast<std::uint64_t>(moved);
    }
    return static_cast<std::int64_t>(copied);
}

bool sync(const File& file) { return fsync(fd_of(file)) == 0; }

void sync_place(const Place& place) { (void)fsync(fd_of(place.folder)); }  // not every file system syncs a folder

Reserved reserve(const File& file, std::uint64_t offset, std::uint64_t length) {
    if (posix::claim_blocks(fd_of(file), static_cast<off_t>(offset), static_cast<off_t>(length)) == 0) return Reserved::claimed;
    return errno == EOPNOTSUPP ? Reserved::unsupported : Reserved::failed;
}

bool truncate(const File& file, std::uint64_t size) { return ftruncate(fd_of(file), static_cast<off_t>(size)) == 0; }

bool lock_file(const File& file) {
    while (flock(fd_of(file), LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool give_identity(const File& from, const Facts& was, const File& to) {
    struct stat has {};
    if (fstat(fd_of(to), &has) != 0) return false;
    const bool owner_differs = has.st_uid != was.owner || has.st_gid != was.group;
    if (owner_differs && fchown(fd_of(to), was.owner, was.group) != 0) return false;
    bool changed = false;
    if (!posix::mirror_extras(fd_of(from), fd_of(to), changed)) return false;
    // Last: a change of owner clears the set-id bits, and an ACL set above moves
    // the group bits; otherwise asked for only when they differ.
    if (!owner_differs && !changed && (has.st_mode & 07777) == was.mode) return true;
    return fchmod(fd_of(to), static_cast<mode_t>(was.mode)) == 0;
}

Clearable clearable_of(const File& file) {
    Clearable kept;
    struct stat status {};
    if (fstat(fd_of(file), &status) == 0) kept.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
    kept.has_capability = posix::capability_of(fd_of(file), kept.capability);
    return kept;
}

void give_back(const File& file, const Clearable& kept) {
    // A write clears set-id bits and a file capability; the owner (or root) gives them back.
    if (kept.has_capability) posix::set_capability(fd_of(file), kept.capability);
    if ((kept.mode & 06000) != 0) (void)fchmod(fd_of(file), static_cast<mode_t>(kept.mode));
}

Moved move_onto(const Place& place, File&, File&, const std::string& from, const std::string& to, Onto how) {
    const int folder = fd_of(place.folder);
    if (how == Onto::exchange) {
        if (posix::rename_exchange(folder, from.c_str(), to.c_str()) == 0) return Moved::exchanged;
        return errno == EINVAL || errno == ENOSYS ? Moved::no_swap : Moved::refused;
    }
    if (how == Onto::no_replace) {
        if (posix::rename_no_replace(folder, from.c_str(), to.c_str()) == 0) return Moved::moved;
        return errno == EEXIST ? Moved::exists : Moved::refused;
    }
    // A mount point, a sticky folder, a file system that refuses: written another way.
    return renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? Moved::moved : Moved::refused;
}

bool swap_back(const Place& place, const std::string& a, const std::string& b) {
    return posix::rename_exchange(fd_of(place.folder), a.c_str(), b.c_str()) == 0;
}

void done_with(File&) {}

File reopen(const Place& place, const std::string& name) {
    return File(open_at(fd_of(place.folder), name.c_str(), O_RDONLY | O_NOFOLLOW));
}

}  // namespace native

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
