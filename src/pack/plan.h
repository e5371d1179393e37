// What clipbundle makes of setup.ini and its sources, worked out in one place for
// clipbundle and clipbundle-inspect: which sources setup.ini names, and the plan
// of the bundle they make.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/bundle.h"
#include "settings/ini_file.h"

namespace clipbundle {

// The names of the sources settings gives, as clipbundle takes them: file1, then
// file2 when it is not empty; none without file1. Reads only.
std::vector<std::string> named_in(IniFile& settings);

// The bundle of sources of given sizes: each clip's length, and the first source
// whose clip is longer than a length field holds (count when none is).
struct BundlePlan {
    std::size_t count = 0;
    std::array<std::uint16_t, max_clips> lengths{};
    std::size_t too_large = 0;

    // Bytes of the whole bundle.
    std::uint64_t size() const;
};

BundlePlan plan_bundle(const std::uint64_t* source_sizes, std::size_t count);

}  // namespace clipbundle
