// The POSIX platform layer's extras from plain POSIX calls, for systems without
// Linux's own (macOS, the BSDs): every temporary is named, bytes are copied by
// read and write, blocks are claimed by writing them, and nothing but owner and
// mode is carried to a replacement. flock, which those systems all have, tells
// a live run's temporary from a killed one's.
#include "platform/posix_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace clipbundle::platform::posix {

int make_unnamed(int, mode_t) {
    errno = EOPNOTSUPP;
    return -1;
}

bool no_unnamed_files() { return true; }

bool can_link_unnamed(int) { return false; }

bool link_unnamed(int, int, const char*) {
    errno = EOPNOTSUPP;
    return false;
}

// The run keeps an exclusive lock on its temporary until it is renamed or removed.
bool hold_temporary(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool unheld(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

// Read once, and only when a temporary needs a name other than the fixed one.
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

ssize_t copy_in_kernel(int, off_t*, int, std::size_t) {
    errno = ENOSYS;
    return -1;
}

int claim_blocks(int, off_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}

bool mirror_extras(int, int) { return true; }

void add_own_signals(sigset_t&) {}

}  // namespace clipbundle::platform::posix
