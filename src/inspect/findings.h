// What one run of clipbundle-inspect finds: the bundle and its clips, the sources
// that setup.ini names and their headers, and every problem with a stable code.
// The analysis fills it once, each file read once; the text report, --json,
// --c-array, --c-header, --verify and --budget only show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspect/wav_header.h"

namespace clipbundle::inspect {

// Each kind of problem, by the word --json gives it (code_name). A code never
// changes when the words that tell the problem do.
enum class Code {
    // The bundle's own bytes.
    empty,           // no byte at all
    oversized,       // larger than any bundle
    interrupted,     // count byte 0: a write in place was cut short
    bad_count,       // count byte above 2
    truncated,       // the header or a clip cut short
    trailing_bytes,  // bytes past the last clip
    over_budget,     // does not fit --budget
    // A clip's sound.
    silence,
    click,
    pad_click,       // the source's RIFF pad byte at the clip's end, played as a click
    dc_offset,
    clipping,
    channels,        // more than one channel
    formats_differ,  // clips 1 and 2 differ in encoding, rate, bits or channels
    // What a source puts into its clip, or into the bundle, that is not sound.
    not_wav,
    not_pcm,
    big_endian,
    no_format,
    no_data,
    header_in_clip,
    samples_missing,
    shifted_samples,
    bytes_after_samples,
    // A source as clipbundle would take it.
    cannot_open,
    too_large,
    bad_format,
    no_settings,     // no setup.ini at all
    no_file1,        // setup.ini names no file1
    // --verify.
    would_fail,
    missing,
    differs,
};

// The stable word for code: "click", "truncated" and so on.
const char* code_name(Code code);

// A problem as found: what it is, the file it is about, the clip (1 or 2; 0 for
// none; for a source, its place in setup.ini), where it is when it has a place,
// and its words as the text report gives them after "about: ".
struct Problem {
    Code code;
    std::string about;
    unsigned clip = 0;
    // The frame (one sample of each channel) it is at, counted from the first of the
    // clip's samples (ClipFinding::samples_from): a click's, where the longest
    // clipped run starts, where the first clipped crest reaches the rail again,
    // where a device plays a source's pad byte.
    std::optional<std::uint64_t> frame;
    // The byte of the file it is at: where --verify finds the first difference.
    std::optional<std::uint64_t> offset;
    std::string words;
};

// A clip as the bundle holds it and as it was judged.
struct ClipFinding {
    std::uint64_t offset = 0;      // of its first byte in the bundle
    std::uint16_t length = 0;      // as its length field gives it
    std::uint64_t held = 0;        // of those bytes, the ones the file holds
    std::optional<std::uint32_t> crc;  // of its bytes, when the file holds them all
    std::optional<Format> format;  // its samples' format, where known
    std::string origin;            // where format comes from: "from a.wav", "--format", "--format 1:"
    std::string not_wav;           // what its source is instead of a WAV file, when it is none
    std::optional<std::string> source;  // the name setup.ini gives in its place
    bool judged_by_source = false; // that source packs to these very bytes
    std::string source_head;       // then its first 44 bytes, which with these are all of it
    std::uint64_t samples_from = 0;     // the clip's sample bytes, from and up to
    std::uint64_t samples_to = 0;
    std::vector<double> peaks;     // the level overview: the peak of each slice, 0 to 1; none unmeasured
    std::string written_to;        // with --extract: the file it went into
};

// The bundle, as far as it could be read.
struct BundleFinding {
    std::string name;              // as given, printable
    std::uint64_t size = 0;        // of the file (for standard input, of what was read)
    bool size_is_least = false;    // standard input went on past what was read
    std::optional<unsigned> count; // the count byte; none for an empty file
    bool sound = false;            // the device's reader takes it: count, lengths and size
    std::uint64_t bundle_bytes = 0;  // that the bundle takes from its start, when sound
    std::optional<std::uint32_t> crc;  // of all its bytes, when they were all read
    std::vector<ClipFinding> clips;
    std::uint64_t extra = 0;       // bytes past the last clip
    std::optional<std::uint64_t> budget;  // --budget's, when given
};

// A source that setup.ini names, as clipbundle would take it.
struct SourceFinding {
    std::string key;               // "file1", "file2"
    std::string name;              // as setup.ini gives it, printable
    bool opened = false;
    std::string reason;            // the system's, when it cannot be opened
    std::uint64_t size = 0;
    std::uint64_t clip_length = 0; // of the clip clipbundle would cut from it
    WavHeader header;              // its header, read chunk by chunk
};

// Whether the bundle is what clipbundle would make now (--verify); where it is
// not, the problem "differs" gives the first byte that differs.
struct VerifyFinding {
    bool up_to_date = false;
    std::uint64_t made_bytes = 0;  // of the bundle clipbundle would make
    // The bytes after it in the file (a flash dump's rest, which the device's
    // reader leaves alone), and the one value they all hold, when they do (0xFF:
    // erased flash).
    std::uint64_t tail = 0;
    std::optional<unsigned char> tail_fill;
};

// Everything one run found, and how it ends.
struct Findings {
    BundleFinding bundle;
    bool settings_found = false;   // setup.ini is there
    std::vector<SourceFinding> sources;  // that setup.ini names, in its order (each mode but --verify)
    std::optional<VerifyFinding> verify;
    std::vector<Problem> problems;  // in the order they were found
    // With --html FILE: the file this run read that is at FILE, as the refusal to
    // write over it names it ("the bundle being read", "setup.ini", "a.wav, which
    // setup.ini names"); empty when FILE is none of them.
    std::string page_read;
    // An error that stopped the run (status 2): a file that cannot be read or
    // written, with the system's reason; what was found before it stands.
    std::string error;

    // 0 when all is sound, 1 when a problem was found, 2 when an error stopped it.
    int status() const;
};

}  // namespace clipbundle::inspect
