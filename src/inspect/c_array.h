// A bundle as C source, for firmware that links its clips in: the bytes of
// wav.bin as an array and its length, as xxd -i writes them; aligned and in a
// linker section of its own when asked.
#pragma once

#include <string>

#include "inspect/command_line.h"
#include "inspect/report.h"

namespace clipbundle::inspect {

// True when name can name a C and C++ variable: an identifier, no keyword, none
// that C or C++ reserve (a leading underscore and capital, a double underscore).
bool c_identifier(const std::string& name);

// True when name can name a linker section in a string in C: letters, digits
// and . _ $ , - (a comma for Mach-O's segment,section).
bool section_name(const std::string& name);

// Checks the bundle of request as the report does, its lines left out, before C
// is written for it: the sound's problems are warnings on the error stream. usage
// or problem when no C is to be written (a usage error, a bundle that is not
// sound itself), else 0.
int check_before_c(const Request& request, Report& report);

// Prints the bundle of request as C source named request.array_name; the
// bundle's problems go to the error stream. The status.
int print_c_array(const Request& request, Report& report);

}  // namespace clipbundle::inspect
