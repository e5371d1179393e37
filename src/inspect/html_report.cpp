#include "inspect/html_report.h"

#include <clipbundle/bundle.h>

#include <optional>
#include <string>
#include <vector>

#include "conversion/bundle.h"
#include "conversion/names.h"
#include "inspect/bundle_report.h"
#include "inspect/crc32.h"
#include "inspect/html_page.h"
#include "inspect/inspect.h"
#include "inspect/json_report.h"
#include "inspect/sources.h"
#include "platform/platform.h"

namespace clipbundle::inspect {
namespace {

// What the page is made of: the check's findings, as the report gives them.
struct Checked {
    int status = sound;
    std::vector<Problem> problems;
    BundleHead head;
    std::vector<ClipPlan> plans;
    std::vector<NamedSource> sources;
    std::vector<std::string> source_bytes;  // each source's bytes, when it packs to its clip
};

// The clip that a problem's words are about ("clip 2: ..."), 0 for none.
unsigned clip_of(const Problem& problem) {
    const std::string& text = problem.text;
    return text.size() > 7 && text.compare(0, 5, "clip ") == 0 && (text[5] == '1' || text[5] == '2') &&
                   text.compare(6, 2, ": ") == 0
               ? static_cast<unsigned>(text[5] - '0')
               : 0;
}

// The frame of the clip as the device plays it that a problem is at, where
// its words place it: a click at the first or last sample, header bytes at the
// clip's start, bytes that are no samples where they start.
std::optional<std::uint64_t> sample_of(const Problem& problem, const ClipPlan& plan, const Format& played,
                                       std::uint64_t length) {
    const std::uint64_t frame = played.frame_bytes();
    const std::uint64_t to = plan.samples_to < length ? plan.samples_to : length;
    const auto says = [&problem](const char* words) { return problem.text.find(words) != std::string::npos; };
    if (says(": a click at its start")) return plan.samples_from / frame;
    if (says(": a click at its end") && to >= frame) return (to - frame) / frame;
    if (says(": it starts with ")) return 0;
    if (says(": it ends with ")) return to / frame;
    return std::nullopt;
}

// The source's bytes when it is one setup.ini names for clip i and packs to
// exactly the clip's bytes: the source the page plays beside the clip.
std::string packing_source(const NamedSource& source, std::string_view clip) {
    if (!source.opened || clip_length(source.size) != clip.size()) return "";
    std::string bytes;
    if (platform::read_whole(source.name, bytes) != platform::Opened::ok || bytes.size() < wav_header_bytes ||
        std::string_view(bytes).substr(wav_header_bytes) != clip)
        return "";
    return bytes;
}

// Runs the check, recording its problems, and reads what the page shows.
bool check(const Request& request, Report& report, Checked& checked) {
    Report quiet{nullptr, report.err, report.utf8};
    quiet.record = &checked.problems;
    Request describe = request;
    describe.mode = Request::describe;
    checked.status = inspect_bundle(describe, quiet);
    if (checked.status == usage) return false;
    if (!read_bundle_head(request, checked.head)) {
        report.error(printable(request.bundle) + ": " + checked.head.reason);
        checked.status = usage;
        return false;
    }
    checked.plans = bundle_plans(request, checked.head);
    checked.sources = named_sources();
    return true;
}

// The format a clip plays in: its own where the tool decodes it (as a
// little-endian device reads it), else --format's or 8000 Hz 8-bit mono.
Format played_format(const Request& request, const ClipPlan& plan, std::string& text) {
    if (plan.format && plan.format->usable()) {
        Format format = *plan.format;
        text = format.describe() + " (" + plan.origin + ")";
        if (format.big_endian && format.bits > 8) text += ", played little-endian as a device reads it";
        format.big_endian = false;
        return format;
    }
    Format format;
    format.rate = 8000;
    format.bits = 8;
    format.channels = 1;
    std::string as = "PCM 8-bit mono 8000 Hz";
    if (request.format && request.format->usable()) {
        format = *request.format;
        as = format.describe() + " (--format)";
    }
    text = plan.format    ? plan.format->describe() + " (" + plan.origin + "), played as " + as
           : !plan.not_wav.empty() ? plan.not_wav + ", played as " + as
                                   : "format unknown, played as " + as + " (give --format RATE,BITS,CHANNELS)";
    return format;
}

std::string budget_text(const Request& request, std::uint64_t size) {
    if (!request.budget) return "";
    const std::uint64_t budget = *request.budget;
    return size <= budget ? "fits the budget of " + bytes(budget) + ", " + bytes(budget - size) + " left"
                          : "does not fit the budget of " + bytes(budget) + ": " + bytes(size - budget) + " over";
}

// The page's description of what the check found.
PageBundle describe_page(const Request& request, Checked& checked) {
    const BundleHead& head = checked.head;
    PageBundle page;
    page.name = printable(request.bundle);
    const auto size = static_cast<std::uint64_t>(head.size);
    page.size = request.standard_input && size > largest_bundle ? "more than " + bytes(largest_bundle) : bytes(size);
    if (head.bytes.size() == size) page.crc = crc32(0, head.bytes.data(), head.bytes.size());
    page.budget = budget_text(request, size);
    clipbundle_view view{};
    page.plays = size <= largest_bundle &&
                 clipbundle_parse(head.bytes.data(), head.bytes.size(), &view) == CLIPBUNDLE_OK;
    page.problem_count = checked.problems.size();
    if (page.plays) {
        checked.source_bytes.resize(view.count);
        for (std::size_t i = 0; i < view.count; ++i) {
            PageClip clip;
            clip.number = static_cast<unsigned>(i + 1);
            clip.offset = static_cast<std::uint64_t>(view.clip[i].data - head.bytes.data());
            clip.bytes = std::string_view(reinterpret_cast<const char*>(view.clip[i].data), view.clip[i].size);
            clip.format = played_format(request, checked.plans[i], clip.format_text);
            clip.crc = crc32(0, view.clip[i].data, view.clip[i].size);
            if (i < checked.sources.size()) {
                checked.source_bytes[i] = packing_source(checked.sources[i], clip.bytes);
                if (!checked.source_bytes[i].empty()) {
                    clip.source_name = printable(checked.sources[i].name);
                    clip.source_head = checked.source_bytes[i].substr(0, wav_header_bytes);
                }
            }
            page.clips.push_back(clip);
        }
    }
    for (const Problem& problem : checked.problems) {
        const unsigned clip = clip_of(problem);
        PageProblem shown{problem_code(problem.text), std::nullopt, problem.what + ": " + problem.text};
        if (clip == 0 || clip > page.clips.size()) {
            page.problems.push_back(shown);
            continue;
        }
        PageClip& held = page.clips[clip - 1];
        shown.sample = sample_of(problem, checked.plans[clip - 1], held.format, held.bytes.size());
        held.problems.push_back(shown);
    }
    return page;
}

// Why the page may not go to path: it is a file this run reads. Empty when it may.
std::string read_here(const Request& request, const Checked& checked, const std::string& path) {
    if (platform::same_file(checked.head.file, path)) return "is the bundle being read";
    std::int64_t size = -1;
    const platform::File settings = platform::open_source(platform::local_path(names::settings_file), size);
    if (settings && platform::same_file(settings, path)) return std::string("is ") + names::settings_file;
    for (const NamedSource& source : checked.sources) {
        const platform::File file = platform::open_source(source.name, size);
        if (file && platform::same_file(file, path)) return "is " + printable(source.name) + ", which setup.ini names";
    }
    (void)request;
    return "";
}

// Writes page to request.page; false, the error reported, when it cannot.
bool put_page(const Request& request, const Checked& checked, const std::string& page, const Report& report) {
    if (request.page == standard_output_name) {
        (void)std::fwrite(page.data(), 1, page.size(), report.out);  // a failed write is caught at the end
        return true;
    }
    const std::string name = printable(request.page);
    const std::string refused = read_here(request, checked, request.page);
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

int write_html_page(const Request& request, Report& report) {
    Checked checked;
    if (!check(request, report, checked)) return usage;
    const std::string page = html_page(describe_page(request, checked));
    if (!put_page(request, checked, page, report)) return usage;
    for (const Problem& problem : checked.problems) report.problem(problem.what, problem.text);
    return checked.status;
}

}  // namespace clipbundle::inspect
