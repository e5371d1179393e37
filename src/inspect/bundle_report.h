// The report on a clip bundle: its header, each clip's offset, length, format,
// duration and levels, what is wrong with it; and the clips extracted as WAV files.
#pragma once

#include "inspect/command_line.h"
#include "inspect/report.h"

namespace clipbundle::inspect {

// Checks and describes the bundle, extracting its clips when asked; the status.
int inspect_bundle(const Request& request, Report& report);

}  // namespace clipbundle::inspect
