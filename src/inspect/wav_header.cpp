#include "inspect/wav_header.h"

#include <cstring>

namespace clipbundle::inspect {
namespace {

constexpr std::uint16_t tag_pcm = 1;
constexpr std::uint16_t tag_float = 3;
constexpr std::uint16_t tag_extensible = 0xFFFE;

// The little-endian number in the bytes at p.
std::uint32_t le16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// True when count bytes at offset of source went into bytes.
bool read_at(const platform::File& source, std::uint64_t offset, unsigned char* bytes, std::size_t count) {
    return platform::read_at(source, offset, bytes, count) == static_cast<std::int64_t>(count);
}

// The format in a 'fmt ' chunk body of size bytes; false when it is too short.
bool parse_format(const unsigned char* body, std::uint32_t size, WavHeader& header) {
    if (size < 16) return false;
    header.format_tag = static_cast<std::uint16_t>(le16(body));
    header.format.channels = static_cast<std::uint16_t>(le16(body + 2));
    header.format.rate = le32(body + 4);
    header.format.bits = static_cast<std::uint16_t>(le16(body + 14));
    std::uint32_t tag = header.format_tag;
    // WAVE_FORMAT_EXTENSIBLE names its encoding in the first two bytes of a GUID at 24.
    if (tag == tag_extensible && size >= 40) tag = le16(body + 24);
    header.format.encoding = tag == tag_float ? Format::ieee_float : Format::pcm;
    return tag == tag_pcm || tag == tag_float;
}

}  // namespace

bool Format::usable() const {
    if (rate == 0 || channels == 0) return false;
    if (encoding == ieee_float) return bits == 32;
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

std::string Format::describe() const {
    std::string text = encoding == ieee_float ? "float " : "PCM ";
    text += std::to_string(bits) + "-bit ";
    text += channels == 1 ? std::string("mono") : channels == 2 ? std::string("stereo")
                                                                : std::to_string(channels) + " channels";
    return text + " " + std::to_string(rate) + " Hz";
}

WavHeader read_wav_header(const platform::File& source, std::uint64_t size) {
    WavHeader header;
    unsigned char start[12];
    if (size < 12 || !read_at(source, 0, start, sizeof start)) return header;
    if (std::memcmp(start, "RIFF", 4) != 0 || std::memcmp(start + 8, "WAVE", 4) != 0) return header;
    header.riff = true;
    header.riff_size = std::uint64_t{le32(start + 4)} + 8;
    std::uint64_t fmt_at = 0;
    for (std::uint64_t at = 12; at + 8 <= size;) {
        unsigned char chunk[8];
        if (!read_at(source, at, chunk, sizeof chunk)) break;
        const std::uint32_t chunk_size = le32(chunk + 4);
        const std::string id(reinterpret_cast<const char*>(chunk), 4);
        if (id == "fmt " && !header.has_format) {
            unsigned char body[40] = {};
            const std::uint32_t wanted = chunk_size < sizeof body ? chunk_size : sizeof body;
            header.format_bytes = chunk_size;
            fmt_at = at;
            header.has_format = read_at(source, at + 8, body, wanted) && parse_format(body, wanted, header);
        } else if (id == "data") {
            header.has_data = true;
            header.data_offset = at + 8;
            header.data_stated = chunk_size;
            const std::uint64_t held = size - header.data_offset;
            header.data_bytes = chunk_size < held ? chunk_size : held;
            break;
        } else if (id != "fmt ") {
            header.other_chunks += header.other_chunks.empty() ? "" : ", ";
            header.other_chunks += "'" + id + "'";
        }
        at += 8 + std::uint64_t{chunk_size} + (chunk_size & 1);  // chunks are padded to even sizes
    }
    header.canonical = header.has_format && fmt_at == 12 && header.format_bytes == 16 && header.has_data &&
                       header.data_offset == 44 && header.data_stated == size - 44;
    return header;
}

}  // namespace clipbundle::inspect
