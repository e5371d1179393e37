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
        return "its samples are " + encoding_name(header.format.tag) + ", not PCM or float";
    if (!header.format.usable()) return "its format is no PCM or float the tool can write";
    if (!header.has_data) return "no 'data' chunk: no samples";
    if (header.data_bytes > max_clip_bytes)
        return "its samples are " + bytes(header.data_bytes) +
               ", more than the 65535 a clip holds (clipbundle would stop with status 5)";
    return "";
}

// A source to copy: its key, name, open file, header and where its copy goes.
struct Planned {
    const NamedSource* source;
    platform::File file;
    WavHeader header;
    std::string path;
};

// Writes the canonical copy of source (its samples as header tells) to path.
bool write_copy(const platform::File& source, const WavHeader& header, const std::string& path) {
    const std::uint64_t count = header.data_bytes;
    platform::ReplaceOptions options;
    options.follow_links = false;
    platform::Replacement copy;
    return copy.begin(path, options) &&
           copy.write(canonical_header_for(header.format, static_cast<std::uint32_t>(count))) &&
           copy.copy(source, header.data_offset, count) == static_cast<std::int64_t>(count) &&
           copy.commit() == platform::Replacement::Result::done;
}

// Why the copies planned cannot all be written without one going over another
// or over a source; empty when they can.
std::string collision(const std::vector<Planned>& planned) {
    for (std::size_t i = 0; i < planned.size(); ++i) {
        const std::string path = printable(planned[i].path);
        for (std::size_t j = 0; j < planned.size(); ++j) {
            if (platform::same_file(planned[j].file, planned[i].path))
                return path + ": is " + printable(planned[j].source->name) +
                       " itself; nothing is written (give another folder)";
            if (j > i && std::filesystem::path(planned[i].path).lexically_normal() ==
                             std::filesystem::path(planned[j].path).lexically_normal())
                return path + ": the copies of " + printable(planned[i].source->name) + " and " +
                       printable(planned[j].source->name) + " would both go there; nothing is written (rename one)";
        }
    }
    return "";
}

}  // namespace

int make_canonical_copies(const Request& request, Report& report) {
    const std::vector<NamedSource> named = named_sources();
    if (named.empty()) {
        report.problem(names::settings_file, "names no file1 (clipbundle stops with status 1)");
        return problem;
    }
    if (!make_missing_folder(request.directory, report)) return usage;
    // Every source is read and every copy's name checked before anything is written.
    std::vector<Planned> planned;
    for (const NamedSource& source : named) {
        const std::string name = printable(source.name);
        std::int64_t size = 0;
        std::string reason;
        platform::File file = platform::open_source(source.name, size, nullptr, &reason);
        if (!file) {
            report.problem(name, "cannot be opened: " + reason);
            continue;
        }
        WavHeader header = read_wav_header(file, static_cast<std::uint64_t>(size));
        const std::string why = refusal(header);
        if (!why.empty()) {
            report.problem(name, "no canonical copy: " + why);
            continue;
        }
        const std::string path =
            (std::filesystem::path(request.directory) / std::filesystem::path(source.name).filename()).string();
        planned.push_back({&source, std::move(file), std::move(header), path});
    }
    const std::string clash = collision(planned);
    if (!clash.empty()) {
        report.error(clash);
        return usage;
    }
    // The lines to paste into setup.ini, under their section.
    if (!planned.empty()) report.line(std::string("[") + names::section + "]");
    for (const Planned& copy : planned) {
        if (!write_copy(copy.file, copy.header, copy.path)) {
            report.error(printable(copy.path) + ": cannot be written: " + platform::failure_reason() +
                         "; no part of it is left");
            return usage;
        }
        report.line(copy.source->key + "=" + printable(copy.path));
    }
    return report.found_problem ? problem : sound;
}

}  // namespace clipbundle::inspect
