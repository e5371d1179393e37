#include "inspect/json_report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <vector>

#include <clipbundle/bundle.h>

#include "conversion/bundle.h"
#include "inspect/bundle_report.h"
#include "inspect/crc32.h"
#include "inspect/inspect.h"
#include "inspect/sources.h"
#include "inspect/verify.h"
#include "platform/platform.h"

namespace clipbundle::inspect {
namespace {

// Keys in the order a reader of the text report knows them.
using Json = nlohmann::ordered_json;

// The words a problem's text starts with, and its code.
struct Coded {
    const char* start;
    const char* code;
};

// Longer starts before the shorter ones they begin with.
constexpr Coded codes[] = {
    {"empty", "empty"},
    {"larger than any bundle", "oversized"},
    {"the count byte is 0", "interrupted"},
    {"the count byte is", "bad_count"},
    {"the header is cut short", "truncated"},
    {"does not fit the budget", "over_budget"},
    {"silent", "silence"},
    {"a click", "click"},
    {"a DC offset", "dc_offset"},
    {"clipping", "clipping"},
    {"stereo", "channels"},
    {"clips 1 and 2 differ", "formats_differ"},
    {"cannot be opened", "cannot_open"},
    {"its clip is longer than", "too_large"},
    {"not a WAV file", "not_wav"},
    {"its 'fmt ' chunk gives", "bad_format"},
    {"its clip holds", "not_pcm"},
    {"its samples are big-endian", "big_endian"},
    {"its samples are shifted", "shifted_samples"},
    {"its samples are ", "not_pcm"},
    {"its source ", "not_wav"},
    {"it starts with", "header_in_clip"},
    {"it lacks the first", "samples_missing"},
    {"it ends with", "bytes_after_samples"},
    {"no canonical copy", "no_canonical_copy"},
    {"no 'data' chunk", "no_data"},
    {"its clip would start with", "header_in_clip"},
    {"its clip would miss", "samples_missing"},
    {"its clip would end with", "bytes_after_samples"},
    {"names no file1", "no_file1"},
    {"clipbundle would stop", "would_fail"},
    {"not there", "missing"},
    {"differs from what clipbundle would make", "differs"},
};

bool starts_with(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// The clip that a problem's text names at its start ("clip 2: ...", "clip 2 is
// cut short"), 0 for none; at is set past "clip N: ".
unsigned clip_named(const std::string& text, std::size_t& at) {
    at = 0;
    if (text.size() < 7 || !starts_with(text, "clip ") || (text[5] != '1' && text[5] != '2')) return 0;
    if (text.compare(6, 2, ": ") == 0) at = 8;
    return static_cast<unsigned>(text[5] - '0');
}

// A problem as JSON: its code, the clip it is about (null for none) and its words.
Json problem_json(const Problem& problem, unsigned clip) {
    Json json;
    json["code"] = problem_code(problem.text);
    json["clip"] = clip == 0 ? Json(nullptr) : Json(clip);
    json["message"] = problem.what + ": " + problem.text;
    return json;
}

// A format as JSON: encoding, rate, bits, channels.
Json format_json(const std::optional<Format>& format) {
    if (!format) return nullptr;
    Json json;
    json["encoding"] = format->encoding == Format::pcm          ? std::string("pcm")
                       : format->encoding == Format::ieee_float ? std::string("float")
                                                                : encoding_name(format->tag);
    json["rate"] = format->rate;
    json["bits"] = format->bits;
    json["channels"] = format->channels;
    return json;
}

// The clips of the bundle whose first bytes head holds, as JSON: as the device's
// reader finds them; for a bundle cut short, those whose length fields are
// whole, a clip cut short with a null CRC-32. Formats as the check judges them.
Json clips_json(const Request& request, const BundleHead& head) {
    Json clips = Json::array();
    const std::vector<unsigned char>& bytes = head.bytes;
    clipbundle_view view{};
    const bool sound = clipbundle_parse(bytes.data(), bytes.size(), &view) == CLIPBUNDLE_OK;
    const std::vector<ClipPlan> plans = bundle_plans(request, head);
    const std::vector<NamedSource> named = plans.empty() ? std::vector<NamedSource>() : named_sources();
    std::uint64_t offset = plans.empty() ? 0 : header_bytes(plans.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const std::size_t length = sound ? view.clip[i].size : length_in_field(bytes[1 + 2 * i], bytes[2 + 2 * i]);
        const bool whole = offset + length <= bytes.size();
        const std::optional<Format>& format = plans[i].format;
        const std::uint64_t samples = std::min<std::uint64_t>(plans[i].samples_to, length) -
                                      std::min<std::uint64_t>(plans[i].samples_from, length);
        Json clip;
        clip["offset"] = sound ? static_cast<std::uint64_t>(view.clip[i].data - bytes.data()) : offset;
        clip["length"] = length;
        clip["crc32"] = whole ? Json(crc_text(crc32(0, bytes.data() + offset, length))) : Json(nullptr);
        clip["format"] = format_json(format);
        clip["duration"] = format && format->extractable() && format->frame_bytes() > 0 && format->rate > 0
                               ? Json(static_cast<double>(samples) / format->frame_bytes() / format->rate)
                               : Json(nullptr);
        clip["source"] = i < named.size() ? Json(printable(named[i].name)) : Json(nullptr);
        clips.push_back(clip);
        offset += length;
    }
    return clips;
}

// The bundle check as JSON.
int bundle_json(const Request& request, Report& report, Json& json) {
    std::vector<Problem> problems;
    Report quiet{nullptr, report.err, report.utf8};
    quiet.record = &problems;
    Request check = request;
    check.json = false;
    const int status = inspect_bundle(check, quiet);
    if (status == usage) return usage;
    BundleHead head;
    if (!read_bundle_head(request, head)) {
        report.error(printable(request.bundle) + ": " + head.reason);
        return usage;
    }
    // A file larger than any bundle is not read past what a bundle can hold.
    const auto size = static_cast<std::uint64_t>(head.size);
    const bool whole = head.bytes.size() == size;
    json["bundle"] = printable(request.bundle);
    json["size"] = size;
    json["count"] = head.bytes.empty() ? Json(nullptr) : Json(head.bytes[0]);
    json["crc32"] = whole ? Json(crc_text(crc32(0, head.bytes.data(), head.bytes.size()))) : Json(nullptr);
    json["clips"] = whole ? clips_json(request, head) : Json::array();
    if (request.budget) json["budget"] = {{"bytes", *request.budget}, {"fits", size <= *request.budget}};
    json["problems"] = Json::array();
    for (const Problem& problem : problems) {
        std::size_t at = 0;
        json["problems"].push_back(problem_json(problem, clip_named(problem.text, at)));
    }
    return status;
}

// --sources as JSON.
int sources_json(Report& report, Json& json) {
    std::vector<Problem> problems;
    Report quiet{nullptr, report.err, report.utf8};
    quiet.record = &problems;
    const int status = inspect_sources(quiet);
    const std::vector<NamedSource> named = named_sources();
    json["sources"] = Json::array();
    for (const NamedSource& source : named) {
        Json entry;
        entry["key"] = source.key;
        entry["name"] = printable(source.name);
        std::int64_t size = -1;
        const platform::File file = platform::open_source(source.name, size);
        entry["size"] = file ? Json(size) : Json(nullptr);
        entry["clip_length"] = file ? Json(clip_length(static_cast<std::uint64_t>(size))) : Json(nullptr);
        entry["format"] = format_json(source.format);
        json["sources"].push_back(entry);
    }
    json["problems"] = Json::array();
    for (const Problem& problem : problems) {
        // A source's problem names it; its place in setup.ini is its clip's.
        unsigned clip = 0;
        for (std::size_t i = 0; i < named.size() && clip == 0; ++i)
            if (printable(named[i].name) == problem.what) clip = static_cast<unsigned>(i + 1);
        json["problems"].push_back(problem_json(problem, clip));
    }
    return status;
}

// --verify as JSON.
int verify_json(const Request& request, Report& report, Json& json) {
    std::vector<Problem> problems;
    Report quiet{nullptr, report.err, report.utf8};
    quiet.record = &problems;
    const int status = verify_bundle(request, quiet);
    if (status == usage) return usage;
    json["bundle"] = printable(request.bundle);
    json["up_to_date"] = status == sound;
    json["problems"] = Json::array();
    for (const Problem& problem : problems) {
        std::size_t at = 0;
        json["problems"].push_back(problem_json(problem, clip_named(problem.text, at)));
    }
    return status;
}

}  // namespace

std::string problem_code(const std::string& text) {
    std::size_t at = 0;
    const unsigned clip = clip_named(text, at);
    if (clip != 0 && at == 0) return "truncated";  // "clip N is cut short"
    const std::string words = text.substr(at);
    if (words.find(" past the last clip") != std::string::npos) return "trailing_bytes";
    if (clip != 0 && words.find(" channels: ") != std::string::npos) return "channels";
    // A clip judged by its source: "clip 1: drum.wav has no 'data' chunk: ...".
    if (clip != 0 && words.find(" has no 'data' chunk") != std::string::npos) return "no_data";
    if (clip != 0 && words.find(" has no 'fmt ' chunk") != std::string::npos) return "no_format";
    for (const Coded& coded : codes)
        if (starts_with(words, coded.start)) return coded.code;
    return "other";
}

int print_json(const Request& request, Report& report) {
    Json json;
    const int status = request.mode == Request::sources  ? sources_json(report, json)
                       : request.mode == Request::verify ? verify_json(request, report, json)
                                                         : bundle_json(request, report, json);
    if (status != usage) report.line(json.dump(2));
    return status;
}

}  // namespace clipbundle::inspect
