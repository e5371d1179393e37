// Running the real clipbundle program, as a user does, in the current directory.
#pragma once

#include <string>

#include "support/scratch.h"

namespace clipbundle::testing {

// How a run of the program ended and the exact bytes it printed.
struct Ran {
    int status;       // exit status; -1 when it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the program in the current directory with arguments (shell words), its
// output captured beside the scratch directory. prefix goes before the program
// (a POSIX `timeout 10`, say), and before the emulator that runs a cross-built
// one; a prefix that starts it through sh -c must pass on "$0" "$@".
Ran run_program(const Scratch& scratch, const std::string& arguments, const std::string& prefix = "");

// Runs clipbundle-inspect the same way.
Ran run_inspect(const Scratch& scratch, const std::string& arguments, const std::string& prefix = "");

// Runs the program at path (clipbundle-convert, say) the same way.
Ran run_tool(const char* path, const Scratch& scratch, const std::string& arguments, const std::string& prefix = "");

// Runs clipbundle-inspect the same way with standard output and standard error
// to one file, as `2>&1` sends them: out holds both, in the order they came; err is empty.
Ran run_inspect_merged(const Scratch& scratch, const std::string& arguments);

}  // namespace clipbundle::testing
