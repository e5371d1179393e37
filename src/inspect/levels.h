// A one-line level overview of a clip: the peak of each of a fixed number of
// slices, drawn with block characters (or ASCII), fed the clip's samples as they
// stream past, so memory does not grow with the clip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "inspect/wav_header.h"

namespace clipbundle::inspect {

// Turns the bytes of a clip, streaming past in blocks of any size, into sample
// values from -1 to 1 (full scale either way), whole frames at a time: what the
// level meter and the sound checks are fed.
class SampleDecoder {
public:
    explicit SampleDecoder(const Format& format);

    // Takes the next count bytes; calls take(values, frames) for the whole frames
    // among them and those left over before, channel by channel in each frame.
    template <typename Take>
    void feed(const unsigned char* bytes, std::size_t count, Take take) {
        if (!partial_.empty()) {
            const std::size_t wanted = frame_bytes_ - partial_.size();
            const std::size_t taken = count < wanted ? count : wanted;
            partial_.insert(partial_.end(), bytes, bytes + taken);
            bytes += taken;
            count -= taken;
            if (partial_.size() < frame_bytes_) return;
            decode(partial_.data(), 1);
            take(values_.get(), std::size_t{1});
            partial_.clear();
        }
        while (count >= frame_bytes_) {
            std::size_t frames = count / frame_bytes_;
            if (frames > frames_at_once_) frames = frames_at_once_;
            decode(bytes, frames);
            take(values_.get(), frames);
            bytes += frames * frame_bytes_;
            count -= frames * frame_bytes_;
        }
        partial_.assign(bytes, bytes + count);
    }

private:
    // Decodes frames whole frames at bytes into values_.
    void decode(const unsigned char* bytes, std::size_t frames);
    // Decodes count samples narrower than their container into values_.
    void decode_narrow(const unsigned char* bytes, std::size_t count);

    Format format_;
    std::size_t frame_bytes_;
    std::size_t frames_at_once_;
    std::unique_ptr<double[]> values_;  // filled by each decode before it is read
    std::vector<unsigned char> partial_;  // the bytes of a frame not yet whole
    unsigned shift_;                      // of a sample narrower than its container: the bits below it
};

class LevelMeter {
public:
    // A meter for a clip of clip_bytes bytes in format (usable), over width slices.
    LevelMeter(const Format& format, std::uint64_t clip_bytes, std::size_t width = 48);

    // Takes the next frames frames of the clip, decoded.
    void take(const double* values, std::size_t frames);

    // The peak of each slice, 0 to 1.
    const std::vector<double>& peaks() const { return peaks_; }

private:
    std::size_t channels_;
    std::uint64_t frames_;
    std::vector<double> peaks_;
    std::uint64_t frame_index_ = 0;
    std::size_t slice_ = 0;
    std::uint64_t slice_end_ = 0;  // the first frame of the next slice
};

// The overview of peaks: one character a slice, silence as a space and full scale
// as a full block; in ASCII when utf8 is false.
std::string level_drawing(const std::vector<double>& peaks, bool utf8);

}  // namespace clipbundle::inspect
