// What people who load clips into devices hear as faults, found as the clip's
// samples stream past: a click at its start or end, a DC offset, clipping,
// silence; and, for a pair of clips, formats that differ and a stereo clip.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspect/findings.h"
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
// Clipping that a conversion (resampling, a filter) turned into runs of 1 or 2 at
// the rail shows in its crests: a crest is a stretch of samples in a row in a
// channel of one sign beyond crest_level of full scale (-1 dBFS); one that reaches
// the rail in two places, a sample below it between, is clipped, and
// clipped_crests or more of them are clipping. A smooth peak at 0 dBFS, dither
// included, reaches the rail in one place at most.
constexpr double crest_level = 0.89;
constexpr std::uint64_t clipped_crests = 3;
// A clip whose every sample stays within this part of full scale (-60 dBFS) is silent.
constexpr double silence_level = 0.001;

// A fault found in a clip's sound: its code, the frame it is at (where it has
// one) and its words, which follow "clip N: ".
struct Fault {
    Code code;
    std::optional<std::uint64_t> frame;
    std::string words;
};

class SoundCheck {
public:
    // A check of a clip of clip_bytes bytes in format (usable).
    SoundCheck(const Format& format, std::uint64_t clip_bytes);

    // Takes the next frames frames of the clip, decoded.
    void take(const double* values, std::size_t frames);

    // The faults found.
    std::vector<Fault> faults() const;

private:
    // A run at the rail in channel c ends before value (none at the clip's end),
    // after previous.
    void end_run(std::size_t c, const double* value, double previous);
    // Takes value of channel c at frame, after previous, into the runs at the rail.
    void take_rail(std::size_t c, double value, double previous, bool first, std::uint64_t frame);
    // Takes value of channel c at frame into its crest.
    void take_crest(std::size_t c, double value, std::uint64_t frame);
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
    std::vector<std::uint64_t> run_start_;  // the frame each channel's run starts at
    std::uint64_t longest_run_ = 0;     // of the runs that are clipping
    std::uint64_t longest_at_ = 0;      // the frame it starts at
    // A channel's crest now: its sign (0 for none), the places it reached the rail
    // in, and whether the sample before is at the rail.
    struct Crest {
        int sign = 0;
        unsigned touches = 0;
        bool at_rail = false;
    };
    std::vector<Crest> crests_;
    std::size_t open_crests_ = 0;       // channels in a crest now
    std::uint64_t clipped_ = 0;         // crests that reached the rail in two places
    std::uint64_t first_clipped_at_ = 0;  // the frame the first of them did
};

// The ways the formats of clip 1 (a) and clip 2 (b) differ, each as one line of
// words naming both; and a clip of more than one channel, which a mono device
// plays too slowly.
std::vector<Fault> pair_faults(const Format& a, const Format& b);
std::optional<Fault> channels_fault(const Format& format);

}  // namespace clipbundle::inspect
