#include "inspect/sound_checks.h"

#include <cmath>
#include <cstdio>

#include "inspect/levels.h"

namespace clipbundle::inspect {
namespace {

// part of full scale as a percentage, such as "63%" or "0.1%".
std::string percent(double part) {
    char text[16];
    (void)std::snprintf(text, sizeof text, std::fabs(part) < 0.1 ? "%.1f%%" : "%.0f%%", part * 100.0);
    return text;
}

}  // namespace

SoundCheck::SoundCheck(const Format& format, std::uint64_t)
    : format_(format), gather_(format.frame_bytes()), run_(format.channels, 0) {}

void SoundCheck::feed(const unsigned char* bytes, std::size_t count) {
    gather_.feed(bytes, count, [this](const unsigned char* frame) { take_frame(frame); });
}

void SoundCheck::take_frame(const unsigned char* frame) {
    const std::size_t sample_bytes = (format_.bits + 7u) / 8u;
    double loudest = 0;
    for (std::size_t channel = 0; channel < format_.channels; ++channel) {
        const double value = sample_value(frame + channel * sample_bytes, format_);
        const double magnitude = std::fabs(value);
        sum_ += value;
        if (magnitude > loudest) loudest = magnitude;
        run_[channel] = magnitude >= clipping_level ? run_[channel] + 1 : 0;
        if (run_[channel] > longest_run_) longest_run_ = run_[channel];
    }
    if (frames_ == 0) first_ = loudest;
    last_ = loudest;
    if (loudest > peak_) peak_ = loudest;
    ++frames_;
}

std::vector<std::string> SoundCheck::faults() const {
    std::vector<std::string> faults;
    if (frames_ == 0) return faults;
    if (peak_ < silence_level) {
        faults.emplace_back("silent: no sample reaches " + percent(silence_level) + " of full scale");
        return faults;
    }
    if (first_ > click_level)
        faults.push_back("a click at its start: its first sample is at " + percent(first_) + " of full scale");
    if (last_ > click_level)
        faults.push_back("a click at its end: its last sample is at " + percent(last_) + " of full scale");
    const double mean = sum_ / static_cast<double>(frames_ * format_.channels);
    if (std::fabs(mean) > dc_offset_level)
        faults.push_back("a DC offset: its samples average " + percent(mean) + " of full scale");
    if (longest_run_ >= clipping_run)
        faults.push_back("clipping: " + std::to_string(longest_run_) + " samples in a row at full scale");
    return faults;
}

std::vector<std::string> pair_faults(const Format& a, const Format& b) {
    std::vector<std::string> faults;
    if (a.encoding != b.encoding)
        faults.push_back("clips 1 and 2 differ in encoding: " + encoding_name(a.tag) + " and " + encoding_name(b.tag));
    if (a.rate != b.rate)
        faults.push_back("clips 1 and 2 differ in rate: " + std::to_string(a.rate) + " Hz and " + std::to_string(b.rate) +
                         " Hz");
    if (a.bits != b.bits)
        faults.push_back("clips 1 and 2 differ in bits: " + std::to_string(a.bits) + " and " + std::to_string(b.bits));
    if (a.channels != b.channels)
        faults.push_back("clips 1 and 2 differ in channels: " + std::to_string(a.channels) + " and " +
                         std::to_string(b.channels));
    return faults;
}

std::string channels_fault(const Format& format) {
    if (format.channels <= 1) return "";
    return format.channels == 2 ? std::string("stereo: a mono device plays it at half speed")
                                : std::to_string(format.channels) + " channels: a mono device plays it " +
                                      std::to_string(format.channels) + " times too slowly";
}

}  // namespace clipbundle::inspect
