/*
 * Builds one JSON document from findings that are already complete and prints it indented by two
 * spaces. show_json picks the builder by mode, and the builders share the helpers for problems and
 * formats, so those look alike in each document. A fact that is not known is mostly written as
 * null, so its key stays, while budget and after appear only where they apply.
 */
#include "inspect/json_report.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "inspect/crc32.h"

namespace clipbundle::inspect {
namespace {

// Keys in the order a reader of the text report knows them.
using Json = nlohmann::ordered_json;

// A problem as JSON: its code, the clip it is about (null for none) and its words.
Json problem_json(const Problem& problem) {
    // Keys come out in the order they are assigned, so moving a line changes the document.
    Json json;
    json["code"] = code_name(problem.code);
    // Clips count from 1, which leaves 0 for no clip. Both arms are wrapped in Json since nullptr
    // and a number have no common type.
    json["clip"] = problem.clip == 0 ? Json(nullptr) : Json(problem.clip);
    json["message"] = problem.about + ": " + problem.words;
    return json;
}

Json problems_json(const Findings& findings) {
    // Made an array from the start: a default Json is null, and findings without problems would
    // print that instead of [].
    Json problems = Json::array();
    for (const Problem& problem : findings.problems) problems.push_back(problem_json(problem));
    return problems;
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

// A clip as JSON; a clip cut short with a null CRC-32.
Json clip_json(const ClipFinding& clip) {
    const std::optional<Format>& format = clip.format;
    // Counted in bytes, not samples, and unsigned, so samples_to must not be below samples_from.
    const std::uint64_t samples = clip.samples_to - clip.samples_from;
    Json json;
    json["offset"] = clip.offset;
    json["length"] = clip.length;
    json["crc32"] = clip.crc ? Json(crc_text(*clip.crc)) : Json(nullptr);
    json["format"] = format_json(format);
    // Seconds: 12000 bytes of 16-bit mono at 8000 Hz are 12000 / 2 / 8000 = 0.75. The cast comes
    // first to keep the fraction, and the tests for zero guard both divisions.
    json["duration"] = format && format->extractable() && format->frame_bytes() > 0 && format->rate > 0
                           ? Json(static_cast<double>(samples) / format->frame_bytes() / format->rate)
                           : Json(nullptr);
    json["source"] = clip.source ? Json(*clip.source) : Json(nullptr);
    return json;
}

Json bundle_json(const Findings& f) {
    const BundleFinding& b = f.bundle;
    Json json;
    json["bundle"] = b.name;
    json["size"] = b.size;
    json["count"] = b.count ? Json(*b.count) : Json(nullptr);
    json["crc32"] = b.crc ? Json(crc_text(*b.crc)) : Json(nullptr);
    json["clips"] = Json::array();
    for (const ClipFinding& clip : b.clips) json["clips"].push_back(clip_json(clip));
    // A bundle of exactly the budget's size fits. The nested braces of key and value pairs become
    // an object.
    if (b.budget) json["budget"] = {{"bytes", *b.budget}, {"fits", b.size <= *b.budget}};
    json["problems"] = problems_json(f);
    return json;
}

Json sources_json(const Findings& f) {
    Json json;
    json["sources"] = Json::array();
    for (const SourceFinding& source : f.sources) {
        const WavHeader& header = source.header;
        // A header may hold a format with a rate or channel count of zero; the whole format is
        // then null.
        const bool known = header.has_format && header.format.rate > 0 && header.format.channels > 0;
        Json entry;
        entry["key"] = source.key;
        entry["name"] = source.name;
        // A source that did not open keeps its entry, with null for what could not be measured.
        entry["size"] = source.opened ? Json(source.size) : Json(nullptr);
        entry["clip_length"] = source.opened ? Json(source.clip_length) : Json(nullptr);
        entry["format"] = format_json(known ? std::optional<Format>(header.format) : std::nullopt);
        json["sources"].push_back(entry);
    }
    json["problems"] = problems_json(f);
    return json;
}

Json verify_json(const Findings& f) {
    Json json;
    json["bundle"] = f.bundle.name;
    // Without a verify result this is false, and the test in front keeps the empty optional from
    // being read.
    json["up_to_date"] = f.verify && f.verify->up_to_date;
    // Written only when the bundle matches and bytes follow it; fill is null when tail_fill holds
    // no value.
    if (f.verify && f.verify->up_to_date && f.verify->tail > 0)
        json["after"] = {{"bytes", f.verify->tail},
                         {"fill", f.verify->tail_fill ? Json(*f.verify->tail_fill) : Json(nullptr)}};
    json["problems"] = problems_json(f);
    return json;
}

}  // namespace

int show_json(const Request& request, const Findings& findings, const Report& report) {
    if (!findings.error.empty()) {
        report.error(findings.error);
        return findings.status();
    }
    const Json json = request.mode == Request::sources  ? sources_json(findings)
                      : request.mode == Request::verify ? verify_json(findings)
                                                        : bundle_json(findings);
    report.line(json.dump(2));
    // Problems in the document still decide the exit status, so a script can test that alone.
    return findings.status();
}

}  // namespace clipbundle::inspect
