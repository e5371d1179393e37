// A C header for a bundle that firmware links in: the declarations of the array
// and length that --c-array defines, and a macro for each fact of the bundle.
#pragma once

#include <string>

#include "inspect/command_line.h"
#include "inspect/report.h"

namespace clipbundle::inspect {

// name as its macros start: upper-cased.
std::string macro_prefix(const std::string& name);

// Prints the header for the bundle of request, named request.array_name; the
// bundle's problems go to the error stream. The status.
int print_c_header(const Request& request, Report& report);

}  // namespace clipbundle::inspect
