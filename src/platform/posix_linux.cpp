// The POSIX platform layer's extras on Linux: O_TMPFILE, linkat, copy_file_range,
// fallocate, extended attributes, inode flags, leases and the auxiliary vector.
#include "platform/posix_calls.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace clipbundle::platform::posix {
namespace {

// The user-settable inode flags of fd (chattr's); 0 where the file system has none.
unsigned inode_flags(int fd) {
    unsigned flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
    return flags & FS_FL_USER_MODIFIABLE;
}

// Gives the temporary at to the inode flags of a file that has flags.
bool copy_inode_flags(int to, unsigned flags) {
    unsigned has = 0;
    if (ioctl(to, FS_IOC_GETFLAGS, &has) != 0) return false;
    if ((has & FS_FL_USER_MODIFIABLE) == flags) return true;
    has = (has & ~static_cast<unsigned>(FS_FL_USER_MODIFIABLE)) | flags;
    return ioctl(to, FS_IOC_SETFLAGS, &has) == 0;
}

// Copies every extended attribute (ACLs among them) of from to to; false when
// one cannot be read or set.
bool copy_attributes(int from, int to, std::size_t list_size) {
    std::string list(list_size, '\0');
    const ssize_t listed = flistxattr(from, list.data(), list.size());
    if (listed < 0) return false;
    list.resize(static_cast<std::size_t>(listed));
    for (std::size_t at = 0; at < list.size(); at += std::strlen(list.c_str() + at) + 1) {
        const char* name = list.c_str() + at;
        const ssize_t size = fgetxattr(from, name, nullptr, 0);
        std::string value(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
        if (size < 0 || fgetxattr(from, name, value.data(), value.size()) != size ||
            fsetxattr(to, name, value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

}  // namespace

int make_unnamed(int folder, mode_t mode) { return open_at(folder, ".", O_TMPFILE | O_RDWR, mode); }

bool no_unnamed_files() { return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT; }

bool link_unnamed(int fd, int folder, const char* name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    // Without /proc, a process that may read any file can link the descriptor itself.
    return linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0;
}

// Being open for writing is the hold: unheld asks for a lease, which that refuses.
bool hold_temporary(int) { return true; }

// A write lease is granted only when no other descriptor is open on the file;
// where leases are not to be had, nothing counts as left behind.
bool unheld(int fd) { return fcntl(fd, F_SETLEASE, F_WRLCK) == 0; }

// The kernel's random bytes for this process, given to it at exec.
std::uint64_t unguessable_seed() {
    std::uint64_t seed = 0;
    if (const auto* random = reinterpret_cast<const unsigned char*>(getauxval(AT_RANDOM)))
        for (int i = 0; i < 16; ++i) seed = (seed ^ random[i]) * 0x100000001B3ull;
    return seed;
}

ssize_t copy_in_kernel(int in, off_t* at, int out, std::size_t count) {
    return copy_file_range(in, at, out, nullptr, count, 0);
}

int claim_blocks(int fd, off_t offset, off_t length) {
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length) == 0) return 0;
    if (errno == ENOSYS) errno = EOPNOTSUPP;
    return -1;
}

bool copy_extras(int from, int to) {
    const ssize_t attributes = flistxattr(from, nullptr, 0);
    if (attributes > 0 && !copy_attributes(from, to, static_cast<std::size_t>(attributes))) return false;
    if (attributes < 0 && errno != ENOTSUP) return false;
    const unsigned flags = inode_flags(from);
    return flags == 0 || copy_inode_flags(to, flags);
}

void add_own_signals(sigset_t& blocked) { (void)sigaddset(&blocked, SIGIO); }

}  // namespace clipbundle::platform::posix
