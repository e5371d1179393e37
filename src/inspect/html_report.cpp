#include "inspect/html_report.h"

#include <filesystem>
#include <string>
#include <string_view>

#include "inspect/bundle_input.h"
#include "inspect/html_page.h"
#include "inspect/html_view.h"
#include "inspect/inspect.h"
#include "platform/platform.h"

namespace clipbundle::inspect {
namespace {

// Why the page may not go to path: it is a device or a pipe (which the
// replacement does not write), or a file this run read. Empty when it may; a
// folder is left to the replacement, which gives the system's reason.
std::string refusal(const Findings& findings, const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status) && !std::filesystem::is_symlink(status))
        return "is a device or a pipe, not a file (--html - writes the page to standard output)";
    if (findings.page_read.empty() || (!error && std::filesystem::is_directory(status))) return "";
    return "is " + findings.page_read;
}

// Writes page to request.page; false, the error reported, when it cannot.
bool put_page(const Request& request, const Findings& findings, const std::string& page, const Report& report) {
    if (request.page == standard_output_name) {
        (void)std::fwrite(page.data(), 1, page.size(), report.out);  // a failed write is caught at the end
        return true;
    }
    const std::string name = printable(request.page);
    const std::string refused = refusal(findings, request.page);
    if (!refused.empty()) {
        report.error(name + ": " + refused + "; it is not written over");
        return false;
    }
    platform::ReplaceOptions options;
    options.follow_links = false;
    platform::Replacement file;
    if (!file.begin(request.page, options) || !file.write(page)) {
        report.error(name + ": cannot be written: " + platform::failure_reason());
        return false;
    }
    if (file.commit() != platform::Replacement::Result::done) {
        const std::string why = platform::failure_reason();
        report.error(name + ": cannot be written: " + why + "; no part of it is left");
        return false;
    }
    return true;
}

}  // namespace

int show_html(const Request& request, const Findings& findings, const Bytes& bytes,
              Report& report) {
    if (!findings.error.empty()) {
        report.error(findings.error);
        return usage;
    }
    const std::string_view held(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string page = html_page(page_of(findings, held, request.format));
    if (!put_page(request, findings, page, report)) return usage;
    for (const Problem& problem : findings.problems) report.problem(problem.about, problem.words);
    return findings.status();
}

}  // namespace clipbundle::inspect
