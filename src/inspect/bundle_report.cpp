#include "inspect/bundle_report.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include <clipbundle/bundle.h>

#include "conversion/bundle.h"
#include "inspect/crc32.h"
#include "inspect/inspect.h"
#include "inspect/levels.h"
#include "inspect/sound_checks.h"
#include "inspect/sources.h"
#include "inspect/wav_writer.h"
#include "platform/platform.h"

namespace clipbundle::inspect {

namespace {

// How many of a file's first bytes of size are read as its bundle: as many as the
// largest bundle takes, and only its count byte of a file larger than any bundle.
std::size_t head_bytes(std::int64_t size) {
    return static_cast<std::uint64_t>(size) > largest_bundle ? 1 : static_cast<std::size_t>(largest_bundle);
}

// A bundle read from its start to its end, block by block.
struct BundleReader {
    const platform::File& file;
    std::uint64_t at = 0;
    bool failed = false;
    std::string reason;  // the system's, when a read failed
    std::uint32_t crc = 0;  // of all read so far

    // Reads up to count bytes into block, as many as the bundle holds.
    std::size_t read(unsigned char* block, std::size_t count) {
        const std::size_t got = read_raw(block, count);
        crc = crc32(crc, block, got);
        return got;
    }
    // The same without the CRC, which the caller carries on itself.
    std::size_t read_raw(unsigned char* block, std::size_t count) {
        std::size_t got = 0;
        while (got < count) {
            const std::int64_t n = platform::read_at(file, at, block + got, count - got);
            if (n <= 0) {
                if (n < 0 && !failed) reason = platform::failure_reason();
                failed = failed || n < 0;
                break;
            }
            got += static_cast<std::size_t>(n);
            at += static_cast<std::uint64_t>(n);
        }
        return got;
    }
};

// What a clip's bytes stream through: its sample bytes (from plan) into the
// decoder and on to the meter and the check; all of them into the file.
struct ClipSinks {
    const ClipPlan& plan;
    std::optional<SampleDecoder> decoder;
    std::optional<LevelMeter> meter;
    std::optional<SoundCheck> check;
    ClipFile* file = nullptr;

    // Takes count bytes that start at byte at of the clip.
    void take(const unsigned char* block, std::size_t count, std::uint64_t at) {
        if (file != nullptr) file->write(block, count);
        if (!decoder) return;
        const std::uint64_t from = plan.samples_from > at ? plan.samples_from - at : 0;
        const std::uint64_t to = plan.samples_to < at + count ? (plan.samples_to > at ? plan.samples_to - at : 0) : count;
        if (from >= to) return;
        decoder->feed(block + from, static_cast<std::size_t>(to - from), [this](const double* values, std::size_t frames) {
            meter->take(values, frames);
            check->take(values, frames);
        });
    }
};

// Clip i of the bundle whose first bytes are head: its length, as its field says,
// and where its bytes start in head and how many of them head holds. The device's
// reader found parsed; for a bundle it found cut short, the fields tell how short.
struct ClipBytes {
    std::uint16_t length;
    const unsigned char* data;
    std::size_t held;
};

ClipBytes clip_bytes(const std::vector<unsigned char>& head, const clipbundle_view& view, int parsed,
                     std::size_t i, std::uint64_t offset) {
    if (parsed == CLIPBUNDLE_OK)
        return {static_cast<std::uint16_t>(view.clip[i].size), view.clip[i].data, view.clip[i].size};
    const std::size_t at = std::min(head.size(), static_cast<std::size_t>(offset));
    const std::uint16_t length = length_in_field(head[1 + 2 * i], head[2 + 2 * i]);
    return {length, head.data() + at, std::min<std::size_t>(length, head.size() - at)};
}

// Bytes left in bundle from where it stands.
std::uint64_t bytes_left(BundleReader& bundle) {
    unsigned char block[16384];
    std::uint64_t left = 0;
    for (std::size_t n = 0; (n = bundle.read(block, sizeof block)) > 0;) left += n;
    return left;
}

// Whether a bundle of size bytes fits the budget asked for, as a line or a problem.
void check_budget(const Request& request, const std::string& name, std::uint64_t size, Report& report) {
    if (!request.budget) return;
    const std::uint64_t budget = *request.budget;
    if (size <= budget)
        report.line(name + ": fits the budget of " + bytes(budget) + ", " + bytes(budget - size) + " left");
    else
        report.problem(name, "does not fit the budget of " + bytes(budget) + ": " + bytes(size - budget) + " over");
}

// Where clip i goes when the clips are extracted.
std::string clip_path(const Request& request, std::size_t i) {
    return (std::filesystem::path(request.directory) / ("clip" + std::to_string(i + 1) + ".wav")).string();
}

// The bytes of a sample format's clip that levels and checks are made of.
std::uint64_t sample_bytes(const ClipPlan& plan, std::uint64_t length) {
    const std::uint64_t to = plan.samples_to < length ? plan.samples_to : length;
    return to > plan.samples_from ? to - plan.samples_from : 0;
}

// The line that introduces clip i at offset.
std::string clip_line(std::size_t i, std::uint64_t offset, std::uint16_t length, const ClipPlan& plan) {
    std::string text = "clip " + std::to_string(i + 1) + ": offset " + std::to_string(offset) + ", " + bytes(length);
    const std::optional<Format>& format = plan.format;
    if (format) {
        text += ", " + format->describe() + " (" + plan.origin + ")";
        if (format->extractable()) text += ", " + duration(sample_bytes(plan, length), *format);
    } else if (!plan.not_wav.empty()) {
        text += ", " + plan.not_wav;
    } else {
        text += ", format unknown (give --format RATE,BITS,CHANNELS)";
    }
    return text;
}

// Why clip i cannot be extracted as plan gives it; empty when it can.
std::string not_extractable(std::size_t i, const ClipPlan& plan) {
    const std::string n = std::to_string(i + 1);
    if (plan.format && !plan.format->extractable())
        return "clip " + n + ": its samples are " + encoding_name(plan.format->tag) + " (" + plan.origin +
               "), which --extract does not write: give --format " + n + ":RATE,BITS,CHANNELS to write its bytes as PCM";
    if (!plan.format)
        return "clip " + n + ": its format is not known: give --format RATE,BITS,CHANNELS or --format " + n +
               ":RATE,BITS,CHANNELS (setup.ini names no source whose 'fmt ' chunk tells it)";
    return "";
}

}  // namespace

bool take_standard_input(Request& request, const Report& report) {
    if (request.bundle != standard_input_name) return true;
    std::string reason;
    platform::File input = platform::standard_input_copy(largest_bundle + 1, request.standard_input_size, reason);
    if (!input) {
        report.error("standard input: cannot be read: " + reason);
        return false;
    }
    request.standard_input = std::make_shared<const platform::File>(std::move(input));
    return true;
}

platform::File open_bundle(const Request& request, std::int64_t& size, platform::Opened* opened, std::string* reason) {
    if (request.bundle != standard_input_name || !request.standard_input)
        return platform::open_source(request.bundle, size, opened, reason);
    platform::File file = platform::duplicate(*request.standard_input);
    if (opened != nullptr) *opened = file ? platform::Opened::ok : platform::Opened::failed;
    if (!file && reason != nullptr) *reason = platform::failure_reason();
    size = request.standard_input_size;
    return file;
}

bool read_bundle_head(const Request& request, BundleHead& head) {
    head.file = open_bundle(request, head.size, nullptr, &head.reason);
    if (!head.file) return false;
    BundleReader reader{head.file, 0, false, {}, 0};
    head.bytes.resize(head_bytes(head.size));
    head.bytes.resize(reader.read_raw(head.bytes.data(), head.bytes.size()));
    head.reason = reader.reason;
    return !reader.failed;
}

std::vector<ClipPlan> bundle_plans(const Request& request, const BundleHead& head) {
    const std::size_t count = head.bytes.empty() ? 0 : head.bytes[0];
    if (count < 1 || count > max_clips || head.bytes.size() < header_bytes(count)) return {};
    std::uint16_t lengths[max_clips] = {};
    for (std::size_t i = 0; i < count; ++i) lengths[i] = length_in_field(head.bytes[1 + 2 * i], head.bytes[2 + 2 * i]);
    return clip_plans(request, head.file, lengths, count);
}

int inspect_bundle(const Request& request, Report& report) {
    const std::string name = printable(request.bundle);
    std::int64_t size = -1;
    std::string reason;
    const platform::File file = open_bundle(request, size, nullptr, &reason);
    BundleReader bundle{file, 0, false, {}, 0};
    if (!file) {
        report.error(name + ": " + reason);
        return usage;
    }
    // The bundle's first bytes, as many as the largest bundle takes, read as the
    // device reads them; what follows is only counted; of a file larger than any
    // bundle, its count byte alone. The CRC-32 of all its bytes is made of its
    // parts', each clip's taken once.
    std::vector<unsigned char> head(head_bytes(size));
    head.resize(bundle.read_raw(head.data(), head.size()));
    if (bundle.failed) {
        report.error(name + ": " + bundle.reason);
        return usage;
    }
    clipbundle_view view{};
    const int parsed = clipbundle_parse(head.data(), head.size(), &view);
    if (parsed == CLIPBUNDLE_EMPTY) {
        report.broken_bundle(name, "empty: a bundle starts with its count byte");
        return problem;
    }
    const std::size_t count = head[0];
    // Standard input is read one byte past the largest bundle, no further.
    const std::string size_text = request.standard_input && static_cast<std::uint64_t>(size) > largest_bundle
                                      ? "more than " + bytes(largest_bundle)
                                      : bytes(static_cast<std::uint64_t>(size));
    report.line(name + ": " + size_text + ", count byte " + std::to_string(count));
    if (static_cast<std::uint64_t>(size) > largest_bundle) {
        report.broken_bundle(name, "larger than any bundle: " + size_text + ", where two clips of 65535 bytes make " +
                                       std::to_string(largest_bundle));
        return problem;
    }
    if (parsed == CLIPBUNDLE_INTERRUPTED || parsed == CLIPBUNDLE_BAD_COUNT) {
        // clipbundle writes the count byte last when it writes a bundle in place.
        report.broken_bundle(name, count == 0 ? std::string("the count byte is 0: a write of it in place was interrupted "
                                                           "(run clipbundle again)")
                                             : "the count byte is " + std::to_string(count) + "; a bundle holds 1 or 2 clips");
        return problem;
    }
    if (head.size() < header_bytes(count)) {
        report.broken_bundle(name, "the header is cut short: " + bytes(head.size()) + " of " +
                                       std::to_string(header_bytes(count)));
        return problem;
    }
    std::uint16_t lengths[max_clips] = {};
    for (std::size_t i = 0; i < count; ++i) lengths[i] = length_in_field(head[1 + 2 * i], head[2 + 2 * i]);
    const std::vector<ClipPlan> plans = clip_plans(request, file, lengths, count);
    if (request.mode == Request::extract) {
        for (std::size_t i = 0; i < count; ++i)
            if (!not_extractable(i, plans[i]).empty()) {
                report.error(not_extractable(i, plans[i]));
                return usage;
            }
        if (!make_missing_folder(request.directory, report)) return usage;
        for (std::size_t i = 0; i < count; ++i)
            if (platform::same_file(file, clip_path(request, i))) {
                report.error(printable(clip_path(request, i)) + ": is the bundle being read; it is not written over");
                return usage;
            }
    }
    bundle.crc = crc32(0, head.data(), header_bytes(count));
    std::uint64_t offset = header_bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        const ClipBytes clip_data = clip_bytes(head, view, parsed, i, offset);
        const std::uint16_t length = clip_data.length;
        const ClipPlan& plan = plans[i];
        const std::optional<Format>& format = plan.format;
        report.line(clip_line(i, offset, length, plan));
        ClipSinks sinks{plan, std::nullopt, std::nullopt, std::nullopt, nullptr};
        if (format && format->usable()) {
            sinks.decoder.emplace(*format);
            sinks.meter.emplace(*format, sample_bytes(plan, length));
            sinks.check.emplace(*format, sample_bytes(plan, length));
        }
        std::optional<ClipFile> clip_file;
        if (request.mode == Request::extract) {
            clip_file.emplace(clip_path(request, i), *format, length);
            if (!clip_file->ready()) {
                report.error(printable(clip_file->path()) + ": cannot be written: " + platform::failure_reason());
                return usage;
            }
            sinks.file = &*clip_file;
        }
        sinks.take(clip_data.data, clip_data.held, 0);
        const std::uint32_t crc = crc32(0, clip_data.data, clip_data.held);
        bundle.crc = crc32_combine(bundle.crc, crc, clip_data.held);
        const std::uint64_t got = clip_data.held;
        if (sinks.meter && sample_bytes(plan, length) > 0) report.line("  levels |" + sinks.meter->drawing(report.utf8) + "|");
        if (got == length) report.line("  CRC-32 " + crc_text(crc));
        if (bundle.failed) {
            if (clip_file) clip_file->discard();
            report.error(name + ": " + bundle.reason);
            return usage;
        }
        if (got < length) {
            if (clip_file) clip_file->discard();
            report.broken_bundle(name, "clip " + std::to_string(i + 1) + " is cut short: " + bytes(got) + " of " +
                                           std::to_string(length) + " (" + bytes(length - got) + " missing)");
            return problem;
        }
        if (clip_file) {
            if (!clip_file->finish()) {
                const std::string why = platform::failure_reason();
                clip_file->discard();
                report.error(printable(clip_file->path()) + ": cannot be written: " + why + "; no part of it is left");
                return usage;
            }
            report.line("  written to " + printable(clip_file->path()));
        }
        const std::string clip = "clip " + std::to_string(i + 1) + ": ";
        for (const std::string& fault : plan.problems) report.problem(name, clip + fault);
        if (sinks.check)
            for (const std::string& fault : sinks.check->faults()) report.problem(name, clip + fault);
        if (format && length > 0 && !channels_fault(*format).empty()) report.problem(name, clip + channels_fault(*format));
        offset += length;
    }
    bundle.crc = crc32(bundle.crc, head.data() + view.size, head.size() - view.size);
    const std::uint64_t extra = head.size() - view.size + bytes_left(bundle);
    if (bundle.failed) {
        report.error(name + ": " + bundle.reason);
        return usage;
    }
    if (count == 2 && plans[0].format && plans[1].format)
        for (const std::string& fault : pair_faults(*plans[0].format, *plans[1].format)) report.problem(name, fault);
    if (extra > 0) report.broken_bundle(name, bytes(extra) + " past the last clip");
    report.line(name + ": CRC-32 " + crc_text(bundle.crc) + " of all its bytes");
    check_budget(request, name, static_cast<std::uint64_t>(size), report);
    return report.found_problem ? problem : sound;
}

}  // namespace clipbundle::inspect
