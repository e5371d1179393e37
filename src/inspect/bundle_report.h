// The report on a clip bundle: its header, each clip's offset, length, format,
// duration and levels, what is wrong with it; and the clips extracted as WAV files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/command_line.h"
#include "inspect/report.h"
#include "inspect/sources.h"
#include "platform/platform.h"

namespace clipbundle::inspect {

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

// Opens the bundle at path and reads its first bytes; false, reason set, when it
// cannot.
bool read_bundle_head(const std::string& path, BundleHead& head);

// The plan of each clip of the bundle whose first bytes head holds, as its check
// makes them; none when head holds no whole header.
std::vector<ClipPlan> bundle_plans(const Request& request, const BundleHead& head);

}  // namespace clipbundle::inspect
