#include "support/tracer.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace clipbundle::testing {
namespace {

// What a system call stopped at is, for the log: "" for the calls not logged.
std::string kind_of(const __ptrace_syscall_info& info) {
    const std::uint64_t nr = info.entry.nr;
    const std::uint64_t fd = info.entry.args[0];
    if (nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev) return fd > 2 ? "write" : fd == 1 ? "console" : "";
    if (nr == SYS_copy_file_range) return info.entry.args[2] > 2 ? "write" : "";
    if (nr == SYS_sendfile) return fd > 2 ? "write" : "";
    if (nr == SYS_fsync || nr == SYS_fdatasync) return "fsync";
    if (nr == SYS_linkat) return "link";
    if (nr == SYS_renameat2) return "rename";
#ifdef SYS_link  // the older calls, where the architecture has them (not on arm64)
    if (nr == SYS_link) return "link";
    if (nr == SYS_renameat || nr == SYS_rename) return "rename";
#endif
    if (nr == SYS_exit_group) return "exit";
    return "";
}

// The exit status in a wait status; -1 when the process did not exit.
int exit_status(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

}  // namespace

const char* why_untraceable() {
    return CLIPBUNDLE_EMULATOR[0] != '\0' ? "qemu-user cannot trace a program (it emulates no ptrace)" : nullptr;
}

Traced run_traced(int nth_write, const std::function<bool()>& at_hold, int user) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (user >= 0 && (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0))
            _exit(126);
        // LeakSanitizer cannot look for leaks under ptrace; the other checks can.
        const char* options = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(options != nullptr ? options : "") + ":detect_leaks=0").c_str(), 1);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execl(CLIPBUNDLE_PROGRAM, CLIPBUNDLE_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    Traced traced;
    int status = 0;
    waitpid(pid, &status, 0);  // stopped at the exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int writes = 0;
    int pending_signal = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, pending_signal);
        pending_signal = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) break;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pending_signal = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        const std::string kind = kind_of(info);
        if (!kind.empty()) traced.calls.push_back(kind);
        if (kind != "write" || ++writes != nth_write) continue;
        traced.held = true;
        if (at_hold()) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    traced.status = exit_status(status);
    return traced;
}

}  // namespace clipbundle::testing
