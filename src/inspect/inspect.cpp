/*
 * Turns the command line into a request and carries it out in stages, each of which can end the
 * run with an exit status. Help, version and canonical copies finish first, then standard input is
 * taken for the modes that may need it, and the two C outputs print on their own. What is left
 * goes through analyse, and its findings are handed to one printer that returns the status.
 */
#include "inspect/inspect.h"

#include <optional>

#include "inspect/analysis.h"
#include "inspect/bundle_input.h"
#include "inspect/c_array.h"
#include "inspect/c_header.h"
#include "inspect/canonical.h"
#include "inspect/command_line.h"
#include "inspect/json_report.h"
#include "inspect/report.h"
#include "inspect/text_report.h"
#include "version.h"

namespace clipbundle::inspect {
namespace {

// The findings that request's mode shows: each file it reads read once.
Findings analyse(const Request& request) {
    if (request.mode == Request::sources) return analyse_sources();
    if (request.mode == Request::verify) return analyse_verify(request);
    // Any mode not named above lands here, so a new mode with findings of its own needs its branch
    // before this line.
    return analyse_bundle(request, Depth::sound);
}

}  // namespace

int run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err, bool utf8) {
    std::string error;
    std::optional<Request> request = parse(arguments, error);
    Report report{out, err, utf8};
    if (!request) {
        report.error(error);
        report.put_problem(std::string("Try '") + program + " --help' for more information.");
        return usage;
    }
    switch (request->mode) {
        case Request::help: (void)std::fputs(usage_text, out); return sound;
        case Request::version: report.line(std::string(program) + " " + CLIPBUNDLE_VERSION); return sound;
        case Request::canonical: return make_canonical_copies(*request, report);
        default: break;
    }
    // Comes before the first step that works on the bundle; a failure ends the run with nothing
    // printed as a result.
    if (request->mode != Request::sources && !take_standard_input(*request, report)) return usage;
    if (request->mode == Request::c_array) return print_c_array(*request, report);
    if (request->mode == Request::c_header) return print_c_header(*request, report);
    const Findings findings = analyse(*request);
    // Tested before the mode, because show_json picks the document for the mode itself; the
    // printers below are for text.
    if (request->json) return show_json(*request, findings, report);
    if (request->mode == Request::sources) return show_sources(findings, report);
    if (request->mode == Request::verify) return show_verify(findings, report);
    return show_bundle(findings, report);
}

}  // namespace clipbundle::inspect
