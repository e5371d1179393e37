#include "inspect/levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace clipbundle::inspect {
namespace {

// The unsigned number in the size bytes at p, in the byte order asked for.
std::uint64_t number(const unsigned char* p, std::size_t size, bool big_endian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | p[big_endian ? i : size - 1 - i];
    return value;
}

// value of an integer format over the full scale on its side: the largest
// positive (full - 1) or negative (full) sample, so either rail is exactly 1.
double scaled(double value, double full) { return value >= 0 ? value / (full - 1.0) : value / full; }

// The value of each 8-bit sample.
struct EightBit {
    double value[256];
    EightBit() {
        for (int b = 0; b < 256; ++b) value[b] = scaled(b - 128.0, 128.0);
    }
};

// The largest magnitude among count values, from peak on; four at a time, so
// that the comparisons do not wait on each other.
double peak_of(const double* values, std::size_t count, double peak) {
    double p[4] = {peak, peak, peak, peak};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (std::size_t k = 0; k < 4; ++k) p[k] = std::max(p[k], std::fabs(values[i + k]));
    for (; i < count; ++i) p[0] = std::max(p[0], std::fabs(values[i]));
    return std::max(std::max(p[0], p[1]), std::max(p[2], p[3]));
}

// A float sample, beyond full scale and not a number taken as full scale.
double clamped(double value) {
    if (!std::isfinite(value)) return 1.0;
    return value > 1.0 ? 1.0 : value < -1.0 ? -1.0 : value;
}

// Decodes count samples of sample_bytes bytes at p, one every stride bytes, with
// value(p) into values.
template <typename Value>
void decode_each(const unsigned char* p, std::size_t count, std::size_t sample_bytes, double* values, Value value) {
    for (std::size_t i = 0; i < count; ++i, p += sample_bytes) values[i] = value(p);
}

}  // namespace

SampleDecoder::SampleDecoder(const Format& format)
    : format_(format), frame_bytes_(format.frame_bytes()),
      frames_at_once_(format.channels < 4096 ? 4096 / format.channels : 1),
      values_(new double[frames_at_once_ * format.channels]),
      shift_(format.encoding == Format::pcm ? format.container_bits() - format.bits : 0u) {}

void SampleDecoder::decode(const unsigned char* bytes, std::size_t frames) {
    const std::size_t count = frames * format_.channels;
    const bool be = format_.big_endian;
    double* values = values_.get();
    if (shift_ != 0) {
        decode_narrow(bytes, count);
        return;
    }
    switch (format_.bits) {
        case 8: {  // unsigned, centred on 128: each byte's value looked up
            static const EightBit eight_bit;
            std::size_t i = 0;
            for (; i + 4 <= count; i += 4) {
                values[i] = eight_bit.value[bytes[i]];
                values[i + 1] = eight_bit.value[bytes[i + 1]];
                values[i + 2] = eight_bit.value[bytes[i + 2]];
                values[i + 3] = eight_bit.value[bytes[i + 3]];
            }
            for (; i < count; ++i) values[i] = eight_bit.value[bytes[i]];
            break;
        }
        case 16:
            if (be)
                decode_each(bytes, count, 2, values, [](const unsigned char* p) {
                    return scaled(static_cast<std::int16_t>((p[0] << 8) | p[1]), 32768.0);
                });
            else
                decode_each(bytes, count, 2, values, [](const unsigned char* p) {
                    return scaled(static_cast<std::int16_t>(p[0] | (p[1] << 8)), 32768.0);
                });
            break;
        case 24:
            decode_each(bytes, count, 3, values, [be](const unsigned char* p) {
                std::int32_t v = static_cast<std::int32_t>(number(p, 3, be));
                if ((v & 0x800000) != 0) v -= 0x1000000;
                return scaled(v, 8388608.0);
            });
            break;
        case 64:  // float
            decode_each(bytes, count, 8, values, [be](const unsigned char* p) {
                const std::uint64_t bits = number(p, 8, be);
                double d = 0;
                std::memcpy(&d, &bits, sizeof d);
                return clamped(d);
            });
            break;
        default:
            if (format_.encoding == Format::ieee_float)
                decode_each(bytes, count, 4, values, [be](const unsigned char* p) {
                    const auto bits = static_cast<std::uint32_t>(number(p, 4, be));
                    float f = 0;
                    std::memcpy(&f, &bits, sizeof f);
                    return clamped(static_cast<double>(f));
                });
            else
                decode_each(bytes, count, 4, values, [be](const unsigned char* p) {
                    return scaled(static_cast<std::int32_t>(static_cast<std::uint32_t>(number(p, 4, be))), 2147483648.0);
                });
            break;
    }
}

void SampleDecoder::decode_narrow(const unsigned char* bytes, std::size_t count) {
    // A sample of 12 bits in 16, or 20 in 24: its value in the top bits, the rest
    // below it; its own full scale, so that its rail is 1.
    const std::size_t size = format_.container_bits() / 8u;
    const unsigned container = format_.container_bits();
    const double full = static_cast<double>(std::uint64_t{1} << (format_.bits - 1));
    const bool be = format_.big_endian;
    for (std::size_t i = 0; i < count; ++i, bytes += size) {
        std::int64_t v = static_cast<std::int64_t>(number(bytes, size, be));
        if (container == 8) v -= 128;  // unsigned, centred on 128
        else if ((v >> (container - 1)) != 0) v -= std::int64_t{1} << container;
        values_[i] = scaled(static_cast<double>(v >> shift_), full);
    }
}

LevelMeter::LevelMeter(const Format& format, std::uint64_t clip_bytes, std::size_t width)
    : channels_(format.channels), frames_(clip_bytes / format.frame_bytes()) {
    peaks_.assign(frames_ < width ? static_cast<std::size_t>(frames_) : width, 0.0);
    slice_end_ = peaks_.empty() ? 0 : (frames_ + peaks_.size() - 1) / peaks_.size();
}

void LevelMeter::take(const double* values, std::size_t frames) {
    if (frame_index_ + frames > frames_) frames = static_cast<std::size_t>(frames_ - frame_index_);
    while (frames > 0) {
        // Frame i belongs to slice i * slices / frames: the slice ends at the first
        // frame past it.
        while (frame_index_ >= slice_end_) {
            ++slice_;
            slice_end_ = ((slice_ + 1) * frames_ + peaks_.size() - 1) / peaks_.size();
        }
        const std::size_t here = slice_end_ - frame_index_ < frames ? static_cast<std::size_t>(slice_end_ - frame_index_)
                                                                    : frames;
        peaks_[slice_] = peak_of(values, here * channels_, peaks_[slice_]);
        values += here * channels_;
        frames -= here;
        frame_index_ += here;
    }
}

std::string level_drawing(const std::vector<double>& peaks_, bool utf8) {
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
