// Whether a bundle is the one clipbundle would make now: the same settings
// reader and the same statuses, the bundle built in memory, no file written.
#pragma once

#include "inspect/command_line.h"
#include "inspect/report.h"

namespace clipbundle::inspect {

// Compares the bundle of request byte for byte with what clipbundle would make
// from setup.ini and its sources now; the status.
int verify_bundle(const Request& request, Report& report);

}  // namespace clipbundle::inspect
