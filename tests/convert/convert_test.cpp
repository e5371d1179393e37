// clipbundle-convert, run as a user runs it, on sounds that sox made before the
// tests (tests/convert/make_sounds.sh): what it writes, byte for byte and as
// measured sound, what clipbundle packs of it and what clipbundle-inspect finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/program.h"
#ifndef _WIN32
#include <unistd.h>

#include <optional>

#include "support/immutable.h"
#endif
#include "support/scratch.h"
#include "version.h"

namespace clipbundle {
namespace {

namespace fs = std::filesystem;
using testing::entries;
using testing::Ran;
using testing::read_file;
using testing::Scratch;
using testing::write_file;

// Runs clipbundle-convert; its standard error as lines ending in LF (Windows'
// text mode writes CR LF there).
Ran convert(const Scratch& scratch, const std::string& arguments, const std::string& prefix = "") {
    Ran ran = testing::run_tool(CLIPBUNDLE_CONVERT, scratch, arguments, prefix);
    // Takes out only the CR of each pair, so every pass leaves one pair fewer and the loop ends. A
    // CR that stands alone is kept.
    for (std::size_t at; (at = ran.err.find("\r\n")) != std::string::npos;) ran.err.erase(at, 1);
    return ran;
}

// Copies the sound name that make_sounds.sh made into the current folder; false
// when there are none (no sox on the build machine).
bool take_sound(const std::string& name, const std::string& as = "") {
    const fs::path made = fs::path(CLIPBUNDLE_SOUNDS) / name;
    if (!fs::exists(made)) return false;
    // A copy of the same name from an earlier call is replaced.
    fs::copy_file(made, as.empty() ? name : as, fs::copy_options::overwrite_existing);
    return true;
}

// The first bytes bytes of a sound that make_sounds.sh made, as as: a file cut short.
void take_cut_sound(const std::string& name, const std::string& as, std::size_t bytes) {
    // A sound that was not made gives an empty file here, not a skip, so callers check for the
    // sounds first.
    write_file(as, read_file(fs::path(CLIPBUNDLE_SOUNDS) / name).value_or("").substr(0, bytes));
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: it has to
// be the test body itself. In a loop over cases it ends the whole test.
#define TAKE_SOUND(...) \
    if (!take_sound(__VA_ARGS__)) GTEST_SKIP() << "no sox on the build machine to make the sounds"

// The low bytes of value, lowest first, as WAV fields are stored: le(8000, 4) is 40 1F 00 00.
std::string le(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

// The canonical header of sample_bytes bytes of rate, bits, channels.
std::string header(std::uint32_t rate, unsigned bits, unsigned channels, std::uint32_t sample_bytes) {
    // Bytes of one frame, a sample for each channel: 16-bit stereo gives 4. The RIFF size below is
    // that of the whole file less its first 8 bytes, so 36 + sample_bytes with a 44-byte header.
    const unsigned align = bits / 8 * channels;
    return "RIFF" + le(36 + sample_bytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(channels, 2) + le(rate, 4) +
           le(rate * align, 4) + le(align, 2) + le(bits, 2) + "data" + le(sample_bytes, 4);
}

// The samples of a converted mono file, full scale 1.0.
std::vector<double> samples_of(const std::string& wav) {
    std::vector<double> out;
    // The low byte of the header's bits-per-sample field. The samples start at 44, which holds
    // only for the canonical header that the converter writes.
    const unsigned bits = static_cast<unsigned char>(wav[34]);
    if (bits == 8) {
        // 8-bit WAV samples are unsigned and at rest at 128: 0x80 becomes 0.0 and 0x00 becomes
        // -1.0.
        for (std::size_t i = 44; i < wav.size(); ++i) out.push_back((static_cast<unsigned char>(wav[i]) - 128) / 128.0);
    } else {
        for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
            // 16-bit samples are signed, low byte first. The cast turns 0x8000 into -32768, so
            // -1.0, where the plain number would be 32768.
            const auto word = static_cast<std::int16_t>(static_cast<unsigned char>(wav[i]) |
                                                        (static_cast<unsigned char>(wav[i + 1]) << 8));
            out.push_back(word / 32768.0);
        }
    }
    return out;
}

// Decibels of an amplitude: 0.5 gives about -6.02. 0 gives minus infinity, which still passes a
// check for an upper limit.
double db(double part) { return 20 * std::log10(part); }

// The middle of a sound, away from its fades and the resampler's start and end.
std::vector<double> middle(const std::vector<double>& samples) {
    // A tenth goes at each end: of 8000 samples, 800 to 7199 are left.
    const std::size_t edge = samples.size() / 10;
    return std::vector<double>(samples.begin() + static_cast<std::ptrdiff_t>(edge),
                               samples.end() - static_cast<std::ptrdiff_t>(edge));
}

// The ratio of a tone of period samples (a whole number) to all else in samples, in dB.
double snr_db(std::vector<double> samples, unsigned period) {
    // Cut to whole periods, 803 samples of period 8 to 800. Over whole periods sine, cosine and a
    // constant do not leak into each other's sums, so each can be measured by itself.
    samples.resize(samples.size() / period * period);
    const double n = static_cast<double>(samples.size());
    const double pi = std::acos(-1.0);
    double s = 0, c = 0, mean = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The tone is fitted as a sine and a cosine, so its phase need not be known. Taking i
        // modulo the period keeps the angle small and exact however long the sound is.
        s += samples[i] * std::sin(2 * pi * static_cast<double>(i % period) / period);
        c += samples[i] * std::cos(2 * pi * static_cast<double>(i % period) / period);
        mean += samples[i];
    }
    // The sums become amplitudes: a sine of amplitude A adds up to A * n / 2 against itself, hence
    // the factor 2 / n. The mean is the constant offset.
    s *= 2 / n, c *= 2 / n, mean /= n;
    double noise = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * pi * static_cast<double>(i % period) / period;
        // What is left of the sample without the fitted tone and the offset. A constant offset
        // therefore does not count as noise.
        const double e = samples[i] - (s * std::sin(phase) + c * std::cos(phase) + mean);
        noise += e * e;
    }
    // The tone's energy, (s * s + c * c) / 2 for each of n samples, over that of the rest.
    // Amplitude 1 against a noise energy of n / 20000 gives a ratio of 10000, so 40 dB.
    return 10 * std::log10((s * s + c * c) / 2 * n / noise);
}

// The largest distance from rest in either direction; 0 for no samples.
double largest(const std::vector<double>& samples) {
    double peak = 0;
    for (const double s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

// The JSON object on line index of out, counted from 0. The ordered type keeps the keys as they
// were printed, which the test of every field compares. Text that is no JSON throws and so fails
// the test.
nlohmann::ordered_json json_line(const std::string& out, std::size_t index = 0) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < index; ++i) at = out.find('\n', at) + 1;
    return nlohmann::ordered_json::parse(out.substr(at, out.find('\n', at) - at));
}

// Every sound the tests make, converted with the defaults (and --fit when too
// long), packed by clipbundle and checked by clipbundle-inspect: nothing wrong.
class ConvertedSoundsPack : public ::testing::TestWithParam<const char*> {};

TEST_P(ConvertedSoundsPack, Clean) {
    Scratch scratch;
    const std::string name = GetParam();
    TAKE_SOUND(name);
    Ran ran = convert(scratch, "\"" + name + "\" clip.wav");
    // Only a refusal for length is tried again with --fit. Any other failure stays in ran and
    // stops the test at the next check, with its message.
    if (ran.status == 1 && ran.err.find("lasts") != std::string::npos) ran = convert(scratch, "--fit \"" + name + "\" clip.wav");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    const std::string wav = read_file("clip.wav").value_or("");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.size() % 2, 0u);
    // Names the converted clip for clipbundle. The inspector runs after it, on the bundle that it
    // packed.
    write_file("setup.ini", "[wavfiles]\nfile1=clip.wav\n");
    EXPECT_EQ(testing::run_program(scratch, "").status, 0);
    const Ran inspected = testing::run_inspect(scratch, "");
    EXPECT_EQ(inspected.status, 0) << inspected.out << inspected.err;
    EXPECT_EQ(inspected.err, "");
}

INSTANTIATE_TEST_SUITE_P(Sounds, ConvertedSoundsPack,
                         ::testing::Values("speech-8k-u8.wav", "speech-16k-16.wav", "speech-22k-24-stereo.wav",
                                           "music-44k-16-stereo.wav", "music-48k-32-stereo.wav",
                                           "music-32k-float.wav", "music-44k.flac", "speech-11k.aiff",
                                           "tone-24k-16.wav", "tone-44k-float.wav", "noise-48k-16-stereo.wav",
                                           "music-44k-long.wav", "measured-1k.wav", "odd-frames.wav", "music-44k.ogg",
                                           "speech-22k.caf", "tone-8k.au", "noise-32k-24.w64"));

// Two sounds of different rates and channels into one bundle, within a budget:
// one rate for both, and the bundle checks clean.
TEST(ConvertInto, TwoSoundsOneRateWithinABudget) {
    Scratch scratch;
    TAKE_SOUND("music-44k.flac");
    TAKE_SOUND("speech-16k-16.wav");
    write_file("setup.ini", "[wavfiles]\nfile1=music-44k.flac\nfile2=speech-16k-16.wav\n");
    const Ran ran = convert(scratch, "--into clips --update-setup --budget 0xA000 --fit --format 16000,8,1 --json");
    ASSERT_EQ(ran.status, 0) << ran.err;
    const nlohmann::ordered_json first = json_line(ran.out, 0);
    const nlohmann::ordered_json second = json_line(ran.out, 1);
    EXPECT_EQ(first["rate"], second["rate"]);
    // At 6000 Hz the clips take 2 * 18000 bytes and the bundle's 5 header bytes, within 40960. At
    // 8000 Hz they would take 48000.
    EXPECT_EQ(first["rate"], 6000);  // 3 s and 3 s of 8-bit mono in 40K (0xA000): 6000 Hz
    // The rate that --format asked for, reported because the budget forced a lower one.
    EXPECT_EQ(first["rate_lowered_from"], 16000);
    ASSERT_EQ(testing::run_program(scratch, "").status, 0);
    EXPECT_LE(fs::file_size("wav.bin"), 40u * 1024);
    // The same budget as 0xA000, given to the inspector in its other spelling.
    const Ran inspected = testing::run_inspect(scratch, "--budget 40K");
    EXPECT_EQ(inspected.status, 0) << inspected.out << inspected.err;
}

TEST(ConvertOutput, CanonicalHeaderAndAnEvenNumberOfBytes) {
    struct Case {
        const char* sound;
        const char* format;
        std::string expected_header;
    };
    // The tone lasts 2 s: 11025 frames of 2 bytes a second make 44100 bytes, and 12000 stereo
    // frames of 8 bits make 48000. With 16 bits and two channels the 8001 frames already take an
    // even number of bytes, so none is added.
    const Case cases[] = {
        // 8001 frames of 8-bit mono: one more frame at rest, never a pad byte.
        {"odd-frames.wav", "8000,8,1", header(8000, 8, 1, 8002)},
        {"odd-frames.wav", "8000,16,2", header(8000, 16, 2, 8001 * 4)},
        {"tone-24k-16.wav", "11025,16,1", header(11025, 16, 1, 44100)},
        {"tone-24k-16.wav", "12000,8,2", header(12000, 8, 2, 48000)},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        TAKE_SOUND(c.sound);
        const Ran ran = convert(scratch, std::string("--format ") + c.format + " " + c.sound + " out.wav");
        ASSERT_EQ(ran.status, 0) << c.format << ran.err;
        const std::string wav = read_file("out.wav").value_or("");
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(wav.substr(0, 44), c.expected_header) << c.sound << " " << c.format;
        EXPECT_EQ(wav.size() % 2, 0u);
        // At rest at both ends: the fades end there.
        const std::string rest = wav[34] == 8 ? std::string(1, '\x80') : std::string(2, '\0');
        // One sample is compared at each end. In stereo that is the first channel's at the start
        // and the last channel's at the end.
        EXPECT_EQ(wav.substr(44, rest.size()), rest);
        EXPECT_EQ(wav.substr(wav.size() - rest.size()), rest);
        std::vector<std::string> expected{"out.wav", c.sound};
        // The comparison goes by order, and the sound may sort before or after out.wav:
        // odd-frames.wav comes first, tone-24k-16.wav last.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries(), expected) << "a stray file";
    }
}

TEST(ConvertQuality, ToneKeepsItsSignalToNoiseRatio) {
    struct Case {
        const char* format;
        double least_db;
    };
    // A perfect n-bit sample allows about 6.02 * n + 1.76 dB, so 98 dB for 16 bits and 50 dB for
    // 8. The limits leave room below that for the resampler and for a tone under full scale.
    for (const Case& c : {Case{"8000,16,1", 85}, Case{"8000,8,1", 40}}) {
        Scratch scratch;
        TAKE_SOUND("measured-1k.wav");
        ASSERT_EQ(convert(scratch, std::string("--format ") + c.format + " measured-1k.wav out.wav").status, 0);
        const std::vector<double> samples = samples_of(read_file("out.wav").value_or(""));
        // At 8000 Hz a tone of 1000 Hz repeats every 8 samples, a whole number as snr_db needs.
        EXPECT_GE(snr_db(middle(samples), 8), c.least_db) << c.format;
        // -1 dBFS: no sample near the rail.
        EXPECT_LE(db(largest(samples)), -0.9) << c.format;
    }
}

TEST(ConvertQuality, NothingAbovetheNewNyquistFrequencyAliases) {
    Scratch scratch;
    TAKE_SOUND("measured-6k.wav");
    // Normalising would lift whatever is left of the tone to the target level and hide how far it
    // was suppressed, so it is off.
    ASSERT_EQ(convert(scratch, "--format 8000,16,1 --normalize off measured-6k.wav out.wav").status, 0);
    // At 8000 Hz nothing above 4000 Hz can be held; 6000 Hz would fold back to 2000 Hz. At -80 dB
    // the remainder is 0.0001 of full scale, about three steps of a 16-bit sample.
    EXPECT_LE(db(largest(middle(samples_of(read_file("out.wav").value_or(""))))), -80);
}

TEST(ConvertQuality, PeaksBetweenSamplesAreMeasured) {
    Scratch scratch;
    TAKE_SOUND("between-samples.wav");
    // A tone at a quarter of the rate, 45 degrees off its samples: its true peak
    // is 3 dB above every sample, so normalising it to -1 dBFS leaves the samples at -4.
    const Ran ran = convert(scratch, "--format 44100,16,1 --json between-samples.wav out.wav");
    ASSERT_EQ(ran.status, 0) << ran.err;
    // The reported peak is the one between the samples. The next check measures the samples
    // themselves, at sin(45°) = 0.707 of it, so 3 dB lower.
    EXPECT_NEAR(json_line(ran.out)["peak_dbfs"].get<double>(), -1.0, 0.01);
    EXPECT_NEAR(db(largest(samples_of(read_file("out.wav").value_or("")))), -4.0, 0.3);
}

TEST(ConvertQuality, ASoundThatWouldClipIsLoweredAndSaidSo) {
    Scratch scratch;
    TAKE_SOUND("measured-1k.wav");  // -1 dBFS
    const Ran ran = convert(scratch, "--gain 4 --json measured-1k.wav out.wav");
    ASSERT_EQ(ran.status, 0);
    // The source peaks at -1 dBFS, so a gain of 4 dB would bring it to +3, and it is lowered by 4
    // again. The digits after the points depend on the measured peak, so the patterns stop there.
    // rfind from position 0 tests only the start of the text.
    EXPECT_EQ(ran.err.rfind("clipbundle-convert: measured-1k.wav: its true peak would reach +3.", 0), 0u) << ran.err;
    EXPECT_NE(ran.err.find(" dBFS, beyond full scale: lowered by 4."), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find(" dB to -1.00 dBFS so it does not clip\n"), std::string::npos) << ran.err;
    EXPECT_NEAR(json_line(ran.out)["peak_dbfs"].get<double>(), -1.0, 0.01);
    EXPECT_LE(db(largest(samples_of(read_file("out.wav").value_or("")))), -0.9);
}

TEST(ConvertOptions, GainFadeAndTrim) {
    Scratch scratch;
    TAKE_SOUND("tone-24k-16.wav");  // a sine at 0.3 of full scale: -10.46 dBFS
    Ran ran = convert(scratch, "--gain 6 --fade 0 --json tone-24k-16.wav out.wav");
    ASSERT_EQ(ran.status, 0) << ran.err;
    // The gain is reported as it was asked for, so it is compared exactly; the peak is measured
    // and gets some room.
    EXPECT_EQ(json_line(ran.out)["gain_db"], 6.0);
    // -10.46 + 6 = -4.46 dBFS.
    EXPECT_NEAR(json_line(ran.out)["peak_dbfs"].get<double>(), -4.46, 0.05);
    // Silence before and after the sound (1 s and 2 s) is trimmed away.
    TAKE_SOUND("tone-padded.wav");
    ran = convert(scratch, "--trim --json tone-padded.wav out.wav");
    ASSERT_EQ(ran.status, 0) << ran.err;
    // Untrimmed it would last 1 + 2 + 2 = 5 s.
    EXPECT_NEAR(json_line(ran.out)["seconds"].get<double>(), 2.0, 0.001);
}

TEST(ConvertJson, EveryFieldOfAnOutput) {
    Scratch scratch;
    TAKE_SOUND("music-44k-long.wav");  // 12 s
    Ran ran = convert(scratch, "--cut --json music-44k-long.wav out.wav");
    ASSERT_EQ(ran.status, 0) << ran.err;
    nlohmann::ordered_json line = json_line(ran.out);
    std::vector<std::string> keys;
    for (const auto& item : line.items()) keys.push_back(item.key());
    // The order of the keys counts too, not just that they are there.
    EXPECT_EQ(keys, (std::vector<std::string>{"input", "output", "rate", "bits", "channels", "bytes", "seconds",
                                              "gain_db", "peak_dbfs", "rate_lowered_from", "cut_seconds"}));
    EXPECT_EQ(line["input"], "music-44k-long.wav");
    EXPECT_EQ(line["output"], "out.wav");
    EXPECT_EQ(line["rate"], 8000);
    EXPECT_EQ(line["bits"], 8);
    EXPECT_EQ(line["channels"], 1);
    // A length field allows 65535 bytes, but the output keeps an even number, so 65534.
    EXPECT_EQ(line["bytes"], 65534);
    // 65534 / 8000 = 8.19175 s, given to four places. The seconds cut are the rest of the 12 s.
    EXPECT_EQ(line["seconds"], 8.1918);
    // A field that does not apply is there as null, not left out.
    EXPECT_EQ(line["rate_lowered_from"], nullptr);
    EXPECT_EQ(line["cut_seconds"], 3.8082);
    EXPECT_EQ(ran.out.back(), '\n');
    TAKE_SOUND("music-44k-16-stereo.wav");  // 4 s
    ran = convert(scratch, "--fit --json --format 44100,16,1 music-44k-16-stereo.wav out.wav");
    ASSERT_EQ(ran.status, 0) << ran.err;
    line = json_line(ran.out);
    // 4 s of 16-bit mono at 8000 Hz take 64000 bytes, which fit in a clip; at 11025 Hz they would
    // take 88200.
    EXPECT_EQ(line["rate"], 8000);
    EXPECT_EQ(line["rate_lowered_from"], 44100);
    // --fit lowers the rate and keeps the whole sound, so nothing was cut.
    EXPECT_EQ(line["cut_seconds"], nullptr);
    EXPECT_EQ(line["bytes"], 64000);
}

TEST(ConvertLength, TooLongSaysHowLongAndTheWaysOutAndWritesNothing) {
    Scratch scratch;
    TAKE_SOUND("music-44k-long.wav");
    // An output from before, so that a run that refuses can be seen to leave it alone.
    write_file("out.wav", "old");
    const Ran ran = convert(scratch, "music-44k-long.wav out.wav");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err,
              "clipbundle-convert: music-44k-long.wav: the sound lasts 12.00 s; a clip holds at most 8.19 s of "
              "8000 Hz, 8-bit, mono: --fit lowers the rate until it fits, --cut keeps the beginning that fits; "
              "nothing is written\n");
    EXPECT_EQ(read_file("out.wav"), "old");
    // Even at 4000 Hz, 16-bit mono takes 8000 bytes a second, as 8-bit does at 8000 Hz. The limit
    // is 8.19 s again and 12 s do not fit, so only --cut is offered.
    const Ran fitted = convert(scratch, "--fit --format 8000,16,1 music-44k-long.wav out.wav");
    EXPECT_EQ(fitted.status, 1);
    EXPECT_NE(fitted.err.find("at most 8.19 s of 4000 Hz, 16-bit, mono, the lowest rate --fit tries: --cut"),
              std::string::npos)
        << fitted.err;
    EXPECT_EQ(read_file("out.wav"), "old");
    // No temporary file is left by either refusal.
    EXPECT_EQ(entries(), (std::vector<std::string>{"music-44k-long.wav", "out.wav"}));
}

// What cannot be converted: one line naming the file and why, the status, and
// no output written or touched.
TEST(ConvertFailures, OneLineAndNothingWritten) {
    struct Case {
        const char* name;
        // Sets the case up in the current folder, so it is called only once the case's Scratch is
        // there.
        void (*make)();
        const char* arguments;
        // 2 where a file cannot be read or written or would overwrite its own input, 1 where the
        // sound itself gives no clip.
        int status;
        // Where the reason comes from the system or the decoder, the text stops before it, because
        // its wording differs between machines.
        const char* error;  // the line on standard error, from its start
    };
    const Case cases[] = {
        {"missing input", [] {}, "lost.wav out.wav", 2, "clipbundle-convert: lost.wav: cannot be opened: "},
        {"not sound", [] { write_file("notes.wav", "these are notes, not sound\n"); }, "notes.wav out.wav", 2,
         "clipbundle-convert: notes.wav: cannot be decoded: "},
        {"a WAV header cut short", [] { take_cut_sound("tone-24k-16.wav", "cut.wav", 30); }, "cut.wav out.wav", 2,
         "clipbundle-convert: cut.wav: cannot be decoded: "},
        {"a FLAC file cut short", [] { take_cut_sound("music-44k.flac", "cut.flac", 5000); }, "cut.flac out.wav", 2,
         "clipbundle-convert: cut.flac: cannot be decoded: "},
        {"a folder as input", [] { fs::create_directory("folder.wav"); }, "folder.wav out.wav", 2,
         "clipbundle-convert: folder.wav: cannot be opened: "},
        {"output is the input", [] { take_sound("tone-24k-16.wav", "in.wav"); }, "in.wav in.wav", 2,
         "clipbundle-convert: in.wav: is the input in.wav itself; nothing is written\n"},
        {"output is the input by another name", [] { take_sound("tone-24k-16.wav", "in.wav"); }, "in.wav ./in.wav", 2,
         "clipbundle-convert: ./in.wav: is the input in.wav itself; nothing is written\n"},
        {"output in a missing folder", [] { take_sound("tone-24k-16.wav", "in.wav"); }, "in.wav lost/out.wav", 2,
         "clipbundle-convert: lost/out.wav: cannot be written: "},
        {"a folder as output", [] { take_sound("tone-24k-16.wav", "in.wav"); fs::create_directory("out.wav"); },
         "in.wav out.wav", 2, "clipbundle-convert: out.wav: cannot be written: "},
        {"digital silence", [] { take_sound("silence.wav", "in.wav"); }, "in.wav out.wav", 1,
         "clipbundle-convert: in.wav: holds no sound at all (every sample is below -60 dBFS); nothing is written\n"},
        {"silence trimmed", [] { take_sound("silence.wav", "in.wav"); }, "--trim in.wav out.wav", 1,
         "clipbundle-convert: in.wav: holds no sound at all (every sample is below -60 dBFS); nothing is written\n"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        // Checked before make is called, since the cases do not look at what take_sound returns:
        // without the sounds they would fail for the wrong reason.
        if (!fs::exists(fs::path(CLIPBUNDLE_SOUNDS) / "tone-24k-16.wav")) GTEST_SKIP() << "no sox on the build machine";
        c.make();
        // Taken after the inputs are made, so a name that differs after the run comes from the
        // converter.
        const std::vector<std::string> before = entries();
        const Ran ran = convert(scratch, c.arguments);
        EXPECT_EQ(ran.status, c.status) << c.name;
        EXPECT_EQ(ran.out, "") << c.name;
        EXPECT_EQ(ran.err.rfind(c.error, 0), 0u) << c.name << ": " << ran.err;
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << c.name << ": " << ran.err;
        EXPECT_EQ(entries(), before) << c.name;
    }
}

#ifndef _WIN32
TEST(ConvertFailures, AFullDiskLeavesNothing) {
    Scratch scratch;
    TAKE_SOUND("tone-24k-16.wav");
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    // /dev/full can be opened, but every write to it fails with ENOSPC, so the error comes only
    // once the output is being written.
    const Ran ran = convert(scratch, "tone-24k-16.wav /dev/full");
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err, "clipbundle-convert: /dev/full: cannot be written: No space left on device; no part of it is left\n");
}

TEST(ConvertFailures, ALinkToTheInputIsTheInput) {
    Scratch scratch;
    TAKE_SOUND("tone-24k-16.wav");
    const std::string before = read_file("tone-24k-16.wav").value_or("");
    fs::create_symlink("tone-24k-16.wav", "link.wav");
    const Ran ran = convert(scratch, "tone-24k-16.wav link.wav");
    EXPECT_EQ(ran.status, 2);
    // The link is a file name of its own, so comparing paths would not find this: what the link
    // leads to has to be compared. The message names the output as it was given.
    EXPECT_EQ(ran.err, "clipbundle-convert: link.wav: is the input tone-24k-16.wav itself; nothing is written\n");
    EXPECT_EQ(read_file("tone-24k-16.wav"), before);
}

// A run killed at any moment leaves the old output whole, or the new one whole.
TEST(ConvertFailures, AKilledRunLeavesTheOldOutputOrTheNew) {
    Scratch scratch;
    TAKE_SOUND("music-44k-long.wav");
    if (CLIPBUNDLE_EMULATOR[0] != '\0') GTEST_SKIP() << "the kill would reach qemu-user, not the program";
    ASSERT_EQ(convert(scratch, "--cut music-44k-long.wav new.wav").status, 0);
    // What a run that is left to finish writes. Comparing with it works because the same input and
    // options give the same bytes.
    const std::string whole = read_file("new.wav").value_or("");
    // Sixteen runs, each killed 4 ms later than the one before, to hit different stages from the
    // start of the program on.
    for (int delay_us = 0; delay_us <= 60000; delay_us += 4000) {
        // Put back before each run, since a run that finished in time has replaced it.
        write_file("out.wav", "old");
        // The shell gets the program as $0 and its arguments as $@, starts it in the background
        // and kills it after the delay. The error of kill is dropped, because a quick run may be
        // over by then. wait keeps the shell there until the program is gone, so the output is not
        // read while it could still change.
        const std::string kill = "sh -c '\"$0\" \"$@\" & sleep " + std::to_string(delay_us / 1e6) +
                                 "; kill -9 $! 2>/dev/null; wait' ";
        (void)convert(scratch, "--cut music-44k-long.wav out.wav", kill);
        // A missing output reads as a text that matches neither the old nor the new one, so it
        // fails like a partial file.
        const std::string left = read_file("out.wav").value_or("<none>");
        EXPECT_TRUE(left == "old" || left == whole) << "killed after " << delay_us << " us: " << left.size() << " bytes";
    }
    // A temporary that a killed run left (where files get a name at once) goes with the next run.
    ASSERT_EQ(convert(scratch, "--cut music-44k-long.wav out.wav").status, 0);
    EXPECT_EQ(read_file("out.wav"), whole);
    EXPECT_EQ(entries(), (std::vector<std::string>{"music-44k-long.wav", "new.wav", "out.wav"}));
}

// setup.ini that cannot be replaced (for root immutable, which even root cannot
// change; for a user read-only, in a folder that takes no new file): --update-setup
// says so, and setup.ini stays as it was, byte for byte.
TEST(ConvertInto, ASettingsFileThatCannotBeWrittenIsLeftAsItWas) {
    Scratch scratch;
    TAKE_SOUND("tone-24k-16.wav", "tone.wav");
    const std::string settings = "[wavfiles]\nfile1=tone.wav\n";
    write_file("setup.ini", settings);
    // Made beforehand, so that in a locked folder the copies still have a place to go and
    // setup.ini is what fails.
    fs::create_directory("clips");
    // Both are declared after scratch and so destroyed before it: whatever they do to undo the
    // lock happens while the folder is still in use.
    std::optional<testing::Immutable> immutable;
    std::optional<testing::LockedFolder> folder;
    // Root is not held back by permission bits, so it needs the immutable attribute.
    if (geteuid() == 0) {
        immutable.emplace("setup.ini");
        if (!immutable->made()) GTEST_SKIP() << "chattr +i does not work here (a file system without it)";
    } else {
        fs::permissions("setup.ini", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // A read-only file can still be replaced by renaming another over it, which needs write
        // permission on the folder only. So the folder is locked as well, and last, after
        // everything in it is made.
        folder.emplace(".");
        if (!folder->locked()) GTEST_SKIP() << "the folder cannot be locked here";
    }
    const Ran ran = convert(scratch, "--into clips --update-setup");
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err.rfind("clipbundle-convert: setup.ini: cannot be written: ", 0), 0u) << ran.err;
    // Only the start and the end of the line are compared; the system's reason stands between
    // them.
    EXPECT_NE(ran.err.find("; it is left as it was\n"), std::string::npos) << ran.err;
    EXPECT_EQ(read_file("setup.ini"), settings);
}

// An hour's export, of which --cut keeps the first seconds, in a few MB: the
// decoder streams, and only the clip is held. The file is sparse: an hour of
// 44.1 kHz stereo behind a second of sound.
TEST(ConvertMemory, AnHourWithCutInAFewMegabytes) {
    Scratch scratch;
    TAKE_SOUND("music-44k-16-stereo.wav", "start.wav");
    if (CLIPBUNDLE_EMULATOR[0] != '\0') GTEST_SKIP() << "the limit would bind qemu-user, not the program";
    if (CLIPBUNDLE_SANITIZED) GTEST_SKIP() << "a sanitized program reserves more memory than any such limit";
    // 635040000 bytes, which fit in the 32-bit size fields of a WAV header.
    const std::uint32_t bytes = 3600u * 44100 * 4;
    std::string wav = read_file("start.wav").value_or("");
    // The two sizes in the canonical 44-byte header: the RIFF size at 4, the size of the samples
    // at 40. Both have to claim the hour, or the decoder could stop after the real sound.
    wav.replace(4, 4, le(36 + bytes, 4));
    wav.replace(40, 4, le(bytes, 4));
    write_file("hour.wav", wav);
    // Growing a file this way fills it with zeros, which are silence in 16-bit samples, and on
    // most file systems takes up no disk space.
    fs::resize_file("hour.wav", 44 + std::uint64_t{bytes});
    // The limit of address space holds the libraries and a few MB more, far from the 635 MB of input.
    const std::string limit = "sh -c 'ulimit -v 60000 && exec \"$0\" \"$@\"' ";
    // --trim reads it all, to find the sound's end: the 4 s at its start.
    for (const auto& [options, bytes] : {std::pair{"--cut", 65534}, std::pair{"--cut --trim", 32000}}) {
        // ulimit -v counts KiB, so the limit is about 61 MB. exec puts the program in the shell's
        // place, under the same limit.
        const Ran ran = convert(scratch, std::string(options) + " --json hour.wav out.wav", limit);
        ASSERT_EQ(ran.status, 0) << options << ran.err;
        // --cut fills the clip with 65534 bytes. With --trim only the 4 s of sound are left, 32000
        // bytes at the default 8000 Hz and 8 bits.
        EXPECT_EQ(json_line(ran.out)["bytes"], bytes) << options;
    }
}
#endif

TEST(ConvertInto, PrintsTheBlockOrUpdatesTheSettings) {
    Scratch scratch;
    TAKE_SOUND("music-44k.flac");
    TAKE_SOUND("speech-8k-u8.wav", "voice.wav");
    const std::string settings =
        "; sounds for the box\r\n[other]\r\nfile1=keep.wav\r\n[wavfiles]\r\nfile1 = music-44k.flac\r\n"
        "file2=voice.wav\r\n; end\r\n";
    write_file("setup.ini", settings);
    // Built as a path, so that it has the separator of the platform, a backslash on Windows, as
    // the converter prints it. The copy keeps the name of its source with the extension .wav.
    const std::string first = (fs::path("clips") / "music-44k.wav").string();
    const std::string second = (fs::path("clips") / "voice.wav").string();
    Ran ran = convert(scratch, "--into clips");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find("[wavfiles]\nfile1=" + first + "\nfile2=" + second + "\n"), std::string::npos) << ran.out;
    // Without --update-setup the new block is only printed.
    EXPECT_EQ(read_file("setup.ini"), settings);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    // setup.ini still names the sources, so this run converts them again and replaces the copies
    // of the first one.
    ran = convert(scratch, "--into clips --update-setup");
    ASSERT_EQ(ran.status, 0) << ran.err;
    // Only the two values change: comments, CR LF, the spaces around the first equals sign and the
    // file1 of the other section all stay.
    EXPECT_TRUE(testing::settings_match(read_file("setup.ini"),
                                        "; sounds for the box\r\n[other]\r\nfile1=keep.wav\r\n[wavfiles]\r\nfile1 = " +
                                            first + "\r\nfile2=" + second + "\r\n; end\r\n"));
    // The copies pack clean.
    ASSERT_EQ(testing::run_program(scratch, "").status, 0);
    const Ran inspected = testing::run_inspect(scratch, "");
    EXPECT_EQ(inspected.status, 0) << inspected.out << inspected.err;
}

TEST(ConvertInto, RefusesWhatWouldGoWrong) {
    struct Case {
        const char* name;
        const char* settings;
        // For the last two cases a part of the message is enough, as it also names paths whose
        // separator depends on the platform.
        const char* error;
    };
    const Case cases[] = {
        {"no file1", "[wavfiles]\nfile2=b/voice.wav\n",
         "clipbundle-convert: setup.ini: names no file1: there is nothing to convert\n"},
        {"two copies of one name", "[wavfiles]\nfile1=a/voice.wav\nfile2=b/voice.wav\n", "would both go there"},
        {"a copy over its source", "[wavfiles]\nfile1=a/voice.wav\nfile2=b/voice.wav\n", "itself"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        fs::create_directory("a");
        fs::create_directory("b");
        // Both folders hold a file of one name, so two copies in one folder would collide.
        if (!take_sound("speech-8k-u8.wav", "a/voice.wav") || !take_sound("speech-8k-u8.wav", "b/voice.wav"))
            GTEST_SKIP() << "no sox on the build machine";
        write_file("setup.ini", c.settings);
        // Converting into a would put the copy of a/voice.wav on a/voice.wav itself. The other
        // cases go to a folder that does not exist yet.
        const std::string into = std::string(c.name) == "a copy over its source" ? "a" : "clips";
        const Ran ran = convert(scratch, "--into " + into + " --update-setup");
        EXPECT_EQ(ran.status, 2) << c.name;
        EXPECT_NE(ran.err.find(c.error), std::string::npos) << c.name << ": " << ran.err;
        EXPECT_EQ(read_file("setup.ini"), c.settings) << c.name;
        // Nothing is converted before the names have been checked, so not even the first of two
        // colliding copies is there.
        EXPECT_FALSE(fs::exists("clips/voice.wav")) << c.name;
    }
}

TEST(ConvertCommandLine, UsageErrorsAreOneLine) {
    for (const char* arguments :
         {"", "in.wav", "in.wav out.wav more.wav", "--format 3000,8,1 a b", "--format 8000,24,1 a b",
          "--format 8000,8,3 a b", "--format 8000,8 a b", "--normalize 3 a b", "--normalize loud a b",
          "--gain 2 --normalize -1 a b", "--fade -5 a b", "--budget 1K a b", "--update-setup a b", "--into",
          "--into clips a b", "--budget lots --into clips", "--budget 0x --into clips", "--budget 64KB --into clips", "--bogus a b"}) {
        Scratch scratch;
        // The empty string stands for a call without any arguments, which is an error too.
        const Ran ran = convert(scratch, arguments);
        EXPECT_EQ(ran.status, 2) << arguments;
        EXPECT_EQ(ran.out, "") << arguments;
        EXPECT_EQ(ran.err.rfind("clipbundle-convert: ", 0), 0u) << arguments << ": " << ran.err;
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << arguments << ": " << ran.err;
        // The folder was empty and has to stay so: a wrong command line creates neither an output
        // nor a settings file.
        EXPECT_EQ(entries(), std::vector<std::string>{}) << arguments;
    }
}

TEST(ConvertCommandLine, HelpAndVersion) {
    Scratch scratch;
    Ran ran = convert(scratch, "--help");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out.rfind("Usage: clipbundle-convert [OPTIONS] INPUT OUTPUT\n", 0), 0u);
    // The short and the long option have to print the same text.
    EXPECT_EQ(convert(scratch, "-h").out, ran.out);
    ran = convert(scratch, "-V");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, std::string("clipbundle-convert ") + CLIPBUNDLE_VERSION + "\n");
    EXPECT_EQ(convert(scratch, "--version").out, ran.out);
}

}  // namespace
}  // namespace clipbundle
