// clipbundle-convert: any sound file in, a WAV file out that clipbundle packs as
// it is and clipbundle-inspect finds sound; see --help.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace clipbundle::convert {

// Exit statuses.
enum Status : int {
    written = 0,    // every output written
    no_fit = 1,     // the sound cannot be made to fit a clip, or holds no sound
    failed = 2,     // a usage error, an input not read or decoded, an output not written
};

// Runs the program on arguments (without the program's name): results to out,
// problems and notes to err, one line each. The exit status.
int run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

}  // namespace clipbundle::convert
