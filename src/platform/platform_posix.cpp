#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clipbundle::platform {
namespace {

// fd with O_NONBLOCK cleared again, as a stdio stream in mode; nullptr on failure.
std::FILE* stream_on(int fd, const char* mode) {
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* stream = nullptr;
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) stream = fdopen(fd, mode);
    if (stream == nullptr) close(fd);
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

// Permission bits a file replacing path should get: its own, or the umask's for a new one.
mode_t mode_for(const std::string& path, struct stat& existing, bool& exists) {
    exists = stat(path.c_str(), &existing) == 0;
    if (exists) return existing.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// True when all of bytes went to fd.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::string local_path(const char* file_name) { return std::string("./") + file_name; }

std::FILE* open_regular_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    return stream_on(fd, "rb");
}

std::FILE* open_for_writing(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        0666);
    if (fd < 0) return nullptr;
    return stream_on(fd, "wb");
}

std::int64_t file_size(std::FILE* file) {
    struct stat status {};
    if (fstat(fileno(file), &status) != 0) return -1;
    return static_cast<std::int64_t>(status.st_size);
}

bool replace_file(const std::string& path, std::string_view bytes) {
    const std::string target = follow_links(path);
    // A rename would get past a file the user may not write; writing in place would not.
    if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) return false;
    std::string temporary = target + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    struct stat existing {};
    bool exists = false;
    const mode_t mode = mode_for(target, existing, exists);
    bool ok = fchmod(fd, mode) == 0;
    // Keep the owner too where we may (root editing a user's file); only the mode must hold.
    if (ok && exists) ok = fchown(fd, existing.st_uid, existing.st_gid) == 0 || errno == EPERM;
    ok = ok && write_all(fd, bytes) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

void use_binary_stdout() {}

}  // namespace clipbundle::platform
