#include "inspect/wav_writer.h"

namespace clipbundle::inspect {
namespace {

// value as size bytes, little-endian, or big-endian as a RIFX file has them.
std::string field(std::uint32_t value, int size, bool big_endian) {
    std::string bytes;
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * (big_endian ? size - 1 - i : i))) & 0xFF);
    return bytes;
}

// The header for data_bytes samples in format. With the chunks of players (an
// 18-byte 'fmt ' and a 'fact' giving the frames) for all but PCM when
// player_chunks is set; A-law and mu-law keep their own format tag.
std::string header_for(const Format& format, std::uint32_t data_bytes, bool player_chunks) {
    const bool not_pcm = format.encoding != Format::pcm;
    const bool extended = not_pcm && player_chunks;
    const std::uint32_t frame = format.frame_bytes();
    // Big-endian samples go behind a big-endian (RIFX) header.
    const auto le = [&format](std::uint32_t value, int size) { return field(value, size, format.big_endian); };
    const std::uint16_t tag = format.encoding == Format::ieee_float ? 3 : format.encoding == Format::other ? format.tag : 1;
    std::string fmt = le(tag, 2) + le(format.channels, 2) + le(format.rate, 4) + le(format.rate * frame, 4) +
                      le(frame, 2) + le(format.bits, 2) + (extended ? le(0, 2) : std::string());
    std::string chunks = "fmt " + le(static_cast<std::uint32_t>(fmt.size()), 4) + fmt;
    if (extended) chunks += "fact" + le(4, 4) + le(frame > 0 ? data_bytes / frame : 0, 4);
    chunks += "data" + le(data_bytes, 4);
    // No pad byte follows an odd clip, so that packing the file again gives the same bundle.
    return (format.big_endian ? "RIFX" : "RIFF") + le(static_cast<std::uint32_t>(4 + chunks.size() + data_bytes), 4) + "WAVE" + chunks;
}

}  // namespace

std::string wav_header_for(const Format& format, std::uint32_t data_bytes) { return header_for(format, data_bytes, true); }

std::string canonical_header_for(const Format& format, std::uint32_t data_bytes) {
    return header_for(format, data_bytes, false);
}

}  // namespace clipbundle::inspect
