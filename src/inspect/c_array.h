// A bundle as C source, for firmware that links its clips in: the bytes of
// wav.bin as an array and its length, as xxd -i writes them, declared first;
// aligned and in a linker section of its own when asked.
#pragma once

#include <vector>

#include "inspect/bundle_input.h"
#include "inspect/command_line.h"
#include "inspect/findings.h"
#include "inspect/report.h"

namespace clipbundle::inspect {

// Analyses the structure of the bundle of request before C is written for it (its
// count, lengths and size, and what its sources put into its clips; not its
// sound), its bytes into bytes; its problems go to the error stream as warnings.
Findings check_before_c(const Request& request, Report& report, Bytes& bytes);

// The status when no C is to be written for the bundle of findings (an error,
// a bundle that is not sound itself); 0 when it is.
int refusal(const Findings& findings);

// Prints the bundle of request as C source named request.array_name; the
// bundle's problems go to the error stream. The status.
int print_c_array(const Request& request, Report& report);

}  // namespace clipbundle::inspect
