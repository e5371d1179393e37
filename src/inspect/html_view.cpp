#include "inspect/html_view.h"

#include <string>

#include "inspect/levels.h"

namespace clipbundle::inspect {
namespace {

// "1 byte", "2 bytes", as the report counts them.
std::string counted(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string budget_text(const BundleFinding& bundle) {
    if (!bundle.budget) return "";
    const std::uint64_t budget = *bundle.budget;
    return bundle.size <= budget
               ? "fits the budget of " + counted(budget) + ", " + counted(budget - bundle.size) + " left"
               : "does not fit the budget of " + counted(budget) + ": " + counted(bundle.size - budget) + " over";
}

// The format a clip plays in, in text too: its own where the tool decodes it
// (as a little-endian device reads it, 12-bit samples as the 16 bits that hold
// them), else --format's or 8000 Hz 8-bit mono.
Format played_format(const ClipFinding& clip, const std::optional<Format>& fallback, std::string& text) {
    if (clip.format && clip.format->usable()) {
        Format format = clip.format->as_container();
        text = format.describe() + " (" + clip.origin + ")";
        if (format.big_endian && format.bits > 8) text += ", played little-endian as a device reads it";
        format.big_endian = false;
        return format;
    }
    Format format;
    format.rate = 8000;
    format.bits = 8;
    format.channels = 1;
    std::string as = "PCM 8-bit mono 8000 Hz";
    if (fallback && fallback->usable()) {
        format = *fallback;
        format.big_endian = false;
        as = format.describe() + " (--format)";
    }
    text = clip.format            ? clip.format->describe() + " (" + clip.origin + "), played as " + as
           : !clip.not_wav.empty() ? clip.not_wav + ", played as " + as
                                   : "format unknown, played as " + as + " (give --format RATE,BITS,CHANNELS)";
    return format;
}

// The frame of the clip's bytes, as the device plays them in played, that a
// problem is at: its own frame among the samples; the clip's start for header
// bytes in it; where the samples end for bytes after them (a pad byte among them).
std::optional<std::uint64_t> device_frame(const Problem& problem, const ClipFinding& clip, const Format& played) {
    const std::uint64_t frame = played.frame_bytes();
    const std::uint64_t to = clip.samples_to < clip.length ? clip.samples_to : clip.length;
    if (problem.frame) return (clip.samples_from + *problem.frame * frame) / frame;
    if (problem.code == Code::header_in_clip) return 0;
    if (problem.code == Code::bytes_after_samples || problem.code == Code::pad_click) return to / frame;
    return std::nullopt;
}

}  // namespace

PageBundle page_of(const Findings& findings, std::string_view bundle_bytes, const std::optional<Format>& fallback) {
    const BundleFinding& bundle = findings.bundle;
    PageBundle page;
    page.name = bundle.name;
    page.size = (bundle.size_is_least ? "more than " : "") + counted(bundle.size);
    page.crc = bundle.crc;
    page.budget = budget_text(bundle);
    page.plays = bundle.sound;
    page.problem_count = findings.problems.size();
    if (bundle.sound) {
        for (std::size_t i = 0; i < bundle.clips.size(); ++i) {
            const ClipFinding& found = bundle.clips[i];
            PageClip clip;
            clip.number = static_cast<unsigned>(i + 1);
            clip.offset = found.offset;
            clip.bytes = bundle_bytes.substr(static_cast<std::size_t>(found.offset), found.length);
            clip.format = played_format(found, fallback, clip.format_text);
            clip.crc = found.crc;
            if (!found.peaks.empty()) clip.levels = level_drawing(found.peaks, true);
            if (found.judged_by_source && found.source && !found.source_head.empty()) {
                clip.source_name = found.source;
                clip.source_head = found.source_head;
            }
            page.clips.push_back(clip);
        }
    }
    for (const Problem& problem : findings.problems) {
        PageProblem shown{code_name(problem.code), std::nullopt, problem.about + ": " + problem.words};
        if (problem.clip == 0 || problem.clip > page.clips.size()) {
            page.problems.push_back(shown);
            continue;
        }
        PageClip& clip = page.clips[problem.clip - 1];
        shown.sample = device_frame(problem, bundle.clips[problem.clip - 1], clip.format);
        clip.problems.push_back(shown);
    }
    return page;
}

}  // namespace clipbundle::inspect
