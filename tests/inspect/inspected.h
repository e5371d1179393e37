// Running clipbundle-inspect's core in the current folder with its two streams
// captured, for the inspector's tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "inspect/inspect.h"
#include "support/scratch.h"

namespace clipbundle::testing {

// What one run of the inspector printed and returned.
struct Inspected {
    int status;
    std::string out;
    std::string err;
};

// Runs the inspector with arguments, its streams captured beside scratch.
inline Inspected inspect(const Scratch& scratch, const std::vector<std::string>& arguments, bool utf8 = false) {
    const std::string out_path = scratch.output_file().string();
    const std::string err_path = out_path + ".err";
    std::FILE* out = std::fopen(out_path.c_str(), "wb");
    std::FILE* err = std::fopen(err_path.c_str(), "wb");
    const int status = inspect::run(arguments, out, err, utf8);
    std::fclose(out);
    std::fclose(err);
    return {status, read_file(out_path).value_or("<none>"), read_file(err_path).value_or("<none>")};
}

}  // namespace clipbundle::testing
