/*
 * Starts trace_program and talks with it over two pipes, one bringing lines of text, the other
 * taking one-byte answers. The public functions turn the place to hold at into a string, and a
 * shared loop does the rest. At "held" it runs the caller's callback while the traced program
 * stands still; other lines fill in the calls and the status until the pipe ends.
 */
#include "support/tracer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace clipbundle::testing {
namespace {

// The words of the emulator's command (none for a native build), as
// CLIPBUNDLE_EMULATOR quotes them for sh.
std::vector<std::string> emulator_words() {
    std::vector<std::string> words;
    bool quoted = false;
    // Each opening quote starts a word, and text outside quotes is dropped: 'a' '-L' 'b c' gives
    // a, -L and b c.
    for (const char* c = CLIPBUNDLE_EMULATOR; *c != '\0'; ++c) {
        if (*c == '\'') {
            quoted = !quoted;
            if (quoted) words.emplace_back();
        } else if (quoted) {
            words.back() += *c;
        }
    }
    return words;
}

// Starts trace_program on command (clipbundle when empty), talking through
// report (its writing end) and verdict (its reading end), both inherited.
pid_t start_tracer(const std::string& at, int user, int report, int verdict, const Command& command) {
    std::vector<std::string> words = {CLIPBUNDLE_TRACER, at, std::to_string(user),
                                      std::to_string(report), std::to_string(verdict)};
    for (std::string& word : emulator_words()) words.push_back(std::move(word));
    if (command.empty()) words.emplace_back(CLIPBUNDLE_PROGRAM);
    words.insert(words.end(), command.begin(), command.end());
    std::vector<char*> argv;
    // These pointers lead into words, which must not change from here to execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    (void)fcntl(report, F_SETFD, 0);
    (void)fcntl(verdict, F_SETFD, 0);
    execv(argv[0], argv.data());
    _exit(127);
}

// Runs the program under trace_program, held where at says.
Traced traced_run(const std::string& at, const std::function<bool()>& at_hold, int user, bool halfway,
                  const Command& command) {
    int report[2];
    int verdict[2];
    Traced traced;
    // Close-on-exec keeps the ends held here out of trace_program; the child clears the flag on
    // just its own two.
    if (pipe2(report, O_CLOEXEC) != 0) return traced;
    if (pipe2(verdict, O_CLOEXEC) != 0) {
        (void)close(report[0]);
        (void)close(report[1]);
        return traced;
    }
    const pid_t pid = start_tracer(at, user, report[1], verdict[0], command);
    (void)close(report[1]);
    (void)close(verdict[0]);
    // The writing end had to be closed above: an open copy in this process would keep fgets from
    // ever reaching the end.
    std::FILE* lines = fdopen(report[0], "r");
    char line[64];
    while (lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr) {
        std::string said(line, std::strcspn(line, "\n"));
        if (said == "held") {
            traced.held = true;
            const char answer = !at_hold() ? 'c' : halfway ? 'h' : 'k';
            (void)!write(verdict[1], &answer, 1);
        } else if (said.rfind("status ", 0) == 0) {
            traced.status = std::stoi(said.substr(7));
        } else {
            traced.calls.push_back(said);
        }
    }
    if (lines != nullptr) (void)std::fclose(lines);
    (void)close(verdict[1]);
    // A failed fork gives -1, with which waitpid would wait for some other child.
    if (pid > 0) (void)waitpid(pid, nullptr, 0);
    return traced;
}

}  // namespace

Traced run_traced(int nth_write, const std::function<bool()>& at_hold, int user, bool halfway, const Command& command) {
    return traced_run(std::to_string(nth_write), at_hold, user, halfway, command);
}

Traced run_traced_at_unlink(int nth, const std::function<bool()>& at_hold, const Command& command) {
    return traced_run("unlink:" + std::to_string(nth), at_hold, -1, false, command);
}

Traced run_traced_at_call(const std::string& call, int nth, const std::function<bool()>& at_hold,
                          const Command& command) {
    // "call:fsync:2" holds at the second fsync. A name trace_program does not know holds nowhere,
    // so at_hold does not run and held stays false.
    return traced_run("call:" + call + ":" + std::to_string(nth), at_hold, -1, false, command);
}

}  // namespace clipbundle::testing
