// The findings of the bundle check, --sources and --verify as one JSON document,
// for scripts: the facts of the text report, and each problem with its code.
#pragma once

#include "inspect/command_line.h"
#include "inspect/findings.h"
#include "inspect/report.h"

namespace clipbundle::inspect {

// Prints findings of request's mode as JSON on the output stream; an error that
// stopped the analysis goes to the error stream as text, with no document. The status.
int show_json(const Request& request, const Findings& findings, const Report& report);

}  // namespace clipbundle::inspect
