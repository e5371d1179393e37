#include "inspect/inspect.h"

#include <array>
#include <cinttypes>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "conversion/bundle.h"
#include "conversion/names.h"
#include "inspect/levels.h"
#include "inspect/wav_header.h"
#include "platform/platform.h"
#include "settings/ini_file.h"
#include "version.h"

namespace clipbundle::inspect {
namespace {

constexpr char program[] = "clipbundle-inspect";
constexpr char usage_text[] =
    "Usage: clipbundle-inspect [--format RATE,BITS,CHANNELS] [BUNDLE]\n"
    "       clipbundle-inspect --sources\n"
    "       clipbundle-inspect --extract DIR [--format RATE,BITS,CHANNELS] [BUNDLE]\n"
    "\n"
    "Checks the clip bundle BUNDLE (wav.bin in the current folder by default) and\n"
    "describes its clips: offset, length and, when their format is known, duration\n"
    "and levels. The format comes from --format, else from the sources that\n"
    "setup.ini names, where their headers are canonical.\n"
    "\n"
    "  --sources       tell whether the sources that setup.ini names will pack\n"
    "                  cleanly (setup.ini is only read)\n"
    "  --extract DIR   write each clip as DIR/clip1.wav, DIR/clip2.wav\n"
    "  --format R,B,C  sample rate in Hz, bits per sample (8, 16, 24, 32) and\n"
    "                  channels of the clips, for integer PCM\n"
    "  --help          show this help; --version, the version\n"
    "\n"
    "Exit status: 0 when all is sound, 1 when a problem was found, 2 for a usage\n"
    "error or a file that cannot be read or written.\n";

// What the command line asks for.
struct Request {
    enum Mode { describe, sources, extract, help, version } mode = describe;
    std::string bundle = names::bundle_file;
    std::string directory;          // for extract
    std::optional<Format> format;   // from --format
};

// Writes text and a line break to stream. A failed write to the output is caught
// once, at the end (main checks the stream); the error stream has no one to tell.
void put_line(std::FILE* stream, const std::string& text) { (void)std::fprintf(stream, "%s\n", text.c_str()); }

// Where results and problems go, and whether any problem was found.
struct Report {
    std::FILE* out;
    std::FILE* err;
    bool utf8;
    bool found_problem = false;

    // A problem with what: one line on the error stream, naming it.
    void problem(const std::string& what, const std::string& text) {
        put_line(err, std::string(program) + ": " + what + ": " + text);
        found_problem = true;
    }
    // An error that stops the tool (status 2), on the error stream.
    void error(const std::string& text) const { put_line(err, std::string(program) + ": " + text); }
    // A line of results.
    void line(const std::string& text) const { put_line(out, text); }
};

// The format in text "RATE,BITS,CHANNELS"; nullopt when it is none the tool can read.
std::optional<Format> parse_format(const std::string& text) {
    unsigned long values[3] = {};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t used = 0;
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
        try {
            values[i] = std::stoul(text.substr(at), &used);
        } catch (...) {
            return std::nullopt;
        }
        at += used;
        if (i < 2 && (at >= text.size() || text[at++] != ',')) return std::nullopt;
    }
    if (at != text.size() || values[0] > 10000000 || values[2] > 64) return std::nullopt;
    Format format;
    format.rate = static_cast<std::uint32_t>(values[0]);
    format.bits = static_cast<std::uint16_t>(values[1]);
    format.channels = static_cast<std::uint16_t>(values[2]);
    if (!format.usable()) return std::nullopt;
    return format;
}

// The request in arguments; nullopt, with the reason in error, when they make none.
std::optional<Request> parse(const std::vector<std::string>& arguments, std::string& error) {
    Request request;
    bool bundle_given = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const bool has_next = i + 1 < arguments.size();
        if (a == "--help" || a == "-h") {
            request.mode = Request::help;
            return request;
        } else if (a == "--version") {
            request.mode = Request::version;
            return request;
        } else if (a == "--sources") {
            request.mode = Request::sources;
        } else if (a == "--extract" && has_next) {
            request.mode = Request::extract;
            request.directory = arguments[++i];
        } else if (a == "--format" && has_next) {
            request.format = parse_format(arguments[++i]);
            if (!request.format) {
                error = "--format takes RATE,BITS,CHANNELS, such as 8000,8,1 (bits 8, 16, 24 or 32)";
                return std::nullopt;
            }
        } else if ((a.size() > 1 && a[0] == '-') || bundle_given) {
            error = a[0] == '-' ? "unknown option or missing value: " + a : "one bundle at a time: " + a;
            return std::nullopt;
        } else {
            request.bundle = a;
            bundle_given = true;
        }
    }
    if (request.mode == Request::sources && (bundle_given || request.format)) {
        error = "--sources reads setup.ini and takes no bundle or format";
        return std::nullopt;
    }
    return request;
}

// "1 byte", "2 bytes".
std::string bytes(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// Seconds of a clip of count bytes in format, to the millisecond.
std::string duration(std::uint64_t count, const Format& format) {
    const std::uint64_t frames = count / format.frame_bytes();  // whole frames only
    const double seconds = static_cast<double>(frames) / format.rate;
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.3f s", seconds);  // fits: at most 20 digits
    return text;
}

// A source named in setup.ini: its key, name and, when its header is canonical,
// the format of its clip.
struct NamedSource {
    std::string key;
    std::string name;
    std::optional<Format> format;
};

// The sources that setup.ini names, read as clipbundle reads them (never written).
std::vector<NamedSource> named_sources() {
    IniFile settings(platform::local_path(names::settings_file));
    std::vector<NamedSource> named;
    for (const char* key : {names::first_key, names::second_key}) {
        const std::string name = settings.read_string(names::section, key, "");
        if (name.empty()) break;  // clipbundle packs no second clip without a first
        NamedSource source{key, name, std::nullopt};
        std::int64_t size = -1;
        const platform::File stream = platform::open_source(name, size);
        if (stream) {
            const WavHeader header = read_wav_header(stream, static_cast<std::uint64_t>(size));
            if (header.canonical && header.format.usable()) source.format = header.format;
        }
        named.push_back(source);
    }
    return named;
}

// The format of each clip and where it comes from: --format for all, else the
// canonical header of the source in the same place in setup.ini.
struct ClipFormat {
    std::optional<Format> format;
    std::string origin;
};

std::vector<ClipFormat> clip_formats(const Request& request, std::size_t clips) {
    std::vector<ClipFormat> formats(clips);
    if (request.format) {
        for (ClipFormat& f : formats) f = {request.format, "--format"};
        return formats;
    }
    const std::vector<NamedSource> named = named_sources();
    for (std::size_t i = 0; i < clips && i < named.size(); ++i)
        if (named[i].format) formats[i] = {named[i].format, "from " + named[i].name};
    return formats;
}

// The canonical 44-byte header of a WAV file of data_bytes samples in format.
std::array<unsigned char, 44> canonical_header(const Format& format, std::uint32_t data_bytes) {
    std::array<unsigned char, 44> h{};
    const auto put = [&h](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) h[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    };
    const auto tag = [&h](std::size_t at, const char* text) {
        for (std::size_t i = 0; i < 4; ++i) h[at + i] = static_cast<unsigned char>(text[i]);
    };
    tag(0, "RIFF");
    put(4, 36 + data_bytes, 4);
    tag(8, "WAVE");
    tag(12, "fmt ");
    put(16, 16, 4);
    put(20, format.encoding == Format::ieee_float ? 3 : 1, 2);
    put(22, format.channels, 2);
    put(24, format.rate, 4);
    put(28, format.rate * format.frame_bytes(), 4);
    put(32, format.frame_bytes(), 2);
    put(34, format.bits, 2);
    tag(36, "data");
    put(40, data_bytes, 4);
    return h;
}

// A clip's extracted WAV file while it is written: a replacement of the file of
// its name, so a file is there whole or not at all. A symlink at the name is
// replaced, never written through.
class ClipFile {
public:
    ClipFile(std::string path, const Format& format, std::uint32_t length) : path_(std::move(path)) {
        platform::ReplaceOptions options;
        options.follow_links = false;
        const std::array<unsigned char, 44> header = canonical_header(format, length);
        ok_ = file_.begin(path_, options) &&
              file_.write(std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
    }
    void write(const unsigned char* data, std::size_t count) {
        ok_ = ok_ && file_.write(std::string_view(reinterpret_cast<const char*>(data), count));
    }
    // Puts the file in place; false when any write or that failed.
    bool finish() { return ok_ && file_.commit() == platform::Replacement::Result::done; }
    // Gives the file up: nothing of it is left.
    void discard() { file_.abort(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    platform::Replacement file_;
    bool ok_ = false;
};

// A bundle read from its start to its end, block by block.
struct BundleReader {
    const platform::File& file;
    std::uint64_t at = 0;
    bool failed = false;

    // Reads up to count bytes into block, as many as the bundle holds.
    std::size_t read(unsigned char* block, std::size_t count) {
        std::size_t got = 0;
        while (got < count) {
            const std::int64_t n = platform::read_at(file, at, block + got, count - got);
            if (n <= 0) {
                failed = failed || n < 0;
                break;
            }
            got += static_cast<std::size_t>(n);
            at += static_cast<std::uint64_t>(n);
        }
        return got;
    }
};

// Streams one clip of length bytes from bundle through meter and into file (either
// may be null); the bytes the bundle held of it.
std::uint64_t stream_clip(BundleReader& bundle, std::uint64_t length, LevelMeter* meter, ClipFile* file) {
    unsigned char block[16384];
    std::uint64_t got = 0;
    while (got < length) {
        const std::size_t want = length - got < sizeof block ? static_cast<std::size_t>(length - got) : sizeof block;
        const std::size_t n = bundle.read(block, want);
        if (meter != nullptr) meter->feed(block, n);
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

// Checks and describes the bundle, extracting its clips when asked; the status.
int inspect_bundle(const Request& request, Report& report) {
    const std::string& name = request.bundle;
    std::int64_t size = -1;
    const platform::File file = platform::open_source(name, size);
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
                             ": its format is not known: give --format RATE,BITS,CHANNELS "
                             "(setup.ini names no source with a canonical header for it)");
                return usage;
            }
        std::error_code error;
        std::filesystem::create_directories(request.directory, error);
        if (error) {
            report.error(request.directory + ": cannot be made: " + error.message());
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
        if (format) meter.emplace(*format, length);
        std::optional<ClipFile> file;
        if (request.mode == Request::extract)
            file.emplace((std::filesystem::path(request.directory) / ("clip" + std::to_string(i + 1) + ".wav")).string(),
                         *format, length);
        const std::uint64_t got = stream_clip(bundle, length, meter ? &*meter : nullptr, file ? &*file : nullptr);
        if (meter && length > 0) report.line("  levels |" + meter->drawing(report.utf8) + "|");
        if (got < length) {
            if (file) file->discard();
            report.problem(name, "clip " + std::to_string(i + 1) + " is cut short: " + bytes(got) + " of " +
                                     std::to_string(length) + " (" + bytes(length - got) + " missing)");
            return problem;
        }
        if (file) {
            if (!file->finish()) {
                file->discard();
                report.error(file->path() + ": cannot be written");
                return usage;
            }
            report.line("  written to " + file->path());
        }
        offset += length;
    }
    const std::uint64_t extra = bytes_left(bundle);
    if (bundle.failed) {
        report.error(name + ": cannot be read");
        return usage;
    }
    if (extra > 0) report.problem(name, bytes(extra) + " past the last clip");
    return report.found_problem ? problem : sound;
}

// What keeps header from being the canonical one, for a file of file_size bytes.
std::string why_not_canonical(const WavHeader& header, std::uint64_t file_size) {
    std::vector<std::string> reasons;
    if (!header.has_format)
        reasons.emplace_back("no 'fmt ' chunk it can read");
    else if (header.format_tag == 0xFFFE)
        reasons.push_back("WAVE_FORMAT_EXTENSIBLE (a 'fmt ' chunk of " + bytes(header.format_bytes) + ")");
    else if (header.format_bytes != 16)
        reasons.push_back("a 'fmt ' chunk of " + bytes(header.format_bytes));
    if (!header.other_chunks.empty()) reasons.push_back(header.other_chunks + " before the data");
    if (!header.has_data) {
        reasons.emplace_back("no 'data' chunk");
    } else {
        if (header.data_stated > file_size - header.data_offset) reasons.emplace_back("a 'data' size past the file's end");
        const std::uint64_t data_end = header.data_offset + header.data_bytes;
        if (data_end < file_size) reasons.push_back(bytes(file_size - data_end) + " after the data");
    }
    if (reasons.empty()) return "the samples do not start at byte 44";
    std::string text = reasons.front();
    for (std::size_t i = 1; i < reasons.size(); ++i) text += ", " + reasons[i];
    return text;
}

// What clipbundle would make of one source, as lines of results and problems.
void check_source(const NamedSource& source, Report& report) {
    const std::string& name = source.name;
    report.line(source.key + ": " + name);
    std::int64_t size = -1;
    const platform::File stream = platform::open_source(name, size);
    const int status = source.key == names::first_key ? 3 : 4;
    if (!stream) {
        report.problem(name, "cannot be opened as a file (clipbundle stops with status " + std::to_string(status) + ")");
        return;
    }
    const auto file_size = static_cast<std::uint64_t>(size);
    const std::uint64_t clip = clip_length(file_size);
    report.line("  " + bytes(file_size) + ", a clip of " + bytes(clip));
    if (clip > max_clip_bytes) report.problem(name, "its clip is longer than 65535 bytes (clipbundle stops with status 5)");
    const WavHeader header = read_wav_header(stream, file_size);
    if (!header.riff) {
        report.line("  not a RIFF WAVE file: its first 44 bytes are dropped, the rest is packed as it is");
        report.problem(name, "not a WAV file");
        return;
    }
    if (header.has_format) report.line("  format: " + header.format.describe());
    if (header.riff_size != file_size)
        report.line("  note: the RIFF header says " + bytes(header.riff_size) + ", the file holds " + bytes(file_size));
    if (header.canonical) {
        report.line("  header: canonical, 44 bytes" +
                    (header.format.usable() ? ", " + duration(clip, header.format) : std::string()));
        return;
    }
    report.line("  header: not canonical: " + why_not_canonical(header, file_size));
    if (!header.has_data) {
        report.problem(name, "no 'data' chunk: the clip holds no known samples");
        return;
    }
    const std::uint64_t data_end = header.data_offset + header.data_bytes;
    report.line("  samples: " + bytes(header.data_bytes) + " from byte " + std::to_string(header.data_offset));
    if (header.data_offset > wav_header_bytes)
        report.problem(name, "its clip would start with " + bytes(header.data_offset - wav_header_bytes) +
                                 " that are not samples");
    if (header.data_offset < wav_header_bytes)
        report.problem(name, "its clip would miss the first " + bytes(wav_header_bytes - header.data_offset) +
                                 " of the samples");
    if (data_end < file_size)
        report.problem(name, "its clip would end with " + bytes(file_size - data_end) + " that are not samples");
}

// Tells whether the sources that setup.ini names will pack cleanly; the status.
int inspect_sources(Report& report) {
    const std::vector<NamedSource> named = named_sources();
    if (named.empty()) {
        report.problem(names::settings_file, "names no file1 (clipbundle stops with status 1)");
        return problem;
    }
    for (const NamedSource& source : named) check_source(source, report);
    return report.found_problem ? problem : sound;
}

}  // namespace

int run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err, bool utf8) {
    std::string error;
    const std::optional<Request> request = parse(arguments, error);
    Report report{out, err, utf8};
    if (!request) {
        report.error(error);
        (void)std::fputs(usage_text, err);  // as put_line
        return usage;
    }
    switch (request->mode) {
        case Request::help: (void)std::fputs(usage_text, out); return sound;
        case Request::version: report.line(std::string(program) + " " + CLIPBUNDLE_VERSION); return sound;
        case Request::sources: return inspect_sources(report);
        default: return inspect_bundle(*request, report);
    }
}

}  // namespace clipbundle::inspect
