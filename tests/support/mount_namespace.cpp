/*
 * Moves a process into a mount namespace cut off from the machine's mounts, the same steps serving
 * both a trial in a forked child, which reports through a pipe, and the lasting move of the
 * caller.
 */
#include "support/mount_namespace.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace clipbundle::testing {
namespace {

// Makes the calling process's mount namespace its own, its mounts private; why it
// cannot, empty when done.
std::string own_mount_namespace() {
    if (geteuid() != 0) return "needs root to make a mount namespace";
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("needs the right to make a mount namespace (unshare: ") + std::strerror(errno) + ")";
    // The new namespace starts with the old one's propagation, so without this step mounts could
    // spread to the machine; done before unshare, it would alter the machine's own mounts.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errno == EINVAL ? std::string("needs / to be a mount point, which it is not here (a chroot?)")
                               : std::string("cannot make the mounts private (") + std::strerror(errno) + ")";
    return "";
}

}  // namespace

std::string why_no_mount_namespace() {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
    const pid_t child = fork();
    if (child < 0) return std::string("cannot fork: ") + std::strerror(errno);
    if (child == 0) {
        close(pipe_ends[0]);
        const std::string why = own_mount_namespace();
        // An empty reason writes 0 bytes and still exits 0. _exit leaves stdio buffers copied from
        // the parent unflushed.
        _exit(write(pipe_ends[1], why.data(), why.size()) == static_cast<ssize_t>(why.size()) ? 0 : 1);
    }
    // With this end still open here, the read below would never reach the end of the pipe.
    close(pipe_ends[1]);
    std::string why;
    char buffer[256];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) why.append(buffer, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "cannot tell whether a mount namespace can be made here";
    return why;
}

std::string enter_mount_namespace() {
    // Being static, the answer is worked out once per process, and a failure is repeated without
    // another try.
    static const std::string why = own_mount_namespace();
    return why;
}

}  // namespace clipbundle::testing
