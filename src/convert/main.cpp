// clipbundle-convert: converts a sound file into a WAV file that clipbundle
// packs as it is; see --help. Results go to standard output, problems to
// standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    clipbundle::platform::prepare_process();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = clipbundle::convert::run(arguments, stdout, stderr);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        (void)std::fputs("clipbundle-convert: standard output: cannot be written\n", stderr);  // nowhere else to say it
        return clipbundle::convert::failed;
    }
    return status;
}
