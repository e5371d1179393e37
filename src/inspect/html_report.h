// --html FILE: the bundle check shown as one HTML page (html_page.h), written to
// FILE through a replacement as the other outputs are, or to standard output
// for "-".
#pragma once

#include "inspect/command_line.h"
#include "inspect/report.h"

namespace clipbundle::inspect {

// Checks the bundle of request and writes its page to request.page; the
// problems go to the error stream as the check tells them. The check's status,
// or usage when the page cannot be written.
int write_html_page(const Request& request, Report& report);

}  // namespace clipbundle::inspect
