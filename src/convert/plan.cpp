#include "convert/plan.h"

#include <algorithm>
#include <cstdio>

#include "pack/bundle.h"

namespace clipbundle::convert {

const std::uint32_t fit_rates[11] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 6000, 4000};

namespace {

// Bytes of frames frames of format, one more when odd: a clip is never padded.
std::uint64_t clip_bytes(std::int64_t frames, const Format& format) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(frames) * format.frame_bytes();
    return bytes + bytes % 2;
}

// Most frames of format in bytes bytes, kept even.
std::int64_t frames_in(std::uint64_t bytes, const Format& format) {
    return static_cast<std::int64_t>((bytes - bytes % 2) / format.frame_bytes());
}

// The frames each sound makes at rate, rounded up: the resampler makes at most
// as many, and a clip is cut to them.
std::vector<std::int64_t> frames_at_rate(const std::vector<Length>& sounds, std::uint32_t rate) {
    std::vector<std::int64_t> frames;
    for (const Length& sound : sounds) {
        const std::int64_t made = sound.rate == rate ? sound.frames : (sound.frames * rate + sound.rate - 1) / sound.rate;
        frames.push_back(made);
    }
    return frames;
}

// The data bytes all clips together may take.
std::uint64_t room(const std::vector<Length>& sounds, const Options& options) {
    const std::uint64_t most = max_clip_bytes * sounds.size();
    if (!options.budget) return most;
    const std::uint64_t header = header_bytes(sounds.size());
    return *options.budget > header ? std::min(most, *options.budget - header) : 0;
}

bool fits(const std::vector<std::int64_t>& frames, const Format& format, std::uint64_t total) {
    std::uint64_t sum = 0;
    for (const std::int64_t f : frames) {
        const std::uint64_t bytes = clip_bytes(f, format);
        if (bytes > max_clip_bytes) return false;
        sum += bytes;
    }
    return sum <= total;
}

// Each clip's share of total bytes when they do not all fit: a clip that needs
// less than an equal share keeps all of it, the other gets the rest.
std::vector<std::uint64_t> shares(const std::vector<std::int64_t>& frames, const Format& format, std::uint64_t total) {
    std::vector<std::uint64_t> need;
    for (const std::int64_t f : frames) need.push_back(clip_bytes(f, format));
    std::vector<std::uint64_t> share(need.size(), total / need.size());
    if (need.size() == 2) {
        const std::size_t small = need[0] <= need[1] ? 0 : 1;
        if (need[small] <= total / 2) {
            share[small] = need[small];
            share[1 - small] = total - need[small];
        }
    }
    for (std::uint64_t& s : share) s = std::min<std::uint64_t>(s, max_clip_bytes);
    return share;
}

std::string lengths_text(const std::vector<Length>& sounds) {
    std::string text;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        if (i > 0) text += " and ";
        text += seconds_text(static_cast<double>(sounds[i].frames) / sounds[i].rate) + " s";
    }
    return text;
}

}  // namespace

std::string seconds_text(double seconds, int places) {
    char text[64];
    (void)std::snprintf(text, sizeof text, "%.*f", places, seconds);
    return text;
}

std::string describe(const Format& format) {
    return std::to_string(format.rate) + " Hz, " + std::to_string(format.bits) + "-bit, " +
           (format.channels == 1 ? "mono" : "stereo");
}

std::optional<Plan> plan_clips(const std::vector<Length>& sounds, const Options& options, std::string& why) {
    std::vector<std::uint32_t> rates{options.format.rate};
    if (options.fit)
        for (const std::uint32_t rate : fit_rates)
            if (rate < options.format.rate) rates.push_back(rate);
    const std::uint64_t total = room(sounds, options);
    Format format = options.format;
    for (const std::uint32_t rate : rates) {
        format.rate = rate;
        const std::vector<std::int64_t> frames = frames_at_rate(sounds, rate);
        if (fits(frames, format, total)) return Plan{rate, frames, std::vector<bool>(sounds.size(), false)};
    }
    // format is at the lowest rate tried: what a clip (or the bundle) holds there.
    const std::vector<std::int64_t> frames = frames_at_rate(sounds, format.rate);
    const std::vector<std::uint64_t> share = shares(frames, format, total);
    if (options.cut) {
        Plan plan{format.rate, {}, {}};
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const std::int64_t kept = std::min(frames[i], frames_in(share[i], format));
            plan.most_frames.push_back(kept);
            plan.cut.push_back(kept < frames[i]);
        }
        return plan;
    }
    const bool bundle = options.budget.has_value();
    const double holds =
        static_cast<double>(frames_in(bundle ? total : max_clip_bytes, format)) / format.rate;
    why = std::string(sounds.size() > 1 ? "the sounds last " : "the sound lasts ") + lengths_text(sounds) + "; " +
          (bundle ? "a bundle of " + std::to_string(*options.budget) + " bytes holds " : "a clip holds ") +
          "at most " + seconds_text(holds) + " s of " + describe(format) + (options.fit ? ", the lowest rate --fit tries" : "") +
          ": " + (options.fit ? "" : "--fit lowers the rate until it fits, ") + "--cut keeps the beginning that fits" +
          (options.fit ? ", or shorten the sound" : "");
    return std::nullopt;
}

}  // namespace clipbundle::convert
