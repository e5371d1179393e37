// A program of the build machine's that runs a command under ptrace, holds it at
// the entry of its nth write into a file and asks what to do; the tests drive it
// through two pipes. It is a program of its own so that a cross-built test, run
// under qemu-user (which emulates no ptrace), can trace the emulator that runs the
// program: the emulator makes the program's system calls as its own.
//
//   trace_program NTH USER REPORT_FD VERDICT_FD COMMAND...
//
// NTH is a count of writes into files, or unlink:N to hold at the Nth removal of
// a name instead, or call:NAME:N at the Nth entry of the system call NAME (one
// of those number_of knows; any: of whatever call).
// At the hold it writes "held" to REPORT_FD and reads one byte from VERDICT_FD:
// 'k' kills the command there; 'h' lets half of the write through and kills it
// then, as a kill that lands in the middle of a long write does; anything else
// lets it run on. At the end it writes
// each call logged, a line each, then "status N" (-1 when killed or not exited).
// USER, when not -1, is the user and group the command runs as.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <elf.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What a system call stopped at is, for the log: "" for the calls not logged.
std::string kind_of(const __ptrace_syscall_info& info) {
    const std::uint64_t nr = info.entry.nr;
    const std::uint64_t fd = info.entry.args[0];
    if (nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev || nr == SYS_pwritev || nr == SYS_pwritev2) return fd > 2 ? "write" : fd == 1 ? "console" : "";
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

// What number_of gives for "any": every system call is counted.
constexpr long any_call = -2;

// The number of the system call named name; -1 for a name not known here.
long number_of(const std::string& name) {
    if (name == "renameat2") return SYS_renameat2;
    if (name == "openat") return SYS_openat;
    if (name == "flock") return SYS_flock;
    if (name == "fsync") return SYS_fsync;
    if (name == "linkat") return SYS_linkat;
    if (name == "any") return any_call;
#ifdef SYS_newfstatat
    if (name == "newfstatat") return SYS_newfstatat;
#endif
#ifdef SYS_renameat
    if (name == "renameat") return SYS_renameat;
#endif
    return -1;
}

// The exit status in a wait status; -1 when the process did not exit.
int exit_status(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

// Starts command (argv style) traced, its output thrown away, as user if not -1.
pid_t start_traced(char** command, int user) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (user >= 0 && (setgroups(0, nullptr) != 0 || setresgid(static_cast<gid_t>(user), static_cast<gid_t>(user), static_cast<gid_t>(user)) != 0 ||
                      setresuid(static_cast<uid_t>(user), static_cast<uid_t>(user), static_cast<uid_t>(user)) != 0))
        _exit(126);
    // LeakSanitizer cannot look for leaks under ptrace; the other checks can.
    const char* options = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(options != nullptr ? options : "") + ":detect_leaks=0").c_str(), 1);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(command[0], command);
    _exit(127);
}

// What the driver, asked at the hold, says to do: 'k', 'h' or go on.
char verdict_at_hold(int report, int verdict) {
    (void)!write(report, "held\n", 5);
    char answer = 0;
    return read(verdict, &answer, 1) == 1 ? answer : 'c';
}

// Halves the byte count of the write or copy the command is stopped at the entry
// of, in its registers (the build machine's: under qemu-user, the emulator's call).
// False where this architecture is not known here.
bool halve_count(pid_t pid, std::uint64_t nr) {
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
    user_regs_struct regs{};
#else
    user_pt_regs regs{};
#endif
    iovec vec{&regs, sizeof regs};
    if (ptrace(PTRACE_GETREGSET, pid, NT_PRSTATUS, &vec) != 0) return false;
#if defined(__x86_64__)
    auto& count = nr == SYS_copy_file_range ? regs.r8 : regs.rdx;
#else
    auto& count = regs.regs[nr == SYS_copy_file_range ? 4 : 2];
#endif
    if (nr != SYS_write && nr != SYS_pwrite64 && nr != SYS_copy_file_range) return false;
    count /= 2;
    return ptrace(PTRACE_SETREGSET, pid, NT_PRSTATUS, &vec) == 0;
#else
    (void)pid;
    (void)nr;
    return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: trace_program NTH USER REPORT_FD VERDICT_FD COMMAND...\n");
        return 2;
    }
    const std::string at(argv[1]);
    const bool at_unlink = at.rfind("unlink:", 0) == 0;
    const bool at_call = at.rfind("call:", 0) == 0;
    const std::size_t count_at = at_call ? at.rfind(':') + 1 : at_unlink ? 7 : 0;
    const int nth = std::atoi(at.c_str() + count_at);
    const long call = at_call ? number_of(at.substr(5, count_at - 6)) : -1;
    const int report = std::atoi(argv[3]);
    const int verdict = std::atoi(argv[4]);
    (void)fcntl(report, F_SETFD, FD_CLOEXEC);
    (void)fcntl(verdict, F_SETFD, FD_CLOEXEC);
    const pid_t pid = start_traced(argv + 5, std::atoi(argv[2]));
    std::vector<std::string> calls;
    int status = 0;
    waitpid(pid, &status, 0);  // stopped at the exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int counted = 0;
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
        if (!kind.empty()) calls.push_back(kind);
        const bool unlink = info.entry.nr == SYS_unlinkat;
        const bool wanted = at_call ? call == any_call || static_cast<long>(info.entry.nr) == call
                                    : at_unlink ? unlink : kind == "write";
        if (!wanted || ++counted != nth) continue;
        const char answer = verdict_at_hold(report, verdict);
        if (answer == 'h' && halve_count(pid, info.entry.nr)) {
            // On to the call's return, half of it done, and killed there.
            ptrace(PTRACE_SYSCALL, pid, nullptr, 0);
            if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) break;
        }
        if (answer == 'k' || answer == 'h') {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    std::string said;
    for (const std::string& call : calls) said += call + "\n";
    said += "status " + std::to_string(exit_status(status)) + "\n";
    return write(report, said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 1;
}
