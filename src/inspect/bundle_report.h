// The report on a clip bundle: its header, each clip's offset, length, format,
// duration and levels, what is wrong with it; and the clips extracted as WAV files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/bundle.h"
#include "inspect/command_line.h"
#include "inspect/report.h"
#include "inspect/sources.h"
#include "platform/platform.h"

namespace clipbundle::inspect {

// Most bytes a bundle holds: its header and two clips of the longest length.
constexpr std::uint64_t largest_bundle = 1 + 2 * max_clips + max_clips * max_clip_bytes;

// Reads standard input into request when it is the bundle: all of it, or one byte
// more than any bundle holds; false, the error reported, when it cannot be read.
bool take_standard_input(Request& request, const Report& report);

// Opens the bundle that request names, as platform::open_source does; "-" is
// standard input as take_standard_input holds it.
platform::File open_bundle(const Request& request, std::int64_t& size, platform::Opened* opened = nullptr,
                           std::string* reason = nullptr);

// Checks and describes the bundle, extracting its clips when asked; the status.
int inspect_bundle(const Request& request, Report& report);

// The first bytes of the bundle file, as many as the largest bundle takes: what a
// device's reader sees of it; the rest is never read.
struct BundleHead {
    platform::File file;
    std::int64_t size = -1;
    std::vector<unsigned char> bytes;
    std::string reason;  // the system's, when it cannot be opened or read
};

// Opens the bundle that request names and reads its first bytes; false, reason set, when it
// cannot.
bool read_bundle_head(const Request& request, BundleHead& head);

// The plan of each clip of the bundle whose first bytes head holds, as its check
// makes them; none when head holds no whole header.
std::vector<ClipPlan> bundle_plans(const Request& request, const BundleHead& head);

}  // namespace clipbundle::inspect
