/*
 * Finds a clip's faults in one pass, without keeping its samples. Frames near either end go
 * through take_edge_frame, which also measures the steps between frames, and the others through
 * take_inner, which passes quickly over quieter stretches; both feed take_crest and take_rail and
 * add to the same sum and peak. Frames must come in order, since steps are measured from previous_
 * and places are counted in frames_. Once the clip has passed, faults puts the findings into words
 * and leaves the gathered state as it was. The last two functions look at formats alone and need
 * no samples.
 */
#include "inspect/sound_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>


namespace clipbundle::inspect {
namespace {

// part of full scale as a percentage, such as "63%" or "0.1%".
std::string percent(double part) {
    // The sign is kept, so a negative DC offset shows as one. Small parts get a decimal: 0.001
    // gives "0.1%", where whole percents would give "0%".
    char text[16];
    (void)std::snprintf(text, sizeof text, std::fabs(part) < 0.1 ? "%.1f%%" : "%.0f%%", part * 100.0);
    return text;
}

}  // namespace

// steep_ is the larger of the two limits: for 16-bit PCM 4 / 32767 is about 0.00012, so the slope
// of 0.0005 holds; for 8-bit PCM 4 / 127 is about 0.031 and the steps hold.
SoundCheck::SoundCheck(const Format& format, std::uint64_t clip_bytes)
    : channels_(format.channels), total_frames_(clip_bytes / format.frame_bytes()),
      // Float has no steps of its own: those of 24-bit PCM stand in.
      steep_(std::max(clipping_slope, clipping_steps / (format.encoding == Format::ieee_float || format.bits > 24
                                                            ? 8388607.0
                                                            : (1u << (format.bits - 1)) - 1.0))),
      previous_(format.channels, 0.0), run_(format.channels, 0), run_step_in_(format.channels, 0.0),
      run_start_(format.channels, 0), crests_(format.channels) {}

void SoundCheck::end_run(std::size_t c, const double* value, double previous) {
    // A run with no sample on either side (the whole clip) counts as entered steeply.
    const bool alone = run_step_in_[c] < 0 && value == nullptr;
    // A step of -1 stands for a side with no sample. It loses against any real step, so a run
    // touching one end of the clip is judged by its other side.
    const double step_out = value == nullptr ? -1 : std::fabs(*value - previous);
    const double steepest = run_step_in_[c] > step_out ? run_step_in_[c] : step_out;
    // The comparison with longest_run_ is strict, so of several equally long runs the first one
    // taken is reported.
    if (run_[c] >= clipping_run && (alone || steepest > steep_) && run_[c] > longest_run_) {
        longest_run_ = run_[c];
        longest_at_ = run_start_[c];
    }
    // Reset whether or not the run counted as clipping: open_runs_ must equal the number of
    // channels whose run_ is not 0, as take_inner relies on it.
    run_[c] = 0;
    --open_runs_;
}

void SoundCheck::take_crest(std::size_t c, double value, std::uint64_t frame) {
    // The level is tested with its sign, so a jump from 0.95 to -0.95 closes one crest and opens
    // another, with its touches back at 0.
    const int sign = value >= crest_level ? 1 : value <= -crest_level ? -1 : 0;
    Crest& crest = crests_[c];
    if (sign != crest.sign) {
        if (crest.sign != 0) --open_crests_;
        crest = Crest{sign, 0, false};
        if (sign == 0) return;
        ++open_crests_;
    }
    const bool rail = std::fabs(value) >= 1.0;
    // The order of these tests does the counting: touches grows only when the rail is entered
    // anew, and only the second touch adds to clipped_. In 0.95, 1.0, 0.96, 1.0 the last sample
    // counts the crest; a third touch does not count it again.
    if (rail && !crest.at_rail && ++crest.touches == 2 && clipped_++ == 0) first_clipped_at_ = frame;
    crest.at_rail = rail;
}

void SoundCheck::take_rail(std::size_t c, double value, double previous, bool first, std::uint64_t frame) {
    if (std::fabs(value) >= 1.0) {
        if (run_[c]++ == 0) {
            run_start_[c] = frame;
            // The clip's first frame has no sample before it, and previous_ holds only its initial
            // 0 then, so -1 marks the missing step for end_run.
            run_step_in_[c] = first ? -1 : std::fabs(value - previous);
            ++open_runs_;
        }
    } else if (run_[c] > 0) {
        end_run(c, &value, previous);
    }
}

void SoundCheck::take_edge_frame(const double* frame) {
    double loudest = 0;
    double step = 0;
    for (std::size_t c = 0; c < channels_; ++c) {
        const double change = std::fabs(frame[c] - previous_[c]);
        // The largest change in any one channel stands for the whole frame, as loudest does for
        // its level.
        if (change > step) step = change;
        const double magnitude = std::fabs(frame[c]);
        if (magnitude > loudest) loudest = magnitude;
        if (magnitude > peak_) peak_ = magnitude;
        sum_ += frame[c];
        take_crest(c, frame[c], frames_);
        take_rail(c, frame[c], previous_[c], frames_ == 0, frames_);
        previous_[c] = frame[c];
    }
    // The step into frame 1 is left out of start_steps_: a click in the first sample makes that
    // step itself and would hide behind it.
    if (frames_ == 0) first_ = loudest;
    else if (frames_ >= 2 && frames_ <= click_window && step > start_steps_) start_steps_ = step;
    // A ring indexed by frame number: frame 20 overwrites the slot of frame 4. Frame 0 stores 0,
    // as its step was measured from no real sample.
    end_steps_[frames_ % click_window] = frames_ == 0 ? 0 : step;
    last_ = loudest;
}

void SoundCheck::take_inner(const double* values, std::size_t frames) {
    // The rail and the crests are looked into only where a sample is beyond the
    // crest level or a crest is open; between, a plain loop over locals, which
    // the compiler keeps in registers.
    const std::size_t count = frames * channels_;
    double sum = sum_;
    double peak = peak_;
    for (std::size_t i = 0; i < count; ++i) {
        // With no crest open no run is open either, since a sample at the rail is beyond the crest
        // level too. Samples below that level can then be passed over with only the sum and the
        // peak kept.
        if (open_crests_ == 0) {
            // Four at a time while none of them is beyond the crest level.
            for (; i + 4 <= count; i += 4) {
                const double a = std::fabs(values[i]);
                const double b = std::fabs(values[i + 1]);
                const double c = std::fabs(values[i + 2]);
                const double d = std::fabs(values[i + 3]);
                const double loudest = std::max(std::max(a, b), std::max(c, d));
                // Leaves before any of the four is added; the single steps below then find the
                // exact sample, so none is summed twice.
                if (loudest >= crest_level) break;
                sum += values[i];
                sum += values[i + 1];
                sum += values[i + 2];
                sum += values[i + 3];
                peak = loudest > peak ? loudest : peak;
            }
            for (; i < count; ++i) {
                const double magnitude = std::fabs(values[i]);
                if (magnitude >= crest_level) break;
                sum += values[i];
                peak = magnitude > peak ? magnitude : peak;
            }
            if (i == count) break;
        }
        const double value = values[i];
        const double magnitude = std::fabs(value);
        sum += value;
        peak = magnitude > peak ? magnitude : peak;
        // Samples are interleaved: with 2 channels, i = 5 is channel 1 of the third frame here,
        // and its previous sample is values[3]. In the first frame that sample comes from
        // previous_, which is therefore updated only after the loop.
        const std::size_t c = i % channels_;
        const std::uint64_t frame = frames_ + i / channels_;
        take_crest(c, value, frame);
        if (magnitude >= 1.0 || open_runs_ > 0)
            take_rail(c, value, i >= channels_ ? values[i - channels_] : previous_[c], false, frame);
    }
    // Needs at least one frame, which take ensures. The next edge frame measures its step from
    // these values.
    for (std::size_t c = 0; c < channels_; ++c) previous_[c] = values[count - channels_ + c];
    sum_ = sum;
    peak_ = peak;
}

void SoundCheck::take(const double* values, std::size_t frames) {
    while (frames > 0) {
        // Steps between frames count near the clip's ends only: for its clicks.
        if (frames_ <= click_window || frames_ + click_window >= total_frames_) {
            take_edge_frame(values);
            values += channels_;
            --frames;
            ++frames_;
            continue;
        }
        // Above 0 here, as the test above failed, so the loop always advances. With 1000 frames, 0
        // to 16 are edge frames, 17 to 983 are inner ones and 984 to 999 are edge frames again.
        const std::uint64_t before_end = total_frames_ - click_window - frames_;
        const std::size_t inner = before_end < frames ? static_cast<std::size_t>(before_end) : frames;
        take_inner(values, inner);
        values += inner * channels_;
        frames -= inner;
        frames_ += inner;
    }
}

std::vector<Fault> SoundCheck::faults() const {
    std::vector<Fault> faults;
    if (frames_ == 0) return faults;
    // Nothing else could be found below this level: a click, a DC offset and a crest each need a
    // higher one.
    if (peak_ < silence_level) {
        faults.push_back({Code::silence, std::nullopt, "silent: no sample reaches " + percent(silence_level) + " of full scale"});
        return faults;
    }
    // The steps into the latest frames but the last one, which is the end's own.
    double end_steps = 0;
    // With 20 frames k runs from 4 to 18; the step into frame 19 is left out, because a click in
    // the last sample makes it itself.
    for (std::uint64_t k = frames_ > click_window ? frames_ - click_window : 1; k + 1 < frames_; ++k)
        if (end_steps_[k % click_window] > end_steps) end_steps = end_steps_[k % click_window];
    // A first sample at 0.3 is a click when the steps after it reach 0.05, but not when they reach
    // 0.35: there the waveform moves that far by itself.
    if (first_ > click_level && first_ > start_steps_)
        faults.push_back({Code::click, std::uint64_t{0},
                          "a click at its start: its first sample is at " + percent(first_) + " of full scale"});
    if (last_ > click_level && last_ > end_steps)
        faults.push_back({Code::click, frames_ - 1,
                          "a click at its end: its last sample is at " + percent(last_) + " of full scale"});
    const double mean = sum_ / static_cast<double>(frames_ * channels_);
    if (std::fabs(mean) > dc_offset_level)
        faults.push_back({Code::dc_offset, std::nullopt, "a DC offset: its samples average " + percent(mean) + " of full scale"});
    // Runs still open at the clip's end end there.
    SoundCheck ended = *this;
    // Done on the copy, so this method stays const and the real runs stay open if more frames
    // follow.
    for (std::size_t c = 0; c < channels_; ++c)
        if (ended.run_[c] > 0) ended.end_run(c, nullptr, 0);
    // At most one clipping fault is given: a flat run, the more direct sign, goes before the count
    // of crests.
    if (ended.longest_run_ > 0)
        faults.push_back({Code::clipping, ended.longest_at_,
                          "clipping: " + std::to_string(ended.longest_run_) + " samples in a row at full scale"});
    else if (clipped_ >= clipped_crests)
        faults.push_back({Code::clipping, first_clipped_at_,
                          "clipping: " + std::to_string(clipped_) + " crests reach full scale in two places, as "
                          "clipped sound does once it is resampled or filtered"});
    return faults;
}

std::vector<Fault> pair_faults(const Format& a, const Format& b) {
    std::vector<std::string> words;
    // Encodings are compared by kind but named by tag. The words come in a fixed order: encoding,
    // rate, bits, channels.
    if (a.encoding != b.encoding)
        words.push_back("clips 1 and 2 differ in encoding: " + encoding_name(a.tag) + " and " + encoding_name(b.tag));
    if (a.rate != b.rate)
        words.push_back("clips 1 and 2 differ in rate: " + std::to_string(a.rate) + " Hz and " + std::to_string(b.rate) +
                         " Hz");
    if (a.bits != b.bits)
        words.push_back("clips 1 and 2 differ in bits: " + std::to_string(a.bits) + " and " + std::to_string(b.bits));
    if (a.channels != b.channels)
        words.push_back("clips 1 and 2 differ in channels: " + std::to_string(a.channels) + " and " +
                         std::to_string(b.channels));
    std::vector<Fault> faults;
    for (std::string& w : words) faults.push_back({Code::formats_differ, std::nullopt, std::move(w)});
    return faults;
}

std::optional<Fault> channels_fault(const Format& format) {
    // A device that takes each channel's sample as a frame of its own needs as many times longer
    // as there are channels: 6 channels play 6 times too slowly.
    if (format.channels <= 1) return std::nullopt;
    return Fault{Code::channels, std::nullopt, format.channels == 2 ? std::string("stereo: a mono device plays it at half speed")
                                : std::to_string(format.channels) + " channels: a mono device plays it " +
                                      std::to_string(format.channels) + " times too slowly"};
}

}  // namespace clipbundle::inspect
