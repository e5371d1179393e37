#include "inspect/sources.h"

#include "conversion/bundle.h"
#include "conversion/names.h"
#include "inspect/inspect.h"
#include "platform/platform.h"
#include "settings/ini_file.h"

namespace clipbundle::inspect {

namespace {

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
            if (header.canonical && header.format.usable()) source.format = header.format;
        }
        named.push_back(source);
    }
    return named;
}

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
