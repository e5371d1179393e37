#include "inspect/canonical.h"

#include <filesystem>
#include <vector>

#include "conversion/bundle.h"
#include "inspect/inspect.h"
#include "inspect/sources.h"
#include "inspect/wav_header.h"
#include "inspect/wav_writer.h"
#include "platform/platform.h"

namespace clipbundle::inspect {
namespace {

// Why the source of header cannot be made canonical; empty when it can.
std::string refusal(const WavHeader& header) {
    if (header.container == WavHeader::not_wav)
        return "not a WAV file" + (header.kind.empty() ? std::string() : " but " + header.kind);
    if (header.container == WavHeader::rifx) return "its samples are big-endian (RIFX)";
    if (!header.has_format) return "no 'fmt ' chunk it can read";
    if (header.format.encoding == Format::other)
        return "its samples are " + encoding_name(header.format.tag) + ", which no 44-byte header can carry";
    if (!header.format.usable()) return "its format is no PCM or float the tool can write";
    if (!header.has_data) return "no 'data' chunk: no samples";
    return "";
}

// Writes the canonical copy of source (its samples as header tells) to path.
bool write_copy(const platform::File& source, const WavHeader& header, const std::string& path) {
    const std::uint64_t count = header.data_bytes;
    if (count > 0xFFFFFFFFu - 36) return false;
    platform::ReplaceOptions options;
    options.follow_links = false;
    platform::Replacement copy;
    return copy.begin(path, options) &&
           copy.write(canonical_header_for(header.format, static_cast<std::uint32_t>(count))) &&
           copy.copy(source, header.data_offset, count) == static_cast<std::int64_t>(count) &&
           copy.commit() == platform::Replacement::Result::done;
}

}  // namespace

int make_canonical_copies(const Request& request, Report& report) {
    const std::vector<NamedSource> named = named_sources();
    if (named.empty()) {
        report.problem(names::settings_file, "names no file1 (clipbundle stops with status 1)");
        return problem;
    }
    if (!make_missing_folder(request.directory, report)) return usage;
    for (const NamedSource& source : named) {
        const std::string name = printable(source.name);
        std::int64_t size = 0;
        const platform::File file = platform::open_source(source.name, size);
        if (!file) {
            report.problem(name, "cannot be opened as a file");
            continue;
        }
        const WavHeader header = read_wav_header(file, static_cast<std::uint64_t>(size));
        const std::string why = refusal(header);
        if (!why.empty()) {
            report.problem(name, "no canonical copy: " + why);
            continue;
        }
        const std::string path =
            (std::filesystem::path(request.directory) / std::filesystem::path(source.name).filename()).string();
        if (platform::same_file(file, path)) {
            report.problem(name, "no canonical copy: it would go over the source itself (give another folder)");
            continue;
        }
        if (!write_copy(file, header, path)) {
            report.error(printable(path) + ": cannot be written; no part of it is left");
            return usage;
        }
        report.line(source.key + "=" + printable(path));
        if (header.data_bytes > max_clip_bytes)
            report.problem(printable(path), "its clip is longer than 65535 bytes (clipbundle stops with status 5)");
    }
    return report.found_problem ? problem : sound;
}

}  // namespace clipbundle::inspect
