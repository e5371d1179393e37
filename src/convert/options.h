// clipbundle-convert's command line: what to convert, into which format, and how.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace clipbundle::convert {

// The device's sample format: BITS 8 is unsigned, 16 signed little-endian.
struct Format {
    std::uint32_t rate = 8000;
    unsigned bits = 8;
    unsigned channels = 1;

    unsigned frame_bytes() const { return bits / 8 * channels; }
};

struct Options {
    enum Mode { convert, into, help, version };
    Mode mode = convert;
    Format format;
    bool fit = false;
    bool cut = false;
    std::optional<std::uint64_t> budget;  // bytes of the whole bundle, with --into
    bool normalize = true;
    double level_db = -1;                 // the true peak --normalize brings the sound to
    std::optional<double> gain_db;        // a fixed gain instead
    unsigned fade_ms = 5;
    bool trim = false;
    bool json = false;
    bool update_setup = false;
    std::string input;
    std::string output;
    std::string directory;                // of --into
};

extern const char usage_text[];

// The options in arguments; nullopt with error set for a usage error.
std::optional<Options> parse(const std::vector<std::string>& arguments, std::string& error);

// The size in text: bytes, K or M for 1024s, or 0x hex; nullopt for none.
std::optional<std::uint64_t> parse_size(const std::string& text);

}  // namespace clipbundle::convert
