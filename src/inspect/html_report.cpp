#include "inspect/html_report.h"

#include <filesystem>
#include <string>
#include <string_view>

#include "pack/bundle.h"
#include "pack/names.h"
#include "pack/plan.h"
#include "inspect/bundle_input.h"
#include "inspect/html_page.h"
#include "inspect/html_view.h"
#include "inspect/inspect.h"
#include "platform/platform.h"
#include "settings/ini_file.h"

namespace clipbundle::inspect {
namespace {

// The sources that setup.ini names, by their names as they are (the findings
// hold them printable).
std::vector<std::string> source_names() {
    IniFile settings(platform::local_path(names::settings_file));
    return settings.load() ? named_in(settings) : std::vector<std::string>();
}

// The first 44 bytes of each source that packs to its clip, which with the
// clip's bytes are the whole source; empty for the others.
std::vector<std::string> source_heads(const Findings& findings, const std::vector<std::string>& names) {
    const std::vector<ClipFinding>& clips = findings.bundle.clips;
    std::vector<std::string> heads(clips.size());
    for (std::size_t i = 0; i < clips.size() && i < names.size(); ++i) {
        if (!clips[i].judged_by_source) continue;
        std::int64_t size = -1;
        const platform::File source = platform::open_source(names[i], size);
        std::string head(wav_header_bytes, '\0');
        if (source && static_cast<std::uint64_t>(size) == wav_header_bytes + clips[i].length &&
            platform::read_at(source, 0, head.data(), head.size()) == static_cast<std::int64_t>(head.size()))
            heads[i] = head;
    }
    return heads;
}

// Why the page may not go to path: it is a device or a pipe (which the
// replacement does not write), or a file this run reads. Empty when it may.
std::string read_here(const Request& request, const std::vector<std::string>& names, const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status) && !std::filesystem::is_symlink(status))
        return "is a device or a pipe, not a file (--html - writes the page to standard output)";
    std::int64_t size = -1;
    const platform::File bundle = open_bundle(request, size);
    if (bundle && platform::same_file(bundle, path)) return "is the bundle being read";
    const platform::File settings = platform::open_source(platform::local_path(names::settings_file), size);
    if (settings && platform::same_file(settings, path)) return std::string("is ") + names::settings_file;
    for (const std::string& name : names) {
        const platform::File source = platform::open_source(name, size);
        if (source && platform::same_file(source, path)) return "is " + printable(name) + ", which setup.ini names";
    }
    return "";
}

// Writes page to request.page; false, the error reported, when it cannot.
bool put_page(const Request& request, const std::vector<std::string>& names, const std::string& page,
              const Report& report) {
    if (request.page == standard_output_name) {
        (void)std::fwrite(page.data(), 1, page.size(), report.out);  // a failed write is caught at the end
        return true;
    }
    const std::string name = printable(request.page);
    const std::string refused = read_here(request, names, request.page);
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
    const std::vector<std::string> names = source_names();
    const std::string_view held(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string page = html_page(page_of(findings, held, request.format, source_heads(findings, names)));
    if (!put_page(request, names, page, report)) return usage;
    for (const Problem& problem : findings.problems) report.problem(problem.about, problem.words);
    return findings.status();
}

}  // namespace clipbundle::inspect
