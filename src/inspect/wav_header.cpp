#include "inspect/wav_header.h"

#include <cstdio>
#include <cstring>

namespace clipbundle::inspect {
namespace {

constexpr std::uint16_t tag_pcm = 1;
constexpr std::uint16_t tag_float = 3;
constexpr std::uint16_t tag_extensible = 0xFFFE;
// A chunk size that a program writing to a pipe, unable to go back, leaves.
constexpr std::uint32_t unknown_size = 0xFFFFFFFF;
// Most chunks listed; a header is walked through to its end, past any number.
constexpr std::size_t most_listed = 4096;

// Wave64's GUIDs of its outer chunk and of its form, and the tail that follows
// the four characters of a chunk id in every other GUID of it.
const unsigned char wave64_riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                       0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
const unsigned char wave64_wave[16] = {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11,
                                       0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

// The number in the size bytes at p, in the file's byte order.
std::uint64_t number(const unsigned char* p, int size, bool big_endian) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        const int at = big_endian ? i : size - 1 - i;
        value = (value << 8) | p[at];
    }
    return value;
}

// True when count bytes at offset of source went into bytes.
bool read_at(const platform::File& source, std::uint64_t offset, unsigned char* bytes, std::size_t count) {
    return platform::read_at(source, offset, bytes, count) == static_cast<std::int64_t>(count);
}

// What a file that is no WAV file is, by its first bytes; empty when they say nothing.
std::string kind_by_magic(const unsigned char* p, std::uint64_t size) {
    const auto starts = [&](const char* magic, std::size_t at = 0) {
        const std::size_t length = std::strlen(magic);
        return size >= at + length && std::memcmp(p + at, magic, length) == 0;
    };
    if (starts("FORM") && starts("AIFF", 8)) return "an AIFF file";
    if (starts("FORM") && starts("AIFC", 8)) return "an AIFF-C file";
    if (starts("ID3") || (size >= 2 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0)) return "an MP3 file";
    if (starts("fLaC")) return "a FLAC file";
    if (starts("OggS")) return "an Ogg file";
    if (starts(".snd")) return "a Sun audio file";
    if (starts("caff")) return "a Core Audio file";
    if (starts("RIFF")) return "a RIFF file that is no WAVE";
    return "";
}

// The format in a 'fmt ' chunk body of size bytes; false when it is too short.
// A 14-byte chunk (the old WAVEFORMAT) has no bits field: its block size tells them.
bool parse_format(const unsigned char* body, std::uint32_t size, bool big_endian, WavHeader& header) {
    if (size < 14) return false;
    header.format_tag = static_cast<std::uint16_t>(number(body, 2, big_endian));
    header.format.channels = static_cast<std::uint16_t>(number(body + 2, 2, big_endian));
    header.format.rate = static_cast<std::uint32_t>(number(body + 4, 4, big_endian));
    header.byte_rate = static_cast<std::uint32_t>(number(body + 8, 4, big_endian));
    header.block_align = static_cast<std::uint16_t>(number(body + 12, 2, big_endian));
    header.format_short = size < 16;
    const std::uint16_t channels = header.format.channels;
    std::uint64_t bits = 0;
    if (!header.format_short) bits = number(body + 14, 2, big_endian);
    else if (channels > 0 && header.block_align % channels == 0) bits = std::uint64_t{header.block_align} / channels * 8;
    header.format.bits = static_cast<std::uint16_t>(bits);
    header.format.big_endian = big_endian;
    std::uint16_t tag = header.format_tag;
    // WAVE_FORMAT_EXTENSIBLE names its encoding in the low 16 bits of the GUID's
    // first field at 24, a 32-bit number in the file's byte order.
    if (tag == tag_extensible && size >= 40) tag = static_cast<std::uint16_t>(number(body + 24, 4, big_endian) & 0xFFFF);
    header.format.tag = tag;
    header.format.encoding = tag == tag_pcm ? Format::pcm : tag == tag_float ? Format::ieee_float : Format::other;
    return true;
}

// Takes the chunk at offset (its header of header_bytes, its body of size) into
// header: the format from a 'fmt ' chunk, the samples' place from a 'data' one.
void take_chunk(const platform::File& source, std::uint64_t file_size, const Chunk& chunk, std::uint64_t header_bytes,
                bool big_endian, WavHeader& header) {
    if (chunk.id == "fmt ") {
        if (header.has_format) {
            header.second_format = true;
            return;
        }
        unsigned char body[40] = {};
        const auto wanted = static_cast<std::uint32_t>(chunk.size < sizeof body ? chunk.size : sizeof body);
        header.format_bytes = static_cast<std::uint32_t>(chunk.size);
        header.format_offset = chunk.offset;
        header.has_format = read_at(source, chunk.offset + header_bytes, body, wanted) &&
                            parse_format(body, wanted, big_endian, header);
        header.format_after_data = header.has_format && header.has_data;
    } else if (chunk.id == "data" && !header.has_data) {
        header.has_data = true;
        header.data_offset = chunk.offset + header_bytes;
        header.data_stated = chunk.size;
        const std::uint64_t held = file_size > header.data_offset ? file_size - header.data_offset : 0;
        header.data_size_unknown = header.container != WavHeader::wave64 &&
                                   (chunk.size == unknown_size || (chunk.size == 0 && held > 0));
        header.data_size_wrapped = !header.data_size_unknown && chunk.size < held && header.container != WavHeader::wave64 &&
                                   (held - chunk.size) % (std::uint64_t{1} << 32) == 0;
        header.data_bytes = header.data_size_unknown || header.data_size_wrapped ? held : chunk.size < held ? chunk.size : held;
    }
}

// True when the 4 bytes at p can be a chunk id: printable ASCII, as every id is.
bool plausible_id(const unsigned char* p) {
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}

// Where the chunk after one of odd size that ends at end (before its pad byte)
// starts: after the pad byte, or at end itself when the writer left the pad byte
// out (no id is found after it, one is at end), its id then noted in header.
std::uint64_t after_odd_chunk(const platform::File& source, std::uint64_t size, const Chunk& chunk, std::uint64_t end,
                              WavHeader& header) {
    unsigned char ids[5];
    if (end + 5 > size || !read_at(source, end, ids, sizeof ids)) return end + 1;
    if (plausible_id(ids + 1) || !plausible_id(ids)) return end + 1;
    header.missing_pads.push_back(chunk.id);
    return end;
}

// Lists chunk in header, up to the most listed; the rest are only counted.
void list_chunk(const Chunk& chunk, WavHeader& header) {
    if (header.chunks.size() < most_listed) header.chunks.push_back(chunk);
    else ++header.more_chunks;
}

// The pad byte after a 'data' chunk of odd size, when it is the file's last byte:
// what a clip cut to the file's end ends with.
void take_pad(const platform::File& source, std::uint64_t size, WavHeader& header) {
    if (header.data_size_unknown || header.data_size_wrapped || (header.data_stated & 1) == 0) return;
    const std::uint64_t end = header.data_offset + header.data_stated;
    unsigned char pad = 0;
    if (end + 1 == size && read_at(source, end, &pad, 1)) header.data_pad = pad;
}

// With a stale container size, a 'data' chunk that ends where the container says
// it does holds the samples to the file's end: they were written after the size.
void take_stale_data(std::uint64_t size, WavHeader& header) {
    if (!header.has_data) return;
    const std::uint64_t end = header.data_offset + header.data_stated;
    if (end == header.riff_size || end + 1 == header.riff_size) {
        header.data_size_stale = true;
        header.data_pad.reset();
        header.data_bytes = size - header.data_offset;
    }
}

// Walks the chunks of a RIFF, RIFX, RF64 or BW64 file from offset 12 on.
void walk_riff(const platform::File& source, std::uint64_t size, WavHeader& header) {
    const bool big_endian = header.container == WavHeader::rifx;
    std::uint64_t data_size_64 = 0;  // an RF64 'data' size, from its 'ds64' chunk
    std::uint64_t at = 12;
    // Where the container's own size says it ends: a program writing to a pipe
    // leaves a size it can no longer correct, and the samples go on past it.
    const bool sized = (header.container == WavHeader::riff || header.container == WavHeader::rifx) &&
                       !header.riff_size_unknown;
    while (at + 8 <= size) {
        if (sized && at >= header.riff_size && header.riff_size >= 12) {
            // What follows the container: chunks or a tag appended to it, or samples
            // written after its size.
            unsigned char next[4];
            const bool appended = read_at(source, at, next, sizeof next) &&
                                  (plausible_id(next) || std::memcmp(next, "ID3", 3) == 0);
            header.riff_size_stale = !appended;
            if (!appended) take_stale_data(size, header);
            break;
        }
        unsigned char bytes[8];
        if (!read_at(source, at, bytes, sizeof bytes)) break;
        Chunk chunk{std::string(reinterpret_cast<const char*>(bytes), 4), at, number(bytes + 4, 4, big_endian)};
        if (chunk.id == "ds64" && chunk.size >= 16) {
            unsigned char ds64[16];
            if (read_at(source, at + 8, ds64, sizeof ds64)) {
                header.riff_size = number(ds64, 8, false) + 8;
                data_size_64 = number(ds64 + 8, 8, false);
            }
        }
        const bool large = header.container == WavHeader::rf64 || header.container == WavHeader::bw64;
        if (large && chunk.id == "data" && chunk.size == unknown_size) chunk.size = data_size_64;
        list_chunk(chunk, header);
        take_chunk(source, size, chunk, 8, big_endian, header);
        if (chunk.id == "data") take_pad(source, size, header);
        // Samples that run to the end leave no chunks after them; nor does zero padding.
        if (chunk.id == "data" && (header.data_size_unknown || header.data_size_wrapped)) break;
        if (chunk.id == std::string(4, '\0')) break;
        const std::uint64_t end = at + 8 + chunk.size;
        // Chunks are padded to even sizes.
        at = (chunk.size & 1) == 0 ? end : after_odd_chunk(source, size, chunk, end, header);
    }
}

// Walks the chunks of a Sony Wave64 file: 16-byte GUIDs, 64-bit sizes that count
// their own 24-byte header, and bodies padded to 8 bytes.
void walk_wave64(const platform::File& source, std::uint64_t size, WavHeader& header) {
    std::uint64_t at = 40;
    while (at + 24 <= size) {
        unsigned char bytes[24];
        if (!read_at(source, at, bytes, sizeof bytes)) break;
        const std::uint64_t whole = number(bytes + 16, 8, false);
        if (whole < 24) break;
        const Chunk chunk{std::string(reinterpret_cast<const char*>(bytes), 4), at, whole - 24};
        list_chunk(chunk, header);
        take_chunk(source, size, chunk, 24, false, header);
        at += (whole + 7) / 8 * 8;
    }
}

}  // namespace

std::string chunk_text(const std::string& id) {
    std::string text = "'";
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            text += c;
        } else {
            char escaped[5];
            (void)std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text + "'";
}

std::string encoding_name(std::uint16_t tag) {
    switch (tag) {
        case 0x0001: return "PCM";
        case 0x0002: return "MS ADPCM";
        case 0x0003: return "float";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case 0x0011: return "IMA ADPCM";
        case 0x0014: return "G.723 ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0040: return "G.721 ADPCM";
        case 0x0050: return "MPEG";
        case 0x0055: return "MPEG layer 3";
        case 0x0064: return "G.726 ADPCM";
        case 0x0065: return "G.722 ADPCM";
        case 0xFFFE: return "WAVE_FORMAT_EXTENSIBLE";
        default: break;
    }
    char text[24];
    (void)std::snprintf(text, sizeof text, "format tag 0x%04X", static_cast<unsigned>(tag));
    return text;
}

bool Format::usable() const {
    if (rate == 0 || channels == 0) return false;
    if (encoding == ieee_float) return bits == 32 || bits == 64;
    if (encoding == other) return false;
    // 12 bits in 16, 20 in 24 and the like: their containers' size.
    return bits >= 1 && bits <= 32;
}

bool Format::extractable() const {
    const bool companded = encoding == other && (tag == 0x0006 || tag == 0x0007) && bits == 8;
    return usable() || (companded && rate > 0 && channels > 0);
}

std::string Format::describe() const {
    std::string text = encoding_name(tag) + " ";
    text += std::to_string(bits) + "-bit ";
    if (big_endian && bits > 8) text += "big-endian ";
    text += channels == 1 ? std::string("mono") : channels == 2 ? std::string("stereo")
                                                                : std::to_string(channels) + " channels";
    return text + " " + std::to_string(rate) + " Hz";
}

WavHeader read_wav_header(const platform::File& source, std::uint64_t size) {
    WavHeader header;
    unsigned char start[40] = {};
    const std::size_t have = size < sizeof start ? static_cast<std::size_t>(size) : sizeof start;
    if (!read_at(source, 0, start, have)) return header;
    const bool wave = have >= 12 && std::memcmp(start + 8, "WAVE", 4) == 0;
    if (wave && std::memcmp(start, "RIFF", 4) == 0) header.container = WavHeader::riff;
    if (wave && std::memcmp(start, "RIFX", 4) == 0) header.container = WavHeader::rifx;
    if (wave && std::memcmp(start, "RF64", 4) == 0) header.container = WavHeader::rf64;
    if (wave && std::memcmp(start, "BW64", 4) == 0) header.container = WavHeader::bw64;
    if (have >= 40 && std::memcmp(start, wave64_riff, 16) == 0 && std::memcmp(start + 24, wave64_wave, 16) == 0)
        header.container = WavHeader::wave64;
    if (header.container == WavHeader::not_wav) {
        header.kind = kind_by_magic(start, have);
        return header;
    }
    if (header.container == WavHeader::wave64) {
        header.riff_size = number(start + 16, 8, false);
        walk_wave64(source, size, header);
    } else {
        const std::uint64_t stated = number(start + 4, 4, header.container == WavHeader::rifx);
        header.riff_size = stated + 8;
        header.riff_size_unknown = (header.container == WavHeader::riff || header.container == WavHeader::rifx) &&
                                   (stated == unknown_size || stated == 0);
        walk_riff(source, size, header);
    }
    header.canonical = header.container == WavHeader::riff && header.has_format && header.format_offset == 12 &&
                       header.format_bytes == 16 && header.has_data && header.data_offset == 44 &&
                       (header.data_stated == size - 44 || (header.data_pad && header.data_stated + 45 == size)) &&
                       !header.second_format;
    return header;
}

}  // namespace clipbundle::inspect
