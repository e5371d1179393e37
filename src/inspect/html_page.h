// A bundle as one HTML page for a browser: each clip played and drawn as the
// device will play it (its header and pad bytes included), each problem marked
// at its sample and seen up close; one file that fetches nothing, so it works
// offline, from a file: URL, mailed or printed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/wav_header.h"

namespace clipbundle::inspect {

// A problem as the page shows it.
struct PageProblem {
    std::string code;                     // as --json gives it
    std::optional<std::uint64_t> sample;  // the frame of the clip as the device plays it, from its first byte
    std::string words;                    // as the report gives them
};

// A clip as the page shows it.
struct PageClip {
    unsigned number = 1;                  // 1 or 2
    std::uint64_t offset = 0;             // of its first byte in the bundle
    std::string_view bytes;               // every byte of it
    Format format;                        // as the device plays the bytes: one the tool decodes, little-endian
    std::string format_text;              // the format by name and where it comes from
    std::string duration;                 // as the report gives it, or empty
    std::optional<std::uint32_t> crc;
    std::string levels;                   // the report's level overview, or empty
    std::vector<PageProblem> problems;
    // The source that packs to this clip, when it is at hand: its name, and its
    // bytes in front of the clip's (its first 44).
    std::optional<std::string> source_name;
    std::string source_head;
};

// The bundle as the page shows it.
struct PageBundle {
    std::string name;
    std::string size;                     // in words: "13 bytes"
    std::optional<std::uint32_t> crc;
    std::string budget;                   // the --budget verdict in words, empty without one
    bool plays = true;                    // the device's reader takes it
    std::vector<PageClip> clips;          // those the device plays
    std::vector<PageProblem> problems;    // about no clip of its own
    std::size_t problem_count = 0;        // of the bundle and its clips, for the verdict
};

// Columns of the whole clip's waveform: one pair of points (the lowest and the
// highest sample) a column, fewer when the clip has fewer frames, and fewer a
// channel when it has many, so the page stays small.
constexpr std::size_t waveform_columns = 600;
constexpr std::size_t waveform_points = 4800;
// Frames on either side of a problem's sample in its close-up, and the
// channels it shows at most.
constexpr std::size_t closeup_reach = 16;
constexpr std::size_t closeup_channels = 8;

// The page, whole.
std::string html_page(const PageBundle& bundle);

// bytes as base64, as data: URIs take it.
std::string base64(std::string_view bytes);

}  // namespace clipbundle::inspect
