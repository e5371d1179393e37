// What a WAV file's header says, read chunk by chunk: the container (RIFF, its
// big-endian RIFX, RF64 or BW64, Sony Wave64), every chunk with its place and
// size, the sample format by name, whether it is the canonical 44-byte header
// that clipbundle cuts off, and where the samples really are. A file of another
// kind (AIFF, MP3, FLAC...) is named by its magic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace clipbundle::inspect {

// A sample format: enough to draw levels and to write a canonical header.
struct Format {
    enum Encoding { pcm, ieee_float, other } encoding = pcm;
    std::uint16_t tag = 1;  // the WAVE format tag (for other encodings, its name)
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::uint16_t channels = 0;
    bool big_endian = false;  // samples high byte first, as RIFX files hold them

    // Bits of the container each sample is stored in: 16 for 12-bit samples.
    std::uint16_t container_bits() const { return static_cast<std::uint16_t>((bits + 7u) / 8u * 8u); }
    // The format as its containers hold it: 12-bit samples as 16-bit ones, the
    // low bits 0; what --extract and --canonical write.
    Format as_container() const {
        Format f = *this;
        if (encoding == pcm) f.bits = container_bits();
        return f;
    }
    // Bytes of one frame (a sample of every channel).
    std::uint32_t frame_bytes() const { return static_cast<std::uint32_t>(channels) * ((bits + 7u) / 8u); }
    // Whether the tool can read samples of this format.
    bool usable() const;
    // Whether --extract can write a clip of this format: a usable one, or A-law
    // and mu-law, whose 8-bit samples players take with the format's tag alone.
    bool extractable() const;
    // "PCM 16-bit stereo 44100 Hz", "float 32-bit mono 8000 Hz", "A-law 8-bit mono 8000 Hz".
    std::string describe() const;
};

// The name of the encoding of WAVE format tag, such as "IMA ADPCM"; "format tag
// 0x1234" for one it does not know.
std::string encoding_name(std::uint16_t tag);

// One chunk of a file: its id as written (four bytes, or a Wave64 GUID's first
// four), where its header starts and the size its header gives.
struct Chunk {
    std::string id;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct WavHeader {
    enum Container { not_wav, riff, rifx, rf64, bw64, wave64 } container = not_wav;
    std::string kind;               // for not_wav: what the file is by its magic ("AIFF"), or empty
    std::uint64_t riff_size = 0;    // what the container's size says the file holds
    bool riff_size_unknown = false; // 0xFFFFFFFF (or 0): written by a program streaming to a pipe
    bool riff_size_stale = false;   // the file goes on past the container's size
    std::vector<Chunk> chunks;      // every chunk, in order, up to 4096
    std::uint64_t more_chunks = 0;  // those past them, only counted
    bool has_format = false;        // a 'fmt ' chunk was found and understood
    std::uint16_t format_tag = 0;   // as written: 1 PCM, 3 float, 0xFFFE extensible...
    std::uint32_t format_bytes = 0; // size of the 'fmt ' chunk
    bool format_short = false;      // under 16 bytes: no bits field (taken from the block size)
    std::uint64_t format_offset = 0;
    bool second_format = false;     // another 'fmt ' chunk follows the first
    std::uint32_t byte_rate = 0;    // as the 'fmt ' chunk gives them
    std::uint16_t block_align = 0;
    Format format;
    bool has_data = false;          // a 'data' chunk was found
    std::uint64_t data_offset = 0;  // its first sample byte
    std::uint64_t data_stated = 0;  // its size field
    std::uint64_t data_bytes = 0;   // its samples, as far as the file holds them
    bool data_size_unknown = false; // 0xFFFFFFFF (or 0 with samples after it): streamed
    bool data_size_wrapped = false; // the size field is the true size less a multiple of 4 GiB
    bool data_size_stale = false;   // it ends where a stale container size does: the samples run to the end
    std::optional<unsigned char> data_pad;  // the pad byte after an odd-sized 'data' chunk, the file's last byte
    bool format_after_data = false; // the 'fmt ' chunk comes after the 'data' chunk
    std::vector<std::string> missing_pads; // chunks of odd size whose pad byte is not there
    bool canonical = false;         // the 44-byte header: 'fmt ' of 16 at 12, 'data' at 36 to the end (or its pad byte)
};

// A chunk id as text: its bytes where they are printable ASCII, else \xNN, quoted.
std::string chunk_text(const std::string& id);

// Reads the header of the file source, size bytes long, seeking from chunk to
// chunk; never reads the samples.
WavHeader read_wav_header(const platform::File& source, std::uint64_t size);

}  // namespace clipbundle::inspect
