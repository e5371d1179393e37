// A one-line level overview of a clip: the peak of each of a fixed number of
// slices, drawn with block characters (or ASCII), fed the clip's bytes as they
// stream past, so memory does not grow with the clip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inspect/wav_header.h"

namespace clipbundle::inspect {

// The sample at p in format (usable) from -1 to 1, full scale either way.
double sample_value(const unsigned char* p, const Format& format);

class LevelMeter {
public:
    // A meter for a clip of clip_bytes bytes in format (usable), over width slices.
    LevelMeter(const Format& format, std::uint64_t clip_bytes, std::size_t width = 48);

    // Takes the next count bytes of the clip.
    void feed(const unsigned char* bytes, std::size_t count);

    // The overview: one character a slice, silence as a space and full scale as a
    // full block; in ASCII when utf8 is false.
    std::string drawing(bool utf8) const;

private:
    // The peak of the frame in frame_, 0 to 1, into its slice.
    void take_frame();

    Format format_;
    std::uint64_t frames_;
    std::vector<double> peaks_;
    std::vector<unsigned char> frame_;
    std::uint64_t frame_index_ = 0;
};

}  // namespace clipbundle::inspect
