/*
 * Turns a decoded sound into a clip's bytes in stages. find_extent picks the frames to keep;
 * convert_extent reads them block by block, mixes the channels, resamples when the rates differ,
 * and gathers the result in a Sound. remove_offset and shape change those samples in place,
 * true_peak only measures them, and quantize makes PCM bytes of them. Samples are interleaved
 * throughout, so channel c of frame f is at f * channels + c.
 */
#include "convert/signal.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace clipbundle::convert {
namespace {

// Frames decoded at a time: large enough that the calls cost nothing, small
// enough that memory stays bounded whatever the input's length.
constexpr std::size_t block_frames = 8192;

// Frees the resampler through libsoxr, so the early returns of convert_extent release it too.
struct SoxrDelete {
    void operator()(soxr* resampler) const { soxr_delete(resampler); }
};
using Resampler = std::unique_ptr<soxr, SoxrDelete>;

// libsoxr at its very high quality (a passband to 91% of the lower Nyquist
// frequency, 175 dB of stopband), on one thread so runs are repeatable.
Resampler make_resampler(double from, double to, unsigned channels, unsigned long recipe) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    Resampler resampler(soxr_create(from, to, channels, &error, &io, &quality, &runtime));
    if (error != nullptr) resampler.reset();
    return resampler;
}

// Mixes frames of from channels into to channels: to mono as the mean of all,
// mono to both, and otherwise the first two channels.
void mix(const std::vector<float>& in, unsigned from, unsigned to, std::vector<float>& out) {
    const std::size_t frames = in.size() / from;
    out.resize(frames * to);
    if (from == to) {
        std::copy(in.begin(), in.end(), out.begin());
    } else if (to == 1) {
        // A mean rather than a sum keeps the mix within the range of its inputs: 0.5 and 0.25 give
        // 0.375.
        const float scale = 1.0f / static_cast<float>(from);
        for (std::size_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (unsigned c = 0; c < from; ++c) sum += in[f * from + c];
            out[f] = sum * scale;
        }
    } else {
        // Writes two samples a frame, so to must be 2 here. A mono input gives its one sample to
        // both sides; of six channels the last four are dropped.
        for (std::size_t f = 0; f < frames; ++f) {
            out[2 * f] = in[f * from];
            out[2 * f + 1] = in[f * from + (from > 1 ? 1 : 0)];
        }
    }
}

// Gathers frames of a resampler's output into a sound, up to its most frames.
struct Collector {
    Sound& sound;
    std::size_t most_samples;

    bool full() const { return sound.samples.size() >= most_samples; }
    void take(const float* samples, std::size_t count) {
        // The inner min keeps the unsigned subtraction from wrapping. With 100 samples allowed and
        // 90 held, a count of 20 becomes 10.
        count = std::min(count, most_samples - std::min(most_samples, sound.samples.size()));
        sound.samples.insert(sound.samples.end(), samples, samples + count);
    }
};

// Feeds frames (count of them, of channels) through resampler into collector;
// with none, flushes what it holds. False when the resampler fails.
bool resample(soxr* resampler, const float* frames, std::size_t count, unsigned channels, Collector& collector,
              std::vector<float>& buffer) {
    // Room for twice the input and a little more: 8192 frames in allow 16448 out. Output beyond
    // that waits in the resampler for a later call.
    const std::size_t room = std::max<std::size_t>(block_frames, 2 * count + 64);
    buffer.resize(room * channels);
    std::size_t used = 0;
    do {
        std::size_t taken = 0;
        std::size_t made = 0;
        const bool flush = frames == nullptr;
        // A null input tells libsoxr that the sound has ended, so it gives out the tail it still
        // holds. It may take less than it is offered, hence the offset of used frames.
        if (soxr_process(resampler, flush ? nullptr : frames + used * channels, flush ? 0 : count - used, &taken,
                         buffer.data(), room, &made) != nullptr)
            return false;
        used += taken;
        collector.take(buffer.data(), made * channels);
        // The tail may need several calls; one that makes nothing marks its end.
        if (flush && made == 0) return true;
        if (!flush && made == 0 && taken == 0) return true;
    } while ((frames == nullptr || used < count) && !collector.full());
    return true;
}

float largest(const std::vector<float>& samples) {
    float peak = 0;
    for (const float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

}  // namespace

bool find_extent(SoundFile& file, bool trim, Extent& extent, std::string& reason) {
    extent = Extent{};
    // Without trimming, a known length needs no pass over the file; loudness then stays unknown.
    if (!trim && file.frames() >= 0) {
        extent.end = file.frames();
        return true;
    }
    // Read once to the end: the frames there are, and the first and last loud one.
    std::vector<float> block;
    std::int64_t at = 0;
    std::int64_t first = -1;
    std::int64_t last = -1;
    const unsigned channels = file.channels();
    for (;;) {
        const std::int64_t got = file.read(block, block_frames, reason);
        if (got < 0) return false;
        if (got == 0) break;
        for (std::size_t i = 0; i < block.size(); ++i) {
            // One loud channel is enough to make its frame loud, and a sample exactly at the level
            // counts.
            if (std::fabs(block[i]) < silence_level) continue;
            const std::int64_t frame = at + static_cast<std::int64_t>(i / channels);
            if (first < 0) first = frame;
            last = frame;
        }
        at += got;
    }
    // Needed because convert_extent seeks only for a start above 0 and would otherwise begin at
    // the end of the file.
    if (!file.seek(0)) {
        reason = "cannot be decoded: the decoder cannot go back to its start";
        return false;
    }
    extent.loudness = first < 0 ? Extent::silent : Extent::loud;
    if (!trim) {
        extent.end = at;
    } else if (first >= 0) {
        // end is exclusive: loud frames from 100 to 499 give [100, 500). When none is loud both
        // stay 0, and convert_extent decodes nothing.
        extent.start = first;
        extent.end = last + 1;
    }
    return true;
}

bool convert_extent(SoundFile& file, const Extent& extent, const Format& format, std::size_t most_frames,
                    Sound& sound, std::string& reason) {
    sound = Sound{};
    sound.channels = format.channels;
    sound.rate = format.rate;
    if (extent.start > 0 && !file.seek(extent.start)) {
        reason = "cannot be decoded: the decoder cannot go to the sound's start";
        return false;
    }
    Resampler resampler;
    if (file.rate() != format.rate) {
        resampler = make_resampler(file.rate(), format.rate, format.channels, SOXR_VHQ);
        if (!resampler) {
            reason = "cannot be resampled: libsoxr refused the rates";
            return false;
        }
    }
    Collector collector{sound, most_frames * format.channels};
    // The limit may be far above the real length, so at most 1048576 samples are reserved up
    // front.
    sound.samples.reserve(std::min<std::size_t>(collector.most_samples, 1 << 20));
    std::vector<float> block;
    std::vector<float> mixed;
    std::vector<float> buffer;
    std::int64_t left = extent.end - extent.start;
    while (left > 0 && !collector.full()) {
        const std::int64_t got = file.read(block, static_cast<std::size_t>(std::min<std::int64_t>(left, block_frames)),
                                           reason);
        if (got < 0) return false;
        // A file that ends before its stated length gives a shorter sound, not an error.
        if (got == 0) break;
        left -= got;
        // Taken before mixing, which can hide a peak: 1.0 and -1.0 mix to 0 in mono, yet
        // input_peak is 1.0.
        sound.input_peak = std::max<double>(sound.input_peak, largest(block));
        mix(block, file.channels(), format.channels, mixed);
        if (!resampler) {
            collector.take(mixed.data(), mixed.size());
        } else if (!resample(resampler.get(), mixed.data(), mixed.size() / format.channels, format.channels,
                             collector, buffer)) {
            reason = "cannot be resampled: libsoxr failed";
            return false;
        }
    }
    // The filter delays its output, so without this flush the last frames would be missing; a full
    // collector has no use for them.
    if (resampler && !collector.full() && !resample(resampler.get(), nullptr, 0, format.channels, collector, buffer)) {
        reason = "cannot be resampled: libsoxr failed";
        return false;
    }
    return true;
}

void remove_offset(Sound& sound) {
    const std::size_t frames = sound.frames();
    if (frames == 0) return;
    for (unsigned c = 0; c < sound.channels; ++c) {
        // Summed in double, as a long float sum would lose the low bits of small samples.
        double sum = 0;
        for (std::size_t f = 0; f < frames; ++f) sum += sound.samples[f * sound.channels + c];
        const auto mean = static_cast<float>(sum / static_cast<double>(frames));
        for (std::size_t f = 0; f < frames; ++f) sound.samples[f * sound.channels + c] -= mean;
    }
}

double true_peak(const Sound& sound) {
    const double sample_peak = largest(sound.samples);
    const std::size_t frames = sound.frames();
    if (frames < 2) return sample_peak;
    constexpr unsigned factor = 4;
    std::vector<float> over((frames * factor + 64) * sound.channels);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    std::size_t made = 0;
    if (soxr_oneshot(sound.rate, static_cast<double>(sound.rate) * factor, sound.channels, sound.samples.data(),
                     frames, nullptr, over.data(), over.size() / sound.channels, &made, &io, &quality,
                     &runtime) != nullptr)
        return sample_peak;
    over.resize(made * sound.channels);
    // The oversampled values need not fall on the original samples, so the larger of the two peaks
    // counts.
    return std::max<double>(sample_peak, largest(over));
}

void shape(Sound& sound, double gain, std::size_t fade_frames) {
    const auto g = static_cast<float>(gain);
    for (float& s : sound.samples) s *= g;
    const std::size_t frames = sound.frames();
    // At most half the clip, so the two fades cannot overlap: 10 frames with a fade of 8 get a
    // fade of 5. A single frame gets none.
    fade_frames = std::min(fade_frames, frames / 2);
    if (fade_frames == 0) return;
    const double pi = std::acos(-1.0);
    for (std::size_t f = 0; f < fade_frames; ++f) {
        // From 0 at the clip's first (and last) frame to nearly 1 fade_frames in.
        const auto level = static_cast<float>(0.5 - 0.5 * std::cos(pi * static_cast<double>(f) /
                                                                    static_cast<double>(fade_frames)));
        // Mirroring f lets one level serve both ends. Four fade frames get 0, 0.146, 0.5 and
        // 0.854.
        for (unsigned c = 0; c < sound.channels; ++c) {
            sound.samples[f * sound.channels + c] *= level;
            sound.samples[(frames - 1 - f) * sound.channels + c] *= level;
        }
    }
}

std::string quantize(const Sound& sound, unsigned bits) {
    const std::size_t count = sound.samples.size();
    const std::size_t sample_bytes = bits / 8;
    const bool pad = (count * sample_bytes) % 2 != 0;
    std::string out;
    out.reserve((count + sound.channels) * sample_bytes);
    const double scale = bits == 8 ? 128.0 : 32768.0;
    const double low = -scale;
    const double high = scale - 1;
    // A fixed xorshift seed: the same input always makes the same bytes.
    std::uint32_t state = 0x9e3779b9u;
    auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 4294967296.0;
    };
    auto put = [&out, bits](long value) {
        if (bits == 8) {
            out.push_back(static_cast<char>(static_cast<unsigned char>(value + 128)));
        } else {
            // Two's complement, low byte first: -2 becomes 0xfffe, written as fe ff.
            const auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
            out.push_back(static_cast<char>(word & 0xff));
            out.push_back(static_cast<char>(word >> 8));
        }
    };
    for (const float s : sound.samples) {
        // Dither would turn silence into noise, so exact zeros bypass it and draw nothing from the
        // generator.
        if (s == 0.0f) {
            put(0);
            continue;
        }
        // TPDF: the sum of two uniform values, one step wide each.
        const double dither = uniform() - uniform();
        // The difference of the two draws lies between -1 and 1, centred on 0. Adding 0.5 before
        // floor rounds to the nearest step: in 8 bits, 0.5 with a dither of 0.3 gives floor(64.8),
        // 64. The clamp is needed because 1.0 scales to 128, one above the highest value.
        const double value = std::clamp(std::floor(static_cast<double>(s) * scale + dither + 0.5), low, high);
        put(static_cast<long>(value));
    }
    // Five 8-bit mono samples make five bytes, so a sixth follows. Going through put makes it 128,
    // the rest level of unsigned samples, not 0.
    if (pad)
        for (unsigned c = 0; c < sound.channels; ++c) put(0);
    return out;
}

}  // namespace clipbundle::convert
