// What people who load clips into devices hear as faults, found as the clip's
// samples stream past: a click at its start or end, a DC offset, clipping,
// silence; and, for a pair of clips, formats that differ and a stereo clip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inspect/levels.h"
#include "inspect/wav_header.h"

namespace clipbundle::inspect {

// A first or last sample beyond this part of full scale is heard as a click.
constexpr double click_level = 0.1;
// A mean of all samples beyond this part of full scale is a DC offset.
constexpr double dc_offset_level = 0.02;
// Samples at this part of full scale or beyond, clipping_run of them in a row in
// a channel, are clipping.
constexpr double clipping_level = 0.999;
constexpr std::uint64_t clipping_run = 3;
// A clip whose every sample stays within this part of full scale (-60 dBFS) is silent.
constexpr double silence_level = 0.001;

class SoundCheck {
public:
    // A check of a clip of clip_bytes bytes in format (usable).
    SoundCheck(const Format& format, std::uint64_t clip_bytes);

    // Takes the next count bytes of the clip.
    void feed(const unsigned char* bytes, std::size_t count);

    // The faults found, each as words that follow "clip N: ".
    std::vector<std::string> faults() const;

private:
    void take_frame(const unsigned char* frame);

    Format format_;
    Frames gather_;
    std::uint64_t frames_ = 0;          // frames taken
    double first_ = 0;                  // the largest magnitude in the first frame
    double last_ = 0;                   // and in the last so far
    double sum_ = 0;                    // of all samples
    double peak_ = 0;
    std::vector<std::uint64_t> run_;    // full-scale samples in a row, per channel
    std::uint64_t longest_run_ = 0;
};

// The ways the formats of clip 1 (a) and clip 2 (b) differ, each as one line of
// words naming both; and a clip of more than one channel, which a mono device
// plays too slowly.
std::vector<std::string> pair_faults(const Format& a, const Format& b);
std::string channels_fault(const Format& format);

}  // namespace clipbundle::inspect
