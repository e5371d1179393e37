// Running the real program under ptrace (Linux), held at a chosen write so a test
// can kill it there or do other work meanwhile, as a Ctrl+C, a crash or a second
// run would at that moment.
#pragma once

#include <functional>

namespace clipbundle::testing {

// What became of a traced run.
struct Traced {
    bool held = false;  // it reached the write it was to be held at
    int status = -1;    // exit status; -1 when it was killed or did not exit
};

// Runs the program in the current directory, its output thrown away, and holds it
// at the entry of its nth write into a file (a descriptor above 2: the console is
// not counted). at_hold runs then; it returns true to kill the program there,
// false to let it run on to its end.
Traced run_traced(int nth_write, const std::function<bool()>& at_hold);

}  // namespace clipbundle::testing
