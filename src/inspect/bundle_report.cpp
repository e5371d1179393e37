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

// A bundle read from its start to its end, block by block.
struct BundleReader {
    const platform::File& file;
    std::uint64_t at = 0;
    bool failed = false;
    std::uint32_t crc = 0;  // of all read so far

    // Reads up to count bytes into block, as many as the bundle holds.
    std::size_t read(unsigned char* block, std::size_t count) {
        std::size_t got = 0;
        while (got < count) {
            const std::int64_t n = platform::read_at(file, at, block + got, count - got);
            if (n <= 0) {
                failed = failed || n < 0;
                break;
            }
            crc = crc32(crc, block + got, static_cast<std::size_t>(n));
            got += static_cast<std::size_t>(n);
            at += static_cast<std::uint64_t>(n);
        }
        return got;
    }
};

// The largest bundle: two clips of 65535 bytes behind their header.
constexpr std::size_t largest_bundle = 1 + 2 * max_clips + max_clips * max_clip_bytes;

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

// Feeds one clip's bytes through meter and check and into file (any may be null).
void pass_clip(const ClipBytes& clip, LevelMeter* meter, SoundCheck* check, ClipFile* file) {
    if (meter != nullptr) meter->feed(clip.data, clip.held);
    if (check != nullptr) check->feed(clip.data, clip.held);
    if (file != nullptr) file->write(clip.data, clip.held);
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

}  // namespace

int inspect_bundle(const Request& request, Report& report) {
    const std::string name = printable(request.bundle);
    std::int64_t size = -1;
    const platform::File file = platform::open_source(request.bundle, size);
    BundleReader bundle{file};
    if (!file) {
        report.error(name + ": cannot be opened as a file");
        return usage;
    }
    // The bundle's first bytes, as many as the largest bundle takes, read as the
    // device reads them; what follows is only counted.
    std::vector<unsigned char> head(largest_bundle);
    head.resize(bundle.read(head.data(), head.size()));
    clipbundle_view view{};
    const int parsed = clipbundle_parse(head.data(), head.size(), &view);
    if (parsed == CLIPBUNDLE_EMPTY) {
        report.problem(name, "empty: a bundle starts with its count byte");
        return problem;
    }
    const std::size_t count = head[0];
    report.line(name + ": " + bytes(static_cast<std::uint64_t>(size)) + ", count byte " + std::to_string(count));
    if (parsed == CLIPBUNDLE_INTERRUPTED || parsed == CLIPBUNDLE_BAD_COUNT) {
        // clipbundle writes the count byte last when it writes a bundle in place.
        report.problem(name, count == 0 ? std::string("the count byte is 0: a write of it in place was interrupted "
                                                      "(run clipbundle again)")
                                        : "the count byte is " + std::to_string(count) + "; a bundle holds 1 or 2 clips");
        return problem;
    }
    if (head.size() < header_bytes(count)) {
        report.problem(name, "the header is cut short: " + bytes(head.size()) + " of " + std::to_string(header_bytes(count)));
        return problem;
    }
    const std::vector<ClipFormat> formats = clip_formats(request, count);
    if (request.mode == Request::extract) {
        for (std::size_t i = 0; i < count; ++i)
            if (!formats[i].format) {
                report.error("clip " + std::to_string(i + 1) +
                             ": its format is not known: give --format RATE,BITS,CHANNELS or --format " +
                             std::to_string(i + 1) + ":RATE,BITS,CHANNELS (setup.ini names no source whose "
                             "'fmt ' chunk tells it)");
                return usage;
            }
        if (!make_missing_folder(request.directory, report)) return usage;
        for (std::size_t i = 0; i < count; ++i)
            if (platform::same_file(file, clip_path(request, i))) {
                report.error(printable(clip_path(request, i)) + ": is the bundle being read; it is not written over");
                return usage;
            }
    }
    std::uint64_t offset = header_bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        const ClipBytes clip_data = clip_bytes(head, view, parsed, i, offset);
        const std::uint16_t length = clip_data.length;
        const std::optional<Format>& format = formats[i].format;
        std::string text = "clip " + std::to_string(i + 1) + ": offset " + std::to_string(offset) + ", " + bytes(length);
        text += format ? ", " + format->describe() + " (" + formats[i].origin + "), " + duration(length, *format)
                       : ", format unknown (give --format RATE,BITS,CHANNELS)";
        report.line(text);
        std::optional<LevelMeter> meter;
        std::optional<SoundCheck> check;
        if (format) {
            meter.emplace(*format, length);
            check.emplace(*format, length);
        }
        std::optional<ClipFile> file;
        if (request.mode == Request::extract) {
            file.emplace(clip_path(request, i), *format, length);
            if (!file->ready()) {
                report.error(printable(file->path()) + ": cannot be written (a folder, or a file that may not be "
                             "written, is in its place)");
                return usage;
            }
        }
        pass_clip(clip_data, meter ? &*meter : nullptr, check ? &*check : nullptr, file ? &*file : nullptr);
        const std::uint32_t crc = crc32(0, clip_data.data, clip_data.held);
        const std::uint64_t got = clip_data.held;
        if (meter && length > 0) report.line("  levels |" + meter->drawing(report.utf8) + "|");
        if (got == length) report.line("  CRC-32 " + crc_text(crc));
        if (got < length) {
            if (file) file->discard();
            report.problem(name, "clip " + std::to_string(i + 1) + " is cut short: " + bytes(got) + " of " +
                                     std::to_string(length) + " (" + bytes(length - got) + " missing)");
            return problem;
        }
        if (file) {
            if (!file->finish()) {
                file->discard();
                report.error(printable(file->path()) + ": cannot be written (a full disk?); no part of it is left");
                return usage;
            }
            report.line("  written to " + printable(file->path()));
        }
        const std::string clip = "clip " + std::to_string(i + 1) + ": ";
        if (check)
            for (const std::string& fault : check->faults()) report.problem(name, clip + fault);
        if (format && length > 0 && !channels_fault(*format).empty()) report.problem(name, clip + channels_fault(*format));
        offset += length;
    }
    const std::uint64_t extra = head.size() - view.size + bytes_left(bundle);
    if (bundle.failed) {
        report.error(name + ": cannot be read");
        return usage;
    }
    if (count == 2 && formats[0].format && formats[1].format)
        for (const std::string& fault : pair_faults(*formats[0].format, *formats[1].format)) report.problem(name, fault);
    if (extra > 0) report.problem(name, bytes(extra) + " past the last clip");
    report.line(name + ": CRC-32 " + crc_text(bundle.crc) + " of all its bytes");
    check_budget(request, name, static_cast<std::uint64_t>(size), report);
    return report.found_problem ? problem : sound;
}

}  // namespace clipbundle::inspect
