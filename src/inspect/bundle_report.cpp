#include "inspect/bundle_report.h"

#include <filesystem>
#include <optional>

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

// Streams one clip of length bytes from bundle through meter and into file (either
// may be null), its CRC-32 into crc; the bytes the bundle held of it.
std::uint64_t stream_clip(BundleReader& bundle, std::uint64_t length, LevelMeter* meter, SoundCheck* check,
                          ClipFile* file, std::uint32_t& crc) {
    unsigned char block[16384];
    std::uint64_t got = 0;
    crc = 0;
    while (got < length) {
        const std::size_t want = length - got < sizeof block ? static_cast<std::size_t>(length - got) : sizeof block;
        const std::size_t n = bundle.read(block, want);
        crc = crc32(crc, block, n);
        if (meter != nullptr) meter->feed(block, n);
        if (check != nullptr) check->feed(block, n);
        if (file != nullptr) file->write(block, n);
        got += n;
        if (n < want) break;
    }
    return got;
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
    unsigned char header[1 + 2 * max_clips];
    if (bundle.read(header, 1) != 1) {
        report.problem(name, "empty: a bundle starts with its count byte");
        return problem;
    }
    const std::size_t count = header[0];
    report.line(name + ": " + bytes(static_cast<std::uint64_t>(size)) + ", count byte " + std::to_string(count));
    if (count < 1 || count > max_clips) {
        // clipbundle writes the count byte last when it writes a bundle in place.
        report.problem(name, count == 0 ? std::string("the count byte is 0: a write of it in place was interrupted "
                                                      "(run clipbundle again)")
                                        : "the count byte is " + std::to_string(count) + "; a bundle holds 1 or 2 clips");
        return problem;
    }
    const std::size_t fields = bundle.read(header + 1, 2 * count);
    if (fields < 2 * count) {
        report.problem(name, "the header is cut short: " + bytes(1 + fields) + " of " + std::to_string(header_bytes(count)));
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
        const std::uint16_t length = length_in_field(header[1 + 2 * i], header[2 + 2 * i]);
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
        std::uint32_t crc = 0;
        const std::uint64_t got = stream_clip(bundle, length, meter ? &*meter : nullptr, check ? &*check : nullptr,
                                              file ? &*file : nullptr, crc);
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
    const std::uint64_t extra = bytes_left(bundle);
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
