#include "inspect/canonical.h"

#include <filesystem>
#include <vector>

#include "pack/bundle.h"
#include "inspect/inspect.h"
#include "inspect/sources.h"
#include "inspect/wav_header.h"
#include "inspect/wav_writer.h"
#include "platform/platform.h"
#include "settings/copy_names.h"
#include "settings/ini_file.h"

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

// A source to copy, open, and where its copy goes.
struct Planned {
    const OpenSource* source;
    std::string path;
};

// Writes the canonical copy of source (its samples as header tells) to path.
bool write_copy(const platform::File& source, const WavHeader& header, const std::string& path) {
    const std::uint64_t count = header.data_bytes;
    platform::ReplaceOptions options;
    options.follow_links = false;
    platform::Replacement copy;
    return copy.begin(path, options) &&
           copy.write(canonical_header_for(header.format.as_container(), static_cast<std::uint32_t>(count))) &&
           copy.copy(source, header.data_offset, count) == static_cast<std::int64_t>(count) &&
           copy.commit() == platform::Replacement::Result::done;
}

// Why the copies planned cannot all be written without one going over another
// or over a source; empty when they can.
std::string collision(const std::vector<Planned>& planned) {
    for (std::size_t i = 0; i < planned.size(); ++i) {
        const std::string path = printable(planned[i].path);
        for (std::size_t j = 0; j < planned.size(); ++j) {
            if (platform::same_file(planned[j].source->file, planned[i].path))
                return path + ": is " + planned[j].source->finding.name +
                       " itself; nothing is written (give another folder)";
            if (j > i && std::filesystem::path(planned[i].path).lexically_normal() ==
                             std::filesystem::path(planned[j].path).lexically_normal())
                return path + ": the copies of " + planned[i].source->finding.name + " and " +
                       planned[j].source->finding.name + " would both go there; nothing is written (rename one)";
        }
    }
    return "";
}

}  // namespace

int make_canonical_copies(const Request& request, Report& report) {
    // Loaded before the sources are read, so that a change saved while the copies
    // are made is seen when setup.ini is written.
    IniFile settings(platform::local_path(names::settings_file));
    if (request.update_setup) (void)settings.load();
    NamedSources named = read_named_sources();
    if (named.sources.empty()) {
        const Problem p = settings_problem(named);
        report.problem(p.about, p.words);
        return problem;
    }
    std::string error;
    if (!make_missing_folder(request.directory, error)) {
        report.error(error);
        return usage;
    }
    // Every source is read and every copy's name checked before anything is written.
    std::vector<Planned> planned;
    for (const OpenSource& source : named.sources) {
        const std::string& name = source.finding.name;
        if (!source.finding.opened) {
            report.problem(name, "cannot be opened: " + source.finding.reason);
            continue;
        }
        const std::string why = refusal(source.finding.header);
        if (!why.empty()) {
            report.problem(name, "no canonical copy: " + why);
            continue;
        }
        const std::string path =
            (std::filesystem::path(request.directory) / std::filesystem::path(source.raw_name).filename()).string();
        planned.push_back({&source, path});
    }
    const std::string clash = collision(planned);
    if (!clash.empty()) {
        report.error(clash);
        return usage;
    }
    // The lines to paste into setup.ini, under their section, or setup.ini changed to hold them.
    const bool print = !request.update_setup;
    if (print && !planned.empty()) report.line(std::string("[") + names::section + "]");
    std::vector<CopyName> copies;
    for (const Planned& copy : planned) {
        if (!write_copy(copy.source->file, copy.source->finding.header, copy.path)) {
            report.error(printable(copy.path) + ": cannot be written: " + platform::failure_reason() +
                         "; no part of it is left");
            return usage;
        }
        if (print) report.line(copy.source->finding.key + "=" + printable(copy.path));
        copies.push_back({copy.source->finding.key, copy.path});
    }
    if (print) return report.found_problem ? problem : sound;
    // A setup.ini that would name a copy for one source and the original for the other is not written.
    if (report.found_problem) {
        report.problem(names::settings_file, "left as it was: not every source it names has a copy");
        return problem;
    }
    // Closed first: Windows renames nothing onto a file that is open.
    named.settings = platform::File();
    const std::string why = name_copies(settings, names::section, copies);
    if (!why.empty()) {
        report.error(std::string(names::settings_file) + ": " + why);
        return usage;
    }
    return sound;
}

}  // namespace clipbundle::inspect
