// The clip bundle: a count byte, one 16-bit big-endian length per clip, then the
// clips' data in order. A clip is a source file less its 44-byte WAV header.
//
//   offset       size  field
//   0            1     n, the number of clips (1 or 2)
//   1 + 2i       2     length of clip i+1: high byte, then low byte
//   1 + 2n       L1    data of clip 1, then L2 bytes of clip 2
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace clipbundle {

// Bytes of a source file before its clip data (the canonical WAV header, not parsed).
constexpr std::uint64_t wav_header_bytes = 44;
// Longest clip a 16-bit length field can describe.
constexpr std::uint64_t max_clip_bytes = 65535;

// Most clips a bundle holds.
constexpr std::size_t max_clips = 2;

// Bytes of the header of a bundle of clips clips: the count byte, a length field each.
constexpr std::uint64_t header_bytes(std::size_t clips) { return 1 + 2 * std::uint64_t{clips}; }

// The clip length a length field holds, from its high and its low byte.
constexpr std::uint16_t length_in_field(unsigned char high, unsigned char low) {
    return static_cast<std::uint16_t>((high << 8) | low);
}

// Data length of the clip cut from a source of source_size bytes.
constexpr std::uint64_t clip_length(std::uint64_t source_size) {
    return source_size > wav_header_bytes ? source_size - wav_header_bytes : 0;
}

// A clip to copy: an open source and its data length, measured once.
struct Clip {
    const platform::File* source;
    std::uint16_t length;
};

struct BundleResult {
    enum Kind { written, read_failed, write_failed } kind;
    std::size_t clip;  // index of the clip whose source fell short, for read_failed
};

// Writes the whole bundle for the count clips (one or two) at clips as the new
// contents of bundle.
// Exactly clip.length data bytes go out per clip, taken from offset 44 of its
// source, so the header always matches the data; a source that cannot supply
// them is reported as read_failed.
BundleResult write_bundle(platform::Replacement& bundle, const Clip* clips, std::size_t count);

}  // namespace clipbundle
