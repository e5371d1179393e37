// The WAV files, bundles and samples the inspector's tests are made of: one
// builder of chunks and headers for every test, and the tones and faults its
// sound checks are held against.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inspect/inspected.h"
#include "support/program.h"
#include "support/scratch.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace clipbundle::testing {

// The system's words for a failure: strerror's of posix, FormatMessage's of windows.
inline std::string system_words(int posix, unsigned long windows) {
#ifdef _WIN32
    (void)posix;
    char text[512];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, windows,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    std::string words(text, length);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' || words.back() == ' '))
        words.pop_back();
    return words;
#else
    (void)windows;
    return std::strerror(posix);
#endif
}
inline const std::string no_such_file = system_words(ENOENT, 2);   // ERROR_FILE_NOT_FOUND
inline const std::string a_folder = system_words(EISDIR, 5);       // ERROR_ACCESS_DENIED

// The little-endian bytes of value, size of them (up to 8).
inline std::string le(std::uint64_t value, int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A RIFF chunk: its id, size and body, padded to an even size.
inline std::string chunk(const std::string& id, const std::string& body) {
    return id + le(static_cast<std::uint32_t>(body.size()), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// The body of a 'fmt ' chunk; extra bytes (a cbSize and more) follow the 16.
inline std::string fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                const std::string& extra = "") {
    const std::uint32_t block = channels * bits / 8u;
    return le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * block, 4) + le(block, 2) + le(bits, 2) + extra;
}

// A RIFF WAVE file of chunks; its size field as given, else the true one.
inline std::string wave(const std::vector<std::string>& chunks, std::optional<std::uint32_t> riff_size = std::nullopt) {
    std::string body = "WAVE";
    for (const std::string& c : chunks) body += c;
    return "RIFF" + le(riff_size.value_or(static_cast<std::uint32_t>(body.size())), 4) + body;
}

// The sub-format GUID tail of WAVE_FORMAT_EXTENSIBLE after its first two bytes.
inline const std::string guid_tail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);

// The big-endian bytes of value, size of them.
inline std::string be(std::uint32_t value, int size) {
    std::string bytes;
    for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A RIFX (big-endian) file: a 16-bit mono 8000 Hz 'fmt ' and samples.
inline std::string rifx(const std::string& samples) {
    const std::string body = be(1, 2) + be(1, 2) + be(8000, 4) + be(16000, 4) + be(2, 2) + be(16, 2);
    const std::string chunks = "fmt " + be(16, 4) + body + "data" + be(static_cast<std::uint32_t>(samples.size()), 4) + samples;
    return "RIFX" + be(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

// An RF64 (or BW64) file: its sizes in a 'ds64' chunk, 0xFFFFFFFF where they
// would be; after the samples, the chunks of after.
inline std::string rf64(const std::string& samples, const std::string& container = "RF64", const std::string& after = "") {
    const std::string fmt_chunk = chunk("fmt ", fmt(1, 1, 8000, 8));
    const std::uint64_t riff = 4 + 36 + fmt_chunk.size() + 8 + samples.size() + after.size();
    const std::string ds64 = "ds64" + le(28, 4) + le(static_cast<std::uint32_t>(riff), 4) + le(0, 4) +
                             le(static_cast<std::uint32_t>(samples.size()), 4) + le(0, 4) + le(0, 8) + le(0, 4);
    return container + le(0xFFFFFFFF, 4) + "WAVE" + ds64 + fmt_chunk + "data" + le(0xFFFFFFFF, 4) + samples + after;
}

// A Sony Wave64 file: GUID chunk ids, 64-bit sizes that count their 24-byte header.
inline std::string wave64(const std::string& samples, const std::string& format = fmt(1, 1, 8000, 8)) {
    const std::string tail("\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 12);
    const auto w64_chunk = [&](const std::string& id, const std::string& body) {
        std::string c = id + tail + le(static_cast<std::uint32_t>(24 + body.size()), 4) + le(0, 4) + body;
        return c + std::string((8 - c.size() % 8) % 8, '\0');
    };
    const std::string chunks = w64_chunk("fmt ", format) + w64_chunk("data", samples);
    const std::string riff_guid("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16);
    return riff_guid + le(static_cast<std::uint32_t>(40 + chunks.size()), 4) + le(0, 4) + "wave" + tail + chunks;
}

// 16 samples that rise from silence to full scale in 8-bit PCM: every level once.
inline std::string ramp8() {
    std::string samples;
    for (int i = 0; i < 16; ++i) samples += static_cast<char>(128 + (i * 127) / 15);
    return samples;
}

inline const std::string samples = source_bytes(400, 5);
inline const std::string list_chunk = chunk("LIST", "INFOISFT" + le(28, 4) + std::string("Lavf58.76.100 and a comment") + std::string(1, '\0'));

inline const std::string one = std::string("\x01\x00\x10", 3) + ramp8();
inline const std::string two = std::string("\x02\x00\x10\x00\x04", 5) + ramp8() + std::string(4, '\x80');

// Packs setup.ini's sources with clipbundle itself; its status.
inline int pack(const Scratch& scratch) {
    std::string output;
    return testing::run_captured(scratch, output);
}

// 16-bit samples as little-endian bytes.
inline std::string pcm16(const std::vector<int>& samples) {
    std::string bytes;
    for (const int v : samples) bytes += le(static_cast<std::uint32_t>(v) & 0xFFFF, 2);
    return bytes;
}

// 200 samples of a quiet tone (a tenth of full scale at most) that starts and
// ends in silence, with the given samples put in at their places.
inline std::vector<int> tone_with(const std::vector<std::pair<std::size_t, int>>& put = {}, std::size_t count = 200) {
    std::vector<int> samples(count);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int>(3000.0 * std::sin(static_cast<double>(i) * 3.14159265 / (static_cast<double>(count) - 1.0)) *
                                      std::sin(static_cast<double>(i) * 0.7));
    for (const auto& [at, value] : put) samples[at] = value;
    return samples;
}

// count samples of a sine of amplitude (a part of full scale) and period (in
// samples), from its phase (a part of the period); to the largest value at 1.
inline std::vector<int> sine(std::size_t count, double amplitude, double period, double phase) {
    std::vector<int> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int>(std::lround(32767.0 * amplitude *
                                                  std::sin(2 * 3.14159265358979 * (static_cast<double>(i) / period + phase))));
    return samples;
}

// A sine of amplitude beyond full scale, cut at the rails as an overdriven input is.
inline std::vector<int> driven(std::size_t count, double amplitude, double period) {
    std::vector<int> samples = sine(count, 1.0, period, 0.0);
    for (int& v : samples) v = static_cast<int>(std::max(-32768.0, std::min(32767.0, v * amplitude)));
    return samples;
}

// count crests at frames 400, 800 ...: the rail, dip, the rail again, each
// entered and left from 30000 (towards the negative rail when sign is -1).
inline std::vector<std::pair<std::size_t, int>> crests(std::size_t count, int dip, int sign = 1) {
    std::vector<std::pair<std::size_t, int>> put;
    for (std::size_t k = 1; k <= count; ++k) {
        const std::size_t at = 400 * k;
        const int rail = sign > 0 ? 32767 : -32768;
        put.insert(put.end(), {{at, sign * 30000}, {at + 1, rail}, {at + 2, sign * dip}, {at + 3, rail}, {at + 4, sign * 30000}});
    }
    return put;
}

// samples, each moved by offset.
inline std::vector<int> shifted(std::vector<int> samples, int offset) {
    for (int& v : samples) v += offset;
    return samples;
}


// 32-bit float samples as little-endian bytes, from 16-bit values.
inline std::string float32(const std::vector<int>& samples) {
    std::string bytes;
    for (const int v : samples) {
        const float f = static_cast<float>(v) / 32768.0f;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        bytes += le(bits, 4);
    }
    return bytes;
}

// 16-bit samples as big-endian bytes, as a RIFX file holds them.
inline std::string pcm16_be(const std::vector<int>& samples) {
    std::string bytes;
    for (const int v : samples) bytes += be(static_cast<std::uint32_t>(v) & 0xFFFF, 2);
    return bytes;
}

// 16-bit samples as 8-bit ones, unsigned, around 128.
inline std::string pcm8(const std::vector<int>& samples) {
    std::string bytes;
    for (const int v : samples) bytes += static_cast<char>(128 + v / 256);
    return bytes;
}

// A 'data' chunk of an odd number of samples and the pad byte after it.
inline std::string padded_data(const std::string& samples, char pad) {
    return "data" + le(samples.size(), 4) + samples + std::string(1, pad);
}

// The 'fmt ' chunk of PCM of bits bits in containers of container bits, mono 8000 Hz.
inline std::string narrow_fmt(std::uint16_t bits, std::uint16_t container) {
    const std::uint32_t block = container / 8u;
    return chunk("fmt ", le(1, 2) + le(1, 2) + le(8000, 4) + le(8000 * block, 4) + le(block, 2) + le(bits, 2));
}

// 16-bit samples as 12-bit ones in 16-bit containers: the low 4 bits 0.
inline std::string pcm12(std::vector<int> samples) {
    for (int& v : samples) v &= ~0xF;
    return pcm16(samples);
}

inline const std::string pad_words = "it ends with the pad byte after a.wav's odd-sized 'data' chunk (";

// A LIST chunk of 124 bytes, as converters write one after the data.
inline const std::string long_list = chunk("LIST", "INFOISFT" + le(112, 4) + std::string(111, 'x') + std::string(1, '\0'));

}  // namespace clipbundle::testing
