/*
 * Words text, sizes and durations for output, and makes a folder when it is missing. Text is taken
 * character by character: character_at measures the valid UTF-8 character at a place, and
 * printable copies it whole or escapes a single byte. No state is kept between calls.
 */
#include "inspect/report.h"

#include <filesystem>

namespace clipbundle::inspect {
namespace {

// The length of the valid UTF-8 character at text[at] that is no control
// character; 0 when there is none.
std::size_t character_at(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    const std::size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // Keeps the lead byte's payload bits only: the mask is 0x1F, 0x0F or 0x07 for a length of 2, 3
    // or 4.
    char32_t c = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if ((byte & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte & 0x3Fu);
    }
    // The smallest value each length may carry, indexed by length, so overlong forms fail: C0 80
    // decodes to 0, below 0x80.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid = c >= least[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) && (c < 0x80 || c > 0x9F);
    return valid ? length : 0;
}

}  // namespace

std::string printable(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = character_at(text, at);
        if (length > 0) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        char escaped[5];
        (void)std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[at])));
        out += escaped;
        // One byte only, so the bytes after a bad lead are each tried again as a possible start.
        ++at;
    }
    return out;
}

bool make_missing_folder(const std::string& path, std::string& error) {
    std::error_code failure;
    if (std::filesystem::is_directory(path, failure)) return true;
    std::filesystem::create_directory(path, failure);
    // The error code decides, not the returned bool, which is also false when the folder has
    // appeared in the meantime.
    if (!failure) return true;
    error = printable(path) + ": cannot be made: " + failure.message();
    return false;
}

void put_line(std::FILE* stream, const std::string& text) { (void)std::fprintf(stream, "%s\n", text.c_str()); }

std::string bytes(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string duration(std::uint64_t count, const Format& format) {
    // Needs a format whose frame size and rate are not 0: 88201 bytes of 16-bit mono at 44100 Hz
    // are 44100 frames, "1.000 s".
    const std::uint64_t frames = count / format.frame_bytes();  // whole frames only
    const double seconds = static_cast<double>(frames) / format.rate;
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.3f s", seconds);  // fits: at most 20 digits
    return text;
}

}  // namespace clipbundle::inspect
