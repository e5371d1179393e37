// The POSIX platform layer's extras from plain POSIX calls, for systems without
// Linux's own (macOS, the BSDs): bytes are copied by read and write, pieces
// written one pwrite each, blocks are claimed by writing them, names are never swapped,
// there are no leases, and nothing but owner and mode is carried to a
// replacement.
#include "platform/posix_calls.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace clipbundle::platform::posix {

// Read once, when the first temporary is named.
std::uint64_t unguessable_seed() {
    static std::uint64_t seed = 0;
    static bool read_once = false;
    if (!read_once) {
        read_once = true;
        const int random = open_at(AT_FDCWD, "/dev/urandom", O_RDONLY);
        if (random >= 0) {
            (void)read(random, &seed, sizeof seed);
            (void)close(random);
        }
    }
    return seed;
}

void list_names(int folder, const std::function<void(const char*)>& each) {
    const int listing = fcntl(folder, F_DUPFD_CLOEXEC, 3);
    DIR* entries = listing < 0 ? nullptr : fdopendir(listing);
    if (entries == nullptr) {
        if (listing >= 0) (void)close(listing);
        return;
    }
    while (const dirent* entry = readdir(entries)) each(entry->d_name);
    (void)closedir(entries);
}

ssize_t copy_in_kernel(int, off_t*, int, off_t*, std::size_t) {
    errno = ENOSYS;
    return -1;
}

ssize_t write_pieces(int fd, const iovec* vec, int count, off_t offset) {
    // A piece at a time: the caller goes on after a short write as after pwritev's.
    ssize_t written = 0;
    for (int i = 0; i < count; ++i) {
        const ssize_t n = pwrite(fd, vec[i].iov_base, vec[i].iov_len, offset + written);
        if (n < 0) return written > 0 ? written : -1;
        written += n;
        if (static_cast<std::size_t>(n) < vec[i].iov_len) break;
    }
    return written;
}

int claim_blocks(int, off_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}

bool mirror_extras(int, int, bool& changed) {
    changed = false;
    return true;
}

bool capability_of(int, std::string&) { return false; }
void set_capability(int, const std::string&) {}

int rename_exchange(int, const char*, const char*) {
    errno = ENOSYS;
    return -1;
}

int rename_no_replace(int folder, const char* from, const char* to) {
    // A link never replaces a file; then the old name goes.
    if (linkat(folder, from, folder, to, 0) != 0) return -1;
    (void)unlinkat(folder, from, 0);
    return 0;
}

bool take_lease(int) { return false; }
bool lease_held(int) { return true; }
void drop_lease(int) {}

void add_own_signals(sigset_t&) {}

}  // namespace clipbundle::platform::posix
