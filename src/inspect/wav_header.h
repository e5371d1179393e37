// What a WAV file's header says, read chunk by chunk: whether it is the canonical
// 44-byte header that clipbundle cuts off, the sample format, and where the
// samples really are.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace clipbundle::inspect {

// A sample format: enough to draw levels and to write a canonical header.
struct Format {
    enum Encoding { pcm, ieee_float } encoding = pcm;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::uint16_t channels = 0;

    // Bytes of one frame (a sample of every channel).
    std::uint32_t frame_bytes() const { return static_cast<std::uint32_t>(channels) * ((bits + 7u) / 8u); }
    // Whether the tool can read samples of this format.
    bool usable() const;
    // "PCM 16-bit stereo 44100 Hz", "float 32-bit mono 8000 Hz".
    std::string describe() const;
};

struct WavHeader {
    bool riff = false;              // "RIFF" at 0 and "WAVE" at 8
    std::uint64_t riff_size = 0;    // what the RIFF size field says the file holds
    bool has_format = false;        // a 'fmt ' chunk was found and understood
    std::uint16_t format_tag = 0;   // 1 PCM, 3 float, 0xFFFE extensible, as written
    std::uint32_t format_bytes = 0; // size of the 'fmt ' chunk
    Format format;
    bool has_data = false;          // a 'data' chunk was found
    std::uint64_t data_offset = 0;  // its first sample byte
    std::uint64_t data_stated = 0;  // its size field
    std::uint64_t data_bytes = 0;   // its samples, as far as the file holds them
    bool canonical = false;         // the 44-byte header: 'fmt ' of 16 at 12, 'data' at 36 to the end
    std::string other_chunks;       // the other chunks before 'data', as "'LIST', 'fact'"
};

// Reads the header of the file under source, size bytes long, seeking from chunk to
// chunk; never reads the samples.
WavHeader read_wav_header(const platform::File& source, std::uint64_t size);

}  // namespace clipbundle::inspect
