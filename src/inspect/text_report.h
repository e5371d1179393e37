// The findings as the text report gives them: results on the output stream,
// problems on the error stream, one line each, in the order they were found.
#pragma once

#include "inspect/findings.h"
#include "inspect/report.h"

namespace clipbundle::inspect {

// The bundle check (and --extract and --budget): the count byte, each clip with
// its offset, length, format, levels and CRC-32 and its problems, then what the
// bundle holds past them. The status.
int show_bundle(const Findings& findings, Report& report);

// --sources: each source as clipbundle would pack it, and its problems. The status.
int show_sources(const Findings& findings, Report& report);

// --verify: up to date, with what follows the bundle; or where it differs. The status.
int show_verify(const Findings& findings, Report& report);

}  // namespace clipbundle::inspect
