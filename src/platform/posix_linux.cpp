// The POSIX platform layer's extras on Linux: copy_file_range, pwritev,
// fallocate, extended attributes, inode flags, file capabilities, renameat2,
// getdents64, leases and the auxiliary vector.
#include "platform/posix_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

// Sets the user-settable inode flags of to to flags, keeping its others.
bool set_inode_flags(int to, unsigned flags, bool& changed) {
    unsigned has = 0;
    if (ioctl(to, FS_IOC_GETFLAGS, &has) != 0) return flags == 0;  // no flags here, none to give
    if ((has & FS_FL_USER_MODIFIABLE) == flags) return true;
    changed = true;
    has = (has & ~static_cast<unsigned>(FS_FL_USER_MODIFIABLE)) | flags;
    return ioctl(to, FS_IOC_SETFLAGS, &has) == 0;
}

// The names of the extended attributes of fd, each ending in NUL; false when
// they cannot be listed (none, where the file system has none).
bool attribute_names(int fd, std::string& names) {
    for (;;) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0 && errno == ENOTSUP) {  // a file system without them
            names.clear();
            return true;
        }
        if (size < 0) return false;
        if (size == 0) {  // none: no second call to list them
            names.clear();
            return true;
        }
        names.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t listed = flistxattr(fd, names.data(), names.size());
        if (listed >= 0) {
            names.resize(static_cast<std::size_t>(listed));
            return true;
        }
        if (errno != ERANGE) return false;  // ERANGE: one was added meanwhile
    }
}

// True when name (NUL-ended) is among names.
bool listed(const std::string& names, const char* name) {
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1)
        if (std::strcmp(names.c_str() + at, name) == 0) return true;
    return false;
}

// Gives to every extended attribute (ACLs among them) of from, whose names are
// theirs, with its value, and removes those it has that from lacks; false when
// one cannot be read, set or removed.
bool mirror_attributes(int from, const std::string& theirs, int to, bool& changed) {
    std::string ours;
    if (!attribute_names(to, ours)) return false;
    changed = !theirs.empty() || !ours.empty();
    for (std::size_t at = 0; at < theirs.size(); at += std::strlen(theirs.c_str() + at) + 1) {
        const char* name = theirs.c_str() + at;
        const ssize_t size = fgetxattr(from, name, nullptr, 0);
        std::string value(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
        if (size < 0 || fgetxattr(from, name, value.data(), value.size()) != size ||
            fsetxattr(to, name, value.data(), value.size(), 0) != 0)
            return false;
    }
    for (std::size_t at = 0; at < ours.size(); at += std::strlen(ours.c_str() + at) + 1) {
        const char* name = ours.c_str() + at;
        if (!listed(theirs, name) && fremovexattr(to, name) != 0) return false;
    }
    return true;
}

}  // namespace

// The kernel's random bytes for this process, given to it at exec.
std::uint64_t unguessable_seed() {
    std::uint64_t seed = 0;
    if (const auto* random = reinterpret_cast<const unsigned char*>(getauxval(AT_RANDOM)))
        for (int i = 0; i < 16; ++i) seed = (seed ^ random[i]) * 0x100000001B3ull;
    return seed;
}

void list_names(int folder, const std::function<void(const char*)>& each) {
    // A listing that leaves room for more entries than it gave is the whole
    // folder on the file systems that fill it; on one that does not, a temporary
    // past it waits for a later run.
    alignas(8) char block[32768];
    for (;;) {
        const ssize_t got = getdents64(folder, block, sizeof block);
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(block + at);
            each(entry->d_name);
            at += entry->d_reclen;
        }
        if (static_cast<std::size_t>(got) + sizeof(dirent64) + 256 < sizeof block) return;
    }
}

ssize_t copy_in_kernel(int in, off_t* at, int out, off_t* to, std::size_t count) {
    return copy_file_range(in, at, out, to, count, 0);
}

ssize_t write_pieces(int fd, const iovec* vec, int count, off_t offset) { return pwritev(fd, vec, count, offset); }

int claim_blocks(int fd, off_t offset, off_t length) {
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length) == 0) return 0;
    if (errno == ENOSYS) errno = EOPNOTSUPP;
    return -1;
}

bool mirror_extras(int from, int to, bool& changed) {
    changed = false;
    std::string theirs;
    if (!attribute_names(from, theirs)) return false;
    const unsigned flags = inode_flags(from);
    // A file with nothing of its own here has nothing to give: the new one keeps
    // what the folder gives every new file (its default ACL, inherited flags).
    if (theirs.empty() && flags == 0) return true;
    return mirror_attributes(from, theirs, to, changed) && set_inode_flags(to, flags, changed);
}

bool capability_of(int fd, std::string& value) {
    char bytes[256];
    const ssize_t size = fgetxattr(fd, "security.capability", bytes, sizeof bytes);
    if (size <= 0) return false;
    value.assign(bytes, static_cast<std::size_t>(size));
    return true;
}

void set_capability(int fd, const std::string& value) {
    (void)fsetxattr(fd, "security.capability", value.data(), value.size(), 0);
}

int rename_exchange(int folder, const char* from, const char* to) {
    return renameat2(folder, from, folder, to, RENAME_EXCHANGE);
}

int rename_no_replace(int folder, const char* from, const char* to) {
    if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system that cannot do it in one call: a link, which never replaces, then the old name goes.
    if (linkat(folder, from, folder, to, 0) != 0) return -1;
    (void)unlinkat(folder, from, 0);
    return 0;
}

// A write lease is granted only while no other descriptor is open on the file.
bool take_lease(int fd) { return fcntl(fd, F_SETLEASE, F_WRLCK) == 0; }
bool lease_held(int fd) { return fcntl(fd, F_GETLEASE) == F_WRLCK; }
void drop_lease(int fd) { (void)fcntl(fd, F_SETLEASE, F_UNLCK); }

void add_own_signals(sigset_t& blocked) { (void)sigaddset(&blocked, SIGIO); }

}  // namespace clipbundle::platform::posix
