// clipbundle-inspect: checks and describes a clip bundle, tells whether the
// sources in setup.ini will pack cleanly, and extracts a bundle's clips as WAV
// files. The maker/inspector pair's second half: clipbundle makes the bundle.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace clipbundle::inspect {

// Exit statuses.
enum Status : int {
    sound = 0,     // the bundle or the sources are as they should be
    problem = 1,   // something is wrong with them, said on the error stream
    usage = 2,     // the command line is wrong, or a file cannot be read or written
};

// Runs the tool on arguments (without the program's name) in the current
// directory: results go to out, problems to err. Level overviews use block
// characters when utf8 is true, ASCII otherwise.
int run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err, bool utf8);

}  // namespace clipbundle::inspect
