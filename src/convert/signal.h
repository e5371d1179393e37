// The steps from decoded frames to a clip's samples: the range of the sound that
// is kept, mixing to the device's channels, resampling (libsoxr, its very high
// quality), DC removal, gain, fades, and TPDF-dithered quantisation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/options.h"
#include "convert/sound_file.h"

namespace clipbundle::convert {

// Below this part of full scale (-60 dBFS) a sample counts as silence.
constexpr double silence_level = 0.001;

// The frames [start, end) of a sound file that are converted; loud tells whether
// any sample there reaches silence_level (unknown until it is read).
struct Extent {
    std::int64_t start = 0;
    std::int64_t end = 0;
    enum Loudness { unknown, silent, loud } loudness = unknown;
};

// The extent of file: all of it, or with trim from its first frame to its last that
// reaches silence_level (which reads it once). False with reason when it cannot be read.
bool find_extent(SoundFile& file, bool trim, Extent& extent, std::string& reason);

// A clip's sound before quantisation, interleaved floats of full scale 1.0.
struct Sound {
    std::vector<float> samples;
    unsigned channels = 1;
    std::uint32_t rate = 0;
    double input_peak = 0;  // the largest sample decoded

    std::size_t frames() const { return samples.size() / channels; }
};

// Decodes extent of file and converts it to format (rate and channels), at most
// most_frames frames of it (the beginning). False with reason when it cannot be
// read or decoded.
bool convert_extent(SoundFile& file, const Extent& extent, const Format& format, std::size_t most_frames,
                    Sound& sound, std::string& reason);

// Removes the sound's DC offset, each channel's mean.
void remove_offset(Sound& sound);

// The sound's true peak, part of full scale: its largest sample or the largest
// value between samples, found by oversampling four times.
double true_peak(const Sound& sound);

// Multiplies every sample by gain, then fades the first and last fade_frames
// frames in and out (raised cosine), so the first and last frames are at rest.
void shape(Sound& sound, double gain, std::size_t fade_frames);

// The samples as bits-bit PCM (8 unsigned, 16 signed little-endian), TPDF-dithered
// (silence stays exactly at rest), with one frame at rest added when the bytes
// would be odd.
std::string quantize(const Sound& sound, unsigned bits);

}  // namespace clipbundle::convert
