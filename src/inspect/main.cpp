// clipbundle-inspect: checks and describes clip bundles and their sources; see
// --help. Results go to standard output, problems to standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "inspect/inspect.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    clipbundle::platform::prepare_process();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = clipbundle::inspect::run(arguments, stdout, stderr, clipbundle::platform::utf8_terminal(stdout));
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        (void)std::fputs("clipbundle-inspect: standard output: cannot be written\n", stderr);  // nowhere else to say it
        return clipbundle::inspect::usage;
    }
    return status;
}
