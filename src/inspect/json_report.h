// The results of the bundle check, --sources and --verify as one JSON document,
// for scripts: the facts of the text report, and each problem with a stable code.
#pragma once

#include <string>

#include "inspect/command_line.h"
#include "inspect/report.h"

namespace clipbundle::inspect {

// The stable word for a problem the text report tells as text (about what):
// "click", "truncated" and so on; "other" for none known.
std::string problem_code(const std::string& text);

// Prints the results of request's check as JSON on the output stream; errors
// that stop it go to the error stream as text, with no document. The status.
int print_json(const Request& request, Report& report);

}  // namespace clipbundle::inspect
