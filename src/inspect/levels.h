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

// Gathers the bytes of a clip as they stream past into whole frames, calling
// take(frame) for each: what the level meter and the sound checks are fed.
class Frames {
public:
    explicit Frames(std::size_t frame_bytes) : frame_bytes_(frame_bytes) {}
    template <typename Take>
    void feed(const unsigned char* bytes, std::size_t count, Take take) {
        for (std::size_t i = 0; i < count; ++i) {
            frame_.push_back(bytes[i]);
            if (frame_.size() == frame_bytes_) {
                take(frame_.data());
                frame_.clear();
            }
        }
    }

private:
    std::size_t frame_bytes_;
    std::vector<unsigned char> frame_;  // the bytes of a frame not yet whole
};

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
    // The peak of frame, 0 to 1, into its slice.
    void take_frame(const unsigned char* frame);

    Format format_;
    std::uint64_t frames_;
    std::vector<double> peaks_;
    Frames gather_;
    std::uint64_t frame_index_ = 0;
};

}  // namespace clipbundle::inspect
