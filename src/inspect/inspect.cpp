#include "inspect/inspect.h"

#include <optional>

#include "inspect/bundle_report.h"
#include "inspect/c_array.h"
#include "inspect/c_header.h"
#include "inspect/canonical.h"
#include "inspect/command_line.h"
#include "inspect/html_report.h"
#include "inspect/json_report.h"
#include "inspect/report.h"
#include "inspect/sources.h"
#include "inspect/verify.h"
#include "version.h"

namespace clipbundle::inspect {

int run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err, bool utf8) {
    std::string error;
    std::optional<Request> request = parse(arguments, error);
    Report report{out, err, utf8};
    if (!request) {
        report.error(error);
        report.put_problem(std::string("Try '") + program + " --help' for more information.");
        return usage;
    }
    const bool reads_bundle = request->mode != Request::help && request->mode != Request::version &&
                              request->mode != Request::sources && request->mode != Request::canonical;
    if (reads_bundle && !take_standard_input(*request, report)) return usage;
    if (request->json) return print_json(*request, report);
    switch (request->mode) {
        case Request::help: (void)std::fputs(usage_text, out); return sound;
        case Request::version: report.line(std::string(program) + " " + CLIPBUNDLE_VERSION); return sound;
        case Request::sources: return inspect_sources(report);
        case Request::c_array: return print_c_array(*request, report);
        case Request::c_header: return print_c_header(*request, report);
        case Request::verify: return verify_bundle(*request, report);
        case Request::canonical: return make_canonical_copies(*request, report);
        case Request::html: return write_html_page(*request, report);
        default: return inspect_bundle(*request, report);
    }
}

}  // namespace clipbundle::inspect
