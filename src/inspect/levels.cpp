#include "inspect/levels.h"

#include <cmath>
#include <cstring>

namespace clipbundle::inspect {
namespace {

// value over the full scale on its side: the largest positive or negative sample.
double scaled(double value, double negative_full_scale) {
    return value >= 0 ? value / (negative_full_scale - 1.0) : value / negative_full_scale;
}

// A float sample, beyond full scale and not a number taken as full scale.
double clamped(double value) {
    if (!std::isfinite(value)) return 1.0;
    return value > 1.0 ? 1.0 : value < -1.0 ? -1.0 : value;
}

// The magnitude of the sample at p, 0 to 1 (full scale, either way).
double magnitude(const unsigned char* p, const Format& format) { return std::fabs(sample_value(p, format)); }

}  // namespace

double sample_value(const unsigned char* p, const Format& format) {
    switch (format.bits) {
        case 8:  // unsigned, centred on 128
            return scaled(static_cast<double>(p[0]) - 128.0, 128.0);
        case 16:
            return scaled(static_cast<double>(static_cast<std::int16_t>(p[0] | (p[1] << 8))), 32768.0);
        case 24: {
            std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
            if ((v & 0x800000) != 0) v -= 0x1000000;
            return scaled(static_cast<double>(v), 8388608.0);
        }
        case 64: {  // float
            std::uint64_t bits = 0;
            for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            return clamped(d);
        }
        default: {
            std::uint32_t bits = 0;
            for (int i = 3; i >= 0; --i) bits = (bits << 8) | p[i];
            if (format.encoding == Format::ieee_float) {
                float f = 0;
                std::memcpy(&f, &bits, sizeof f);
                return clamped(static_cast<double>(f));
            }
            return scaled(static_cast<double>(static_cast<std::int32_t>(bits)), 2147483648.0);
        }
    }
}

LevelMeter::LevelMeter(const Format& format, std::uint64_t clip_bytes, std::size_t width)
    : format_(format), frames_(clip_bytes / format.frame_bytes()), gather_(format.frame_bytes()) {
    peaks_.assign(frames_ < width ? static_cast<std::size_t>(frames_) : width, 0.0);
}

void LevelMeter::feed(const unsigned char* bytes, std::size_t count) {
    gather_.feed(bytes, count, [this](const unsigned char* frame) { take_frame(frame); });
}

void LevelMeter::take_frame(const unsigned char* frame) {
    if (frame_index_ >= frames_ || peaks_.empty()) return;
    const std::size_t slice = static_cast<std::size_t>(frame_index_ * peaks_.size() / frames_);
    const std::size_t sample_bytes = (format_.bits + 7u) / 8u;
    for (std::size_t at = 0; at + sample_bytes <= format_.frame_bytes(); at += sample_bytes) {
        const double m = magnitude(frame + at, format_);
        if (m > peaks_[slice]) peaks_[slice] = m;
    }
    ++frame_index_;
}

std::string LevelMeter::drawing(bool utf8) const {
    static const char* const blocks[] = {" ", "\u2581", "\u2582", "\u2583", "\u2584", "\u2585", "\u2586", "\u2587", "\u2588"};
    static const char ascii[] = " .:-=+*#@";
    std::string line;
    for (const double peak : peaks_) {
        // Any sound at all shows; full scale (clipping) is the top step alone.
        const int step = peak <= 0.0 ? 0 : peak >= 0.999 ? 8 : 1 + static_cast<int>(peak * 7.0);
        line += utf8 ? std::string(blocks[step]) : std::string(1, ascii[step]);
    }
    return line;
}

}  // namespace clipbundle::inspect
