// How long each clip may be: the rate that lets the sounds fit (lowered with
// --fit) and, with --cut, the frames of each that are kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/options.h"

namespace clipbundle::convert {

// The rates --fit tries, highest first.
extern const std::uint32_t fit_rates[11];

// A sound to make a clip of: its length, at its own rate.
struct Length {
    std::int64_t frames = 0;
    std::uint32_t rate = 0;
};

// The outcome: the rate for every clip, and each clip's most frames.
struct Plan {
    std::uint32_t rate = 0;
    std::vector<std::int64_t> most_frames;
    std::vector<bool> cut;
};

// The plan for sounds in options' format, within options' budget, lowered and cut
// as options allow; nullopt with why (the line to print) when they cannot fit.
std::optional<Plan> plan_clips(const std::vector<Length>& sounds, const Options& options, std::string& why);

// A format in words: "8000 Hz, 8-bit, mono".
std::string describe(const Format& format);

// seconds with places decimals.
std::string seconds_text(double seconds, int places = 2);

}  // namespace clipbundle::convert
