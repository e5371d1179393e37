/*
 * Turns command-line arguments into finished WAV clips and an exit status. run() parses the
 * arguments and answers help and version itself; otherwise a Run takes a vector of Jobs through
 * the conversion, and into() first builds that vector from the settings file. A Job collects its
 * own results on the way: open file, extent, sound, encoded bytes. The order is fixed: open and
 * check, plan one shared rate and the frame limits, make every clip in memory, write, then report.
 * A stage that returns anything but written ends the run.
 */
#include "convert/convert.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "pack/names.h"
#include "convert/options.h"
#include "convert/plan.h"
#include "convert/signal.h"
#include "convert/sound_file.h"
#include "convert/wav_output.h"
#include "platform/platform.h"
#include "settings/copy_names.h"
#include "settings/ini_file.h"
#include "version.h"

namespace clipbundle::convert {
namespace {

constexpr char program[] = "clipbundle-convert";
// Where a sound that would clip is brought down to, as the default normalises.
constexpr double ceiling_db = -1;

// Decibels here are amplitude ratios, 20 to a factor of ten: -1 dB gives about 0.891 and 6 dB
// about 1.995.
double from_db(double db) { return std::pow(10.0, db / 20.0); }
// Zero has no logarithm, so silence becomes a finite -200 dB, which can still be printed and put
// into JSON.
double to_db(double part) { return part > 0 ? 20.0 * std::log10(part) : -200.0; }
// value with places decimals, as the number that text reads as (no 0.1 + 0.2 tails).
double rounded(double value, int places) { return std::stod(seconds_text(value, places)); }

// The number formatting supplies the minus of a negative value, so only the plus is added here.
std::string signed_db(double db) { return (db >= 0 ? "+" : "") + seconds_text(db) + " dB"; }

// One input, its output, and what became of it.
struct Job {
    std::string key;  // file1 or file2, with --into
    std::string input;
    std::string output;
    // Held by pointer so that a Job can move into a vector while the SoundFile itself stays at its
    // address.
    std::unique_ptr<SoundFile> file = std::make_unique<SoundFile>();
    // The input frames to convert, counted at the input's own rate; end is exclusive, so end -
    // start is the length.
    Extent extent;
    Sound sound;
    // The encoded clip, kept in memory until every job has succeeded.
    std::string samples;
    double gain_db = 0;
    double peak_dbfs = 0;
    // Set from the plan before make_sound runs, because the wording of its no-sound message
    // depends on it.
    bool cut = false;
    double cut_seconds = 0;
};

// Keeps a reference to the options and borrows both streams, so all three must outlive it; it
// closes neither stream.
class Run {
public:
    Run(const Options& options, std::FILE* out, std::FILE* err) : options_(options), out_(out), err_(err) {}

    int convert(std::vector<Job>& jobs);
    int into();

private:
    // Hands back the status it was given, so a caller can print and return in one statement. An
    // empty name drops the name and its colon.
    int problem(const std::string& name, const std::string& words, int status) {
        (void)std::fprintf(err_, "%s: %s%s%s\n", program, name.c_str(), name.empty() ? "" : ": ", words.c_str());
        return status;
    }
    void note(const std::string& name, const std::string& words) { (void)problem(name, words, 0); }

    int open_inputs(std::vector<Job>& jobs);
    int make_sound(Job& job, const Format& format, std::int64_t most_frames);
    void report(const Job& job, const Format& format);

    const Options& options_;
    std::FILE* out_;
    std::FILE* err_;
};

// True when path names the file open as file, itself or through a link.
bool is_file(const platform::File& file, const std::string& path) {
    if (platform::same_file(file, path)) return true;
    std::error_code error;
    // weakly_canonical also accepts a path whose last parts do not exist yet, as with a new
    // output. A path that cannot be resolved counts as a different file.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return !error && platform::same_file(file, resolved.string());
}

// Opens all inputs first, since the output checks compare paths with open files. A result of
// written means only that the jobs may go on; no output has been touched yet.
int Run::open_inputs(std::vector<Job>& jobs) {
    for (Job& job : jobs) {
        std::string reason;
        if (!job.file->open(job.input, reason)) return problem(job.input, reason, failed);
    }
    // Every output is checked against every input before anything is decoded.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // The job's own input is included, so converting a file onto itself is refused as well as
        // overwriting the other job's source.
        for (const Job& other : jobs) {
            if (is_file(other.file->file(), jobs[i].output))
                return problem(jobs[i].output, "is the input " + other.input + " itself; nothing is written", failed);
        }
        // Starting at i + 1 compares each pair once. With --into, a/ring.flac and b/ring.mp3 both
        // become ring.wav in DIR and are caught here.
        for (std::size_t j = i + 1; j < jobs.size(); ++j)
            if (std::filesystem::path(jobs[i].output).lexically_normal() ==
                std::filesystem::path(jobs[j].output).lexically_normal())
                return problem(jobs[i].output, "the outputs of " + jobs[i].input + " and " + jobs[j].input +
                                                   " would both go there; nothing is written (rename one)",
                               failed);
    }
    for (Job& job : jobs) {
        std::string reason;
        if (!find_extent(*job.file, options_.trim, job.extent, reason)) return problem(job.input, reason, failed);
        if (job.extent.loudness == Extent::silent || job.extent.end <= job.extent.start)
            return problem(job.input, "holds no sound at all (every sample is below -60 dBFS); nothing is written",
                           no_fit);
    }
    return written;
}

int Run::make_sound(Job& job, const Format& format, std::int64_t most_frames) {
    std::string reason;
    if (!convert_extent(*job.file, job.extent, format, static_cast<std::size_t>(most_frames), job.sound, reason))
        return problem(job.input, reason, failed);
    // Silence is tested again because the plan may keep only the beginning, which can be quiet
    // although the whole extent was not.
    if (job.sound.input_peak < silence_level || job.sound.frames() == 0)
        return problem(job.input,
                       std::string(job.cut ? "the part kept holds no sound" : "holds no sound at all") +
                           " (every sample is below -60 dBFS); nothing is written",
                       no_fit);
    // The offset goes before the peak is measured, so that the gain is worked out from the samples
    // it will be applied to.
    remove_offset(job.sound);
    const double peak = true_peak(job.sound);
    double gain = 1;
    if (options_.normalize) {
        // Resampling drops what lies above half the new rate, so a 5000 Hz tone sent to 8000 Hz
        // can all but vanish. Stopping here also keeps the division below from yielding an
        // enormous gain.
        if (peak < silence_level)
            return problem(job.input,
                           "holds no sound below " + std::to_string(format.rate / 2) + " Hz, all that a clip of " +
                               std::to_string(format.rate) + " Hz carries; nothing is written",
                           no_fit);
        // A peak of 0.5 and a level of -1 dB give 0.891 / 0.5, about 1.78 or +5.02 dB.
        gain = from_db(options_.level_db) / peak;
    } else {
        if (options_.gain_db) gain = from_db(*options_.gain_db);
        // A peak of 0.8 with a gain of 6 dB would reach about 1.6, so the gain becomes 0.891 / 0.8
        // and the note says 5.06 dB lower. A peak of zero never gets in here, so the division is
        // by a positive number.
        if (peak * gain >= 1.0) {
            const double lowered = from_db(ceiling_db) / peak;
            note(job.input, "its true peak would reach " + signed_db(to_db(peak * gain)) + "FS, beyond full scale: lowered by " + seconds_text(to_db(gain / lowered)) +
                                " dB to " + seconds_text(ceiling_db) + " dBFS so it does not clip");
            gain = lowered;
        }
    }
    // Both figures are taken after any lowering, so the report gives the gain really applied.
    job.gain_db = to_db(gain);
    job.peak_dbfs = to_db(peak * gain);
    // Milliseconds become frames at the clip's rate, not the input's: 5 ms at 8000 Hz is 40
    // frames.
    const auto fade = static_cast<std::size_t>(std::llround(options_.fade_ms * static_cast<double>(format.rate) / 1000));
    shape(job.sound, gain, fade);
    job.samples = quantize(job.sound, format.bits);
    return written;
}

void Run::report(const Job& job, const Format& format) {
    const std::size_t frames = job.samples.size() / format.frame_bytes();
    const double seconds = static_cast<double>(frames) / format.rate;
    // format carries the planned rate and options_.format the requested one; they differ only when
    // --fit chose a lower rate.
    const bool lowered = format.rate != options_.format.rate;
    if (options_.json) {
        // The ordered type keeps the keys in this order. The last two start as null so that every
        // line has the same keys, whether or not they apply.
        nlohmann::ordered_json line{{"input", job.input},
                                    {"output", job.output},
                                    {"rate", format.rate},
                                    {"bits", format.bits},
                                    {"channels", format.channels},
                                    {"bytes", job.samples.size()},
                                    {"seconds", rounded(seconds, 4)},
                                    {"gain_db", rounded(job.gain_db, 2)},
                                    {"peak_dbfs", rounded(job.peak_dbfs, 2)},
                                    {"rate_lowered_from", nullptr},
                                    {"cut_seconds", nullptr}};
        if (lowered) line["rate_lowered_from"] = options_.format.rate;
        if (job.cut) line["cut_seconds"] = rounded(job.cut_seconds, 4);
        (void)std::fprintf(out_, "%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return;
    }
    std::string text = job.output + ": " + describe(format) + ", " + seconds_text(seconds, 3) + " s (" +
                       std::to_string(job.samples.size()) + " bytes), gain " + signed_db(job.gain_db) +
                       ", true peak " + seconds_text(job.peak_dbfs) + " dBFS";
    if (lowered) text += "; rate lowered from " + std::to_string(options_.format.rate) + " Hz to fit";
    if (job.cut) text += "; the last " + seconds_text(job.cut_seconds) + " s cut off to fit";
    (void)std::fprintf(out_, "%s\n", text.c_str());
}

int Run::convert(std::vector<Job>& jobs) {
    if (const int status = open_inputs(jobs); status != written) return status;
    std::vector<Length> lengths;
    // Lengths are passed with each input's own rate, and the plan converts them to the clip rate
    // it tries.
    for (const Job& job : jobs) lengths.push_back({job.extent.end - job.extent.start, job.file->rate()});
    std::string why;
    const std::optional<Plan> plan = plan_clips(lengths, options_, why);
    // With several sounds the failure belongs to no single input, so the settings file is named
    // instead.
    if (!plan) return problem(jobs.size() == 1 ? jobs[0].input : names::settings_file, why + "; nothing is written", no_fit);
    Format format = options_.format;
    // Only the rate can change through planning; bits and channels stay as requested, and all
    // clips share the one rate.
    format.rate = plan->rate;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        job.cut = plan->cut[i];
        if (const int status = make_sound(job, format, plan->most_frames[i]); status != written) return status;
        const double whole = static_cast<double>(lengths[i].frames) / lengths[i].rate;
        // A 10 s input that yields 64000 frames at 8000 Hz lost 2 s. Frame counts are rounded up
        // in the plan, so a clip can be slightly longer than its source, and max turns that into
        // zero.
        job.cut_seconds = std::max(0.0, whole - static_cast<double>(job.sound.frames()) / format.rate);
    }
    // Written only once every clip is made, so a failure leaves every output as it was.
    for (Job& job : jobs) {
        std::string reason;
        if (!write_wav(job.output, canonical_header(format, static_cast<std::uint32_t>(job.samples.size())),
                       job.samples, reason))
            return problem(job.output, reason, failed);
    }
    // Reports wait until all writes have succeeded, so a failed write prints no result lines.
    for (const Job& job : jobs) report(job, format);
    return written;
}

int Run::into() {
    IniFile settings(platform::local_path(names::settings_file));
    if (!settings.load()) return problem(names::settings_file, "cannot be read: " + platform::failure_reason(), failed);
    // file1 is required, file2 optional, as clipbundle reads them.
    std::vector<Job> jobs;
    for (const char* key : {names::first_key, names::second_key}) {
        const std::string name = settings.read_string(names::section, key, "");
        // jobs is empty only while the first key is being read, so this refuses a missing file1,
        // while an empty file2 falls through and is skipped.
        if (name.empty() && jobs.empty())
            return problem(names::settings_file, "names no file1: there is nothing to convert", failed);
        if (name.empty()) continue;
        Job job;
        job.key = key;
        job.input = name;
        // Only the file name is kept and its extension replaced: sounds/ring.flac becomes ring.wav
        // directly inside DIR.
        job.output = (std::filesystem::path(options_.directory) /
                      std::filesystem::path(name).filename().replace_extension(".wav"))
                         .string();
        jobs.push_back(std::move(job));
    }
    std::error_code error;
    if (!std::filesystem::is_directory(options_.directory, error)) {
        // Makes a single level, so the parent of DIR has to exist already.
        std::filesystem::create_directory(options_.directory, error);
        if (error) return problem(options_.directory, "cannot be made: " + error.message(), failed);
    }
    // The copies must be complete before the settings are changed or the block is printed, so that
    // neither names a clip that failed.
    if (const int status = convert(jobs); status != written) return status;
    if (!options_.update_setup) {
        // With --json the block is left out, so standard output holds nothing but JSON objects.
        if (!options_.json) {
            (void)std::fprintf(out_, "[%s]\n", names::section);
            for (const Job& job : jobs) (void)std::fprintf(out_, "%s=%s\n", job.key.c_str(), job.output.c_str());
        }
        return written;
    }
    std::vector<CopyName> copies;
    for (const Job& job : jobs) copies.push_back({job.key, job.output});
    // An empty string means success. The clips are already written at this point, so a failure
    // here leaves them in place.
    const std::string why = name_copies(settings, names::section, copies);
    if (!why.empty()) return problem(names::settings_file, why, failed);
    return written;
}

}  // namespace

int run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    std::string error;
    const std::optional<Options> options = parse(arguments, error);
    if (!options) {
        (void)std::fprintf(err, "%s: %s (see %s --help)\n", program, error.c_str(), program);
        return failed;
    }
    if (options->mode == Options::help) {
        (void)std::fputs(usage_text, out);
        return written;
    }
    if (options->mode == Options::version) {
        (void)std::fprintf(out, "%s %s\n", program, CLIPBUNDLE_VERSION);
        return written;
    }
    // Run keeps a reference into options, which therefore has to live until the conversion
    // returns.
    Run run(*options, out, err);
    try {
        if (options->mode == Options::into) return run.into();
        // A plain conversion is a list of one job; its key stays empty because only into() uses
        // keys.
        std::vector<Job> jobs(1);
        jobs[0].input = options->input;
        jobs[0].output = options->output;
        return run.convert(jobs);
    } catch (const std::bad_alloc&) {
        (void)std::fprintf(err, "%s: out of memory; nothing is written\n", program);
        return failed;
    }
}

}  // namespace clipbundle::convert
