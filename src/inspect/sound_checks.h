// What people who load clips into devices hear as faults, found as the clip's
// samples stream past: a click at its start or end, a DC offset, clipping,
// silence; and, for a pair of clips, formats that differ and a stereo clip.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inspect/wav_header.h"

namespace clipbundle::inspect {

// A device goes from silence to the first sample and from the last one back to
// silence: beyond this part of full scale, and beyond the steps the waveform
// makes by itself next to it (over click_window frames), that step is a click.
constexpr double click_level = 0.1;
constexpr std::size_t click_window = 16;
// A mean of all samples beyond this part of full scale is a DC offset.
constexpr double dc_offset_level = 0.02;
// Clipping is a flat run at the rail: clipping_run or more samples in a row in a
// channel at the largest value the format holds (either sign; float at 1.0 or
// beyond), entered or left by a steep step: more than clipping_slope of full scale
// and more than clipping_steps of the format's smallest steps. A smooth peak flat
// enough to stay at the rail that long comes in and goes out by a few steps only,
// dither included.
constexpr std::uint64_t clipping_run = 3;
constexpr double clipping_slope = 0.0005;
constexpr double clipping_steps = 4;
// A clip whose every sample stays within this part of full scale (-60 dBFS) is silent.
constexpr double silence_level = 0.001;

class SoundCheck {
public:
    // A check of a clip of clip_bytes bytes in format (usable).
    SoundCheck(const Format& format, std::uint64_t clip_bytes);

    // Takes the next frames frames of the clip, decoded.
    void take(const double* values, std::size_t frames);

    // The faults found, each as words that follow "clip N: ".
    std::vector<std::string> faults() const;

private:
    // A run at the rail in channel c ends before value (none at the clip's end),
    // after previous.
    void end_run(std::size_t c, const double* value, double previous);
    // Takes value of channel c, after previous, into the runs at the rail.
    void take_rail(std::size_t c, double value, double previous, bool first);
    // Takes a frame near the clip's ends: its loudness and the step into it too.
    void take_edge_frame(const double* frame);
    // Takes frames away from the clip's ends.
    void take_inner(const double* values, std::size_t frames);

    std::size_t channels_;
    std::uint64_t total_frames_;        // of the whole clip
    double steep_;                      // a step into or out of the rail beyond this is steep
    std::uint64_t frames_ = 0;          // frames taken
    double first_ = 0;                  // the largest magnitude in the first frame
    double last_ = 0;                   // and in the last so far
    double start_steps_ = 0;            // the largest step between frames 1 to click_window
    std::array<double, click_window> end_steps_{};  // the largest step into each of the latest frames
    double sum_ = 0;                    // of all samples
    double peak_ = 0;
    std::vector<double> previous_;      // each channel's previous sample
    std::vector<std::uint64_t> run_;    // samples in a row at the rail, per channel
    std::vector<double> run_step_in_;   // the step into that run
    std::size_t open_runs_ = 0;         // channels in a run now
    std::uint64_t longest_run_ = 0;     // of the runs that are clipping
};

// The ways the formats of clip 1 (a) and clip 2 (b) differ, each as one line of
// words naming both; and a clip of more than one channel, which a mono device
// plays too slowly.
std::vector<std::string> pair_faults(const Format& a, const Format& b);
std::string channels_fault(const Format& format);

}  // namespace clipbundle::inspect
