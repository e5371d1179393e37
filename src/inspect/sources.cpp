#include "inspect/sources.h"

#include <cstdio>

#include "conversion/bundle.h"
#include "conversion/names.h"
#include "inspect/inspect.h"
#include "platform/platform.h"
#include "settings/ini_file.h"

namespace clipbundle::inspect {

namespace {

// A chunk id as text: its bytes where they are printable ASCII, else \xNN.
std::string chunk_id(const std::string& id) {
    std::string text = "'";
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            text += c;
        } else {
            char escaped[5];
            (void)std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text + "'";
}

// "1 byte that is not a sample", "2 bytes that are not samples".
std::string not_samples(std::uint64_t count) {
    return count == 1 ? std::string("1 byte that is not a sample") : bytes(count) + " that are not samples";
}

// The container's name, as the report gives it.
std::string container_name(WavHeader::Container container) {
    switch (container) {
        case WavHeader::rifx: return "RIFX WAVE (big-endian)";
        case WavHeader::rf64: return "RF64 WAVE (sizes in its 'ds64' chunk)";
        case WavHeader::bw64: return "BW64 WAVE (sizes in its 'ds64' chunk)";
        case WavHeader::wave64: return "Sony Wave64";
        default: return "RIFF WAVE";
    }
}

// Every chunk of header: id, offset and size.
std::string chunk_list(const WavHeader& header) {
    std::string text;
    for (const Chunk& chunk : header.chunks) {
        if (!text.empty()) text += ", ";
        text += chunk_id(chunk.id) + " at " + std::to_string(chunk.offset) + " (" + bytes(chunk.size) + ")";
    }
    return text.empty() ? std::string("none") : text;
}

// The ids of the chunks other than 'fmt ' and 'data' that come before the data.
std::string chunks_before_data(const WavHeader& header) {
    std::string text;
    for (const Chunk& chunk : header.chunks) {
        if (chunk.offset >= header.data_offset) break;
        if (chunk.id == "fmt " || chunk.id == "data") continue;
        text += (text.empty() ? "" : ", ") + chunk_id(chunk.id);
    }
    return text;
}

// What keeps header from being the canonical one, for a file of file_size bytes.
std::string why_not_canonical(const WavHeader& header, std::uint64_t file_size) {
    std::vector<std::string> reasons;
    if (header.container != WavHeader::riff) reasons.push_back("the container is " + container_name(header.container));
    if (!header.has_format)
        reasons.emplace_back("no 'fmt ' chunk it can read");
    else if (header.format_tag == 0xFFFE)
        reasons.push_back("WAVE_FORMAT_EXTENSIBLE (a 'fmt ' chunk of " + bytes(header.format_bytes) + ")");
    else if (header.format_bytes != 16)
        reasons.push_back("a 'fmt ' chunk of " + bytes(header.format_bytes));
    if (header.format_after_data) reasons.emplace_back("'fmt ' after the data");
    if (header.second_format) reasons.emplace_back("a second 'fmt ' chunk");
    const std::string before = header.has_data ? chunks_before_data(header) : std::string();
    if (!before.empty()) reasons.push_back(before + " before the data");
    if (!header.has_data) {
        reasons.emplace_back("no 'data' chunk");
    } else {
        if (header.data_size_unknown) reasons.emplace_back("a 'data' size left unknown");
        if (header.data_size_wrapped) reasons.emplace_back("a 'data' size that wrapped at 4 GiB");
        if (!header.data_size_unknown && !header.data_size_wrapped && header.data_stated > file_size - header.data_offset)
            reasons.emplace_back("a 'data' size past the file's end");
        const std::uint64_t data_end = header.data_offset + header.data_bytes;
        if (data_end < file_size) reasons.push_back(bytes(file_size - data_end) + " after the data");
    }
    if (reasons.empty()) return "the samples do not start at byte 44";
    std::string text = reasons.front();
    for (std::size_t i = 1; i < reasons.size(); ++i) text += ", " + reasons[i];
    return text;
}

// What is wrong with the 'fmt ' chunk of header for samples of its encoding;
// empty when nothing is.
std::string format_fault(const WavHeader& header) {
    const Format& f = header.format;
    if (f.channels == 0) return "its 'fmt ' chunk gives 0 channels: no valid format";
    if (f.rate == 0) return "its 'fmt ' chunk gives a rate of 0 Hz: no valid format";
    if (f.encoding == Format::other) return "";  // compressed: frames of their own
    const std::uint32_t frame = f.frame_bytes();
    if (header.block_align != frame)
        return "its 'fmt ' chunk gives a block of " + bytes(header.block_align) + ", where " +
               std::to_string(f.channels) + " channel(s) of " + std::to_string(f.bits) + " bits take " + bytes(frame);
    if (header.byte_rate != f.rate * frame)
        return "its 'fmt ' chunk gives " + std::to_string(header.byte_rate) + " bytes a second, where " +
               std::to_string(f.rate) + " Hz of " + bytes(frame) + " frames take " + std::to_string(f.rate * frame);
    return "";
}

// Notes on sizes that a program writing to a pipe, or past 4 GiB, left behind.
void size_notes(const WavHeader& header, std::uint64_t file_size, Report& report) {
    if (header.riff_size_unknown || header.data_size_unknown)
        report.line("  note: its sizes say 0xFFFFFFFF or 0: a program streaming to a pipe wrote it; the samples "
                    "are taken to run to the end");
    else if (header.riff_size != file_size && !header.data_size_wrapped)
        report.line("  note: the " + std::string(header.container == WavHeader::riff ? "RIFF" : "container's") +
                    " header says " + bytes(header.riff_size) + ", the file holds " + bytes(file_size));
    if (header.data_size_wrapped)
        report.line("  note: its 'data' size is " + std::to_string(header.data_stated) +
                    ": the true size wrapped at 4 GiB; the samples are taken to run to the end");
    if (header.has_data && !header.data_size_unknown && !header.data_size_wrapped &&
        header.data_stated > file_size - header.data_offset)
        report.line("  note: its 'data' size says " + bytes(header.data_stated) + ", past the file's end: a program "
                    "streaming to a pipe wrote it, or the file was cut short");
    if (header.second_format) report.line("  note: a second 'fmt ' chunk; the first one counts");
}

// Where the samples are and what else the clip would hold, as lines and problems.
void samples_report(const std::string& name, const WavHeader& header, std::uint64_t file_size, Report& report) {
    const std::uint64_t data_end = header.data_offset + header.data_bytes;
    report.line("  samples: " + bytes(header.data_bytes) + " from byte " + std::to_string(header.data_offset));
    if (header.data_offset > wav_header_bytes)
        report.problem(name, "its clip would start with " + not_samples(header.data_offset - wav_header_bytes));
    if (header.data_offset < wav_header_bytes)
        report.problem(name, "its clip would miss the first " + bytes(wav_header_bytes - header.data_offset) +
                                 " of the samples");
    if (data_end < file_size) report.problem(name, "its clip would end with " + not_samples(file_size - data_end));
}

// What clipbundle would make of one source, as lines of results and problems.
void check_source(const NamedSource& source, Report& report) {
    const std::string name = printable(source.name);
    report.line(source.key + ": " + name);
    std::int64_t size = -1;
    const platform::File stream = platform::open_source(source.name, size);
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
    if (header.container == WavHeader::not_wav) {
        report.line("  not a WAV file" + (header.kind.empty() ? std::string() : ": " + header.kind) +
                    "; its first 44 bytes are dropped, the rest is packed as it is");
        report.problem(name, header.kind.empty() ? std::string("not a WAV file") : "not a WAV file but " + header.kind);
        return;
    }
    if (header.container != WavHeader::riff) report.line("  file: " + container_name(header.container));
    if (header.has_format) report.line("  format: " + header.format.describe());
    report.line("  chunks: " + chunk_list(header));
    size_notes(header, file_size, report);
    const std::string fault = header.has_format ? format_fault(header) : std::string();
    if (!fault.empty()) report.problem(name, fault);
    if (header.has_format && header.format.encoding == Format::other)
        report.problem(name, "its clip holds " + encoding_name(header.format.tag) + " bytes, not PCM or float samples");
    if (header.container == WavHeader::rifx)
        report.problem(name, "its samples are big-endian (RIFX): a device that plays WAV samples takes them for noise");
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
    samples_report(name, header, file_size, report);
}

}  // namespace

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
            // The source's own 'fmt ' chunk tells its samples' format, canonical or not.
            if (header.has_format && header.format.usable() && header.container != WavHeader::rifx)
                source.format = header.format;
        }
        named.push_back(source);
    }
    return named;
}

std::vector<ClipFormat> clip_formats(const Request& request, std::size_t clips) {
    std::vector<ClipFormat> formats(clips);
    const std::vector<NamedSource> named = named_sources();
    for (std::size_t i = 0; i < clips; ++i) {
        if (i < 2 && request.clip_format[i]) {
            formats[i] = {request.clip_format[i], "--format " + std::to_string(i + 1) + ":"};
        } else if (i < named.size() && named[i].format) {
            formats[i] = {named[i].format, "from " + printable(named[i].name)};
        } else if (request.format) {
            formats[i] = {request.format, "--format"};
        }
    }
    return formats;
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

}  // namespace clipbundle::inspect
