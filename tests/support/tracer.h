// Running the real program under ptrace (Linux), held at a chosen write so a test
// can kill it there or do other work meanwhile, as a Ctrl+C, a crash or a second
// run would at that moment; or watched, for the order of its system calls. The
// tracing is done by trace_program, a program of the build machine, so that it
// works under qemu-user too.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace clipbundle::testing {

// What became of a traced run.
struct Traced {
    bool held = false;               // it reached the write it was to be held at
    int status = -1;                 // exit status; -1 when it was killed or did not exit
    std::vector<std::string> calls;  // the file system calls that decide durability, in order
};

// What a traced run starts: a program of the build and its arguments (words as
// they are, no shell between). Empty: clipbundle, with none.
using Command = std::vector<std::string>;

// Runs the program in the current directory, its output thrown away, and holds it
// at the entry of its nth write into a file (a descriptor above 2: the console is
// not counted; 0 holds it nowhere). at_hold runs then; it returns true to kill the
// program there, false to let it run on to its end. With user set, the program
// runs as that user (and group). With halfway, a kill lets half of the write's
// bytes through first, as a kill in the middle of a long write does. calls lists, as it went, "write" (into a file),
// "fsync", "link", "rename", "console" (a write to standard output) and "exit".
// command, when given, is run instead of clipbundle.
Traced run_traced(int nth_write, const std::function<bool()>& at_hold, int user = -1, bool halfway = false,
                  const Command& command = {});

// Runs the program as run_traced does, held at the entry of its nth removal of a
// name (unlinkat) instead of a write.
Traced run_traced_at_unlink(int nth, const std::function<bool()>& at_hold, const Command& command = {});

// Runs the program as run_traced does, held at the entry of its nth call of the
// system call named call ("renameat2", "newfstatat", "openat", "flock", "fsync",
// "linkat", "renameat", "any": every call).
Traced run_traced_at_call(const std::string& call, int nth, const std::function<bool()>& at_hold,
                          const Command& command = {});

}  // namespace clipbundle::testing
