#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace clipbundle::platform {
namespace {

// fd as an unbuffered stdio stream in mode, O_NONBLOCK cleared again where it
// matters (it has no effect on regular files); nullptr, fd closed, on failure.
std::FILE* stream_on(int fd, const struct stat& status, const char* mode) {
    if (!S_ISREG(status.st_mode)) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            close(fd);
            return nullptr;
        }
    }
    std::FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        close(fd);
        return nullptr;
    }
    (void)std::setvbuf(stream, nullptr, _IONBF, 0);  // cannot fail before any I/O
    return stream;
}

// Where a chain of symlinks starting at path ends; path itself when it is no link.
std::string follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length < 0 || length == static_cast<ssize_t>(sizeof target)) return path;
        std::string next(target, static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next.insert(0, path, 0, slash + 1);
        path = next;
    }
    return path;
}

// The folder that holds path.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// True when all of bytes went to fd at offset.
bool write_all_at(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

// A temporary file beside target: unnamed (O_TMPFILE) where the file system has
// them, so a killed run leaves nothing behind, else under a unique name in name.
// -1 when the folder takes no new file.
int make_temporary(const std::string& target, std::string& name) {
    name.clear();
    const int fd = open(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    name = target + ".XXXXXX";
    return mkostemp(name.data(), O_CLOEXEC);
}

// Gives the temporary the mode and owner of status, the file it replaces. False
// when the owner cannot be kept (a file of another user's, say).
bool take_identity(int fd, const struct stat& status) {
    // The owner first: a change of owner clears the set-id bits that fchmod sets.
    return fchown(fd, status.st_uid, status.st_gid) == 0 && fchmod(fd, status.st_mode & 07777) == 0;
}

// Links an unnamed temporary into target's folder under a fresh name; false when
// the file system or the missing /proc does not allow it.
bool link_unnamed(int fd, const std::string& target, std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) break;
    }
    name.clear();
    return false;
}

// Syncs the folder that holds path, so a rename into it survives a power cut.
void sync_folder(const std::string& path) {
    const int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);  // some file systems refuse to sync a folder; the data are synced
    (void)close(fd);
}

// Syncs fd and renames the temporary it is on onto target. False on failure, with
// no name of the temporary left in the folder; fd stays open.
bool rename_into_place(int fd, std::string& name, const std::string& target) {
    if (fsync(fd) != 0) return false;
    if (name.empty() && !link_unnamed(fd, target, name)) return false;
    if (rename(name.c_str(), target.c_str()) != 0) {
        (void)unlink(name.c_str());
        name.clear();
        return false;
    }
    name.clear();
    sync_folder(target);
    return true;
}

// True when a file renamed onto target keeps all that the old one has: it is its
// only name, and it has no extended attributes (ACLs among them) to lose.
bool rename_keeps_identity(const std::string& target, const struct stat& status) {
    if (status.st_nlink != 1) return false;
    const ssize_t attributes = listxattr(target.c_str(), nullptr, 0);
    return attributes == 0 || (attributes < 0 && errno == ENOTSUP);
}

// Replaces target with bytes by a temporary renamed onto it, giving the temporary
// status's identity (the umask's mode for a new file, status null). False, and
// nothing changed, when that cannot be done.
bool replace_by_rename(const std::string& target, const struct stat* status, std::string_view bytes) {
    std::string name;
    const int fd = make_temporary(target, name);
    if (fd < 0) return false;
    bool ok = true;
    if (status != nullptr) {
        ok = take_identity(fd, *status);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        ok = fchmod(fd, 0666 & ~mask) == 0;
    }
    ok = ok && write_all_at(fd, bytes, 0) && rename_into_place(fd, name, target);
    if (!name.empty()) (void)unlink(name.c_str());
    return close(fd) == 0 && ok;
}

// Writes bytes over the file at target in place, which keeps every link, owner
// and attribute. The new length is reserved first, so a full disk leaves the
// file as it was.
bool replace_in_place(const std::string& target, std::string_view bytes) {
    const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    const off_t length = static_cast<off_t>(bytes.size());
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
              (length == 0 || posix_fallocate(fd, 0, length) == 0);
    ok = ok && write_all_at(fd, bytes, 0) && ftruncate(fd, length) == 0 && fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

}  // namespace

std::string local_path(const char* file_name) { return std::string("./") + file_name; }

std::FILE* open_regular_file(const std::string& path, std::int64_t& size) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    size = static_cast<std::int64_t>(status.st_size);
    return stream_on(fd, status, "rb");
}

std::FILE* open_for_writing(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        close(fd);
        return nullptr;
    }
    return stream_on(fd, status, "wb");
}

bool empty_file(std::FILE* file) {
    struct stat status {};
    const int fd = fileno(file);
    if (std::fflush(file) != 0 || fstat(fd, &status) != 0) return false;
    // A device such as /dev/full cannot be cut and holds nothing to cut.
    return !S_ISREG(status.st_mode) || (ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0);
}

std::int64_t copy_range(std::FILE* from, std::uint64_t offset, std::FILE* to, std::uint64_t count) {
    if (std::fflush(to) != 0) return -1;
    const int in = fileno(from);
    const int out = fileno(to);
    auto at = static_cast<off_t>(offset);
    std::uint64_t copied = 0;
    bool kernel_copy = true;  // copy_file_range, until the file systems refuse it
    while (copied < count) {
        const std::size_t want = static_cast<std::size_t>(count - copied < (1u << 30) ? count - copied : (1u << 30));
        ssize_t moved = -1;
        if (kernel_copy) {
            moved = copy_file_range(in, &at, out, nullptr, want, 0);
            if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                              errno == EBADF || errno == EPERM)) {
                kernel_copy = false;
                continue;
            }
            if (moved < 0 && errno != EINTR) return -1;
        } else {
            char block[16384];
            const ssize_t got = pread(in, block, want < sizeof block ? want : sizeof block, at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return static_cast<std::int64_t>(copied);
            std::size_t put = 0;
            while (put < static_cast<std::size_t>(got)) {
                const ssize_t written = write(out, block + put, static_cast<std::size_t>(got) - put);
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0) return -1;
                put += static_cast<std::size_t>(written);
            }
            at += got;
            moved = got;
        }
        if (moved == 0) break;  // the source ended early
        if (moved > 0) copied += static_cast<std::uint64_t>(moved);
    }
    return static_cast<std::int64_t>(copied);
}

Staged stage_beside(const std::string& path, std::FILE* current) {
    struct stat status {};
    if (fstat(fileno(current), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    Staged staged;
    const int fd = make_temporary(follow_links(path), staged.name);
    if (fd < 0) return {};
    // Where the owner cannot be kept the bundle gets the user's own: as with any
    // file that user writes, the folder's rights decide.
    if (!take_identity(fd, status)) (void)fchmod(fd, status.st_mode & 0777);
    staged.stream = stream_on(fd, status, "wb");
    if (staged.stream == nullptr && !staged.name.empty()) (void)unlink(staged.name.c_str());
    return staged.stream != nullptr ? staged : Staged{};
}

bool put_in_place(Staged& staged, const std::string& path) {
    bool ok = std::fflush(staged.stream) == 0 &&
              rename_into_place(fileno(staged.stream), staged.name, follow_links(path));
    ok = std::fclose(staged.stream) == 0 && ok;
    staged.stream = nullptr;
    return ok;
}

void discard(Staged& staged) {
    if (staged.stream != nullptr) (void)std::fclose(staged.stream);  // its bytes are given up
    if (!staged.name.empty()) (void)unlink(staged.name.c_str());
    staged = {};
}

bool replace_file(const std::string& path, std::string_view bytes) {
    const std::string target = follow_links(path);
    struct stat status {};
    if (stat(target.c_str(), &status) != 0) return errno == ENOENT && replace_by_rename(target, nullptr, bytes);
    // A rename would get past a file the user may not write; writing in place would not.
    if (access(target.c_str(), W_OK) != 0) return false;
    if (rename_keeps_identity(target, status) && replace_by_rename(target, &status, bytes)) return true;
    return replace_in_place(target, bytes);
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

void prepare_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // open takes the lowest free descriptor, which is fd: the lower ones are open.
            (void)open("/dev/null", O_RDWR | O_NOCTTY);
        }
    (void)std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace clipbundle::platform
