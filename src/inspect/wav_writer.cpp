#include "inspect/wav_writer.h"

namespace clipbundle::inspect {
namespace {

// value as size little-endian bytes.
std::string le(std::uint32_t value, int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The header for data_bytes samples in format; with the float chunks of players
// (an 18-byte 'fmt ' and a 'fact') when float_chunks is set.
std::string header_for(const Format& format, std::uint32_t data_bytes, bool float_chunks) {
    const bool is_float = format.encoding == Format::ieee_float && float_chunks;
    const std::uint32_t frame = format.frame_bytes();
    // Float wants a cbSize of 0 in its 'fmt ' chunk and a 'fact' chunk giving the frames.
    const bool float_tag = format.encoding == Format::ieee_float;
    std::string fmt = le(float_tag ? 3 : 1, 2) + le(format.channels, 2) + le(format.rate, 4) + le(format.rate * frame, 4) +
                      le(frame, 2) + le(format.bits, 2) + (is_float ? le(0, 2) : std::string());
    std::string chunks = "fmt " + le(static_cast<std::uint32_t>(fmt.size()), 4) + fmt;
    if (is_float) chunks += "fact" + le(4, 4) + le(frame > 0 ? data_bytes / frame : 0, 4);
    chunks += "data" + le(data_bytes, 4);
    // No pad byte follows an odd clip, so that packing the file again gives the same bundle.
    return "RIFF" + le(static_cast<std::uint32_t>(4 + chunks.size() + data_bytes), 4) + "WAVE" + chunks;
}

}  // namespace

std::string wav_header_for(const Format& format, std::uint32_t data_bytes) { return header_for(format, data_bytes, true); }

std::string canonical_header_for(const Format& format, std::uint32_t data_bytes) {
    return header_for(format, data_bytes, false);
}

}  // namespace clipbundle::inspect
