// --html FILE: the findings of the bundle check shown as one HTML page
// (html_view.h, html_page.h), written to FILE through a replacement as the other
// outputs are, or to standard output for "-".
#pragma once

#include "inspect/bundle_input.h"
#include "inspect/command_line.h"
#include "inspect/findings.h"
#include "inspect/report.h"

namespace clipbundle::inspect {

// Writes the page of findings, of the bundle whose bytes were read into bytes,
// to request.page; the problems go to the error stream as the text report
// gives them. The findings' status, or usage when the page cannot be written
// (or an error stopped the analysis: no page then).
int show_html(const Request& request, const Findings& findings, const Bytes& bytes,
              Report& report);

}  // namespace clipbundle::inspect
