#include "inspect/sources.h"

#include <cstdio>
#include <cstring>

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
    if (!header.has_format && header.format_bytes > 0 && header.format_bytes < 14)
        reasons.push_back("a 'fmt ' chunk of " + bytes(header.format_bytes) + ", too short to read");
    else if (!header.has_format)
        reasons.emplace_back("no 'fmt ' chunk it can read");
    else if (header.format_short)
        reasons.push_back("a 'fmt ' chunk of " + bytes(header.format_bytes) + ", shorter than 16: no bits field (" +
                          std::to_string(header.format.bits) + " taken from its block size)");
    else if (header.format_tag == 0xFFFE)
        reasons.push_back("WAVE_FORMAT_EXTENSIBLE (a 'fmt ' chunk of " + bytes(header.format_bytes) + ")");
    else if (header.format_bytes != 16)
        reasons.push_back("a 'fmt ' chunk of " + bytes(header.format_bytes));
    if (header.format_after_data) reasons.emplace_back("'fmt ' after the data");
    if (header.second_format) reasons.emplace_back("a second 'fmt ' chunk");
    for (const std::string& id : header.missing_pads)
        reasons.push_back("no pad byte after the odd-sized " + chunk_id(id) + " (the next chunk is one byte early)");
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
    if (header.format_short) return "";            // its bits come from the block size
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
    std::string reason;
    const platform::File stream = platform::open_source(source.name, size, nullptr, &reason);
    const int status = source.key == names::first_key ? 3 : 4;
    if (!stream) {
        report.problem(name, "cannot be opened: " + reason + " (clipbundle stops with status " + std::to_string(status) + ")");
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
        NamedSource source{key, name, std::nullopt, false, 0, {}};
        std::int64_t size = -1;
        const platform::File stream = platform::open_source(name, size);
        if (stream) {
            source.opened = true;
            source.size = static_cast<std::uint64_t>(size);
            source.header = read_wav_header(stream, source.size);
            // The source's own 'fmt ' chunk tells its samples' format, canonical or not.
            const WavHeader& header = source.header;
            if (header.has_format && header.format.rate > 0 && header.format.channels > 0) source.format = header.format;
        }
        named.push_back(std::move(source));
    }
    return named;
}

namespace {

// True when count bytes of a from a_at are those of b from b_at, read block by block.
bool same_bytes(const platform::File& a, std::uint64_t a_at, const platform::File& b, std::uint64_t b_at,
                std::uint64_t count) {
    unsigned char x[8192];
    unsigned char y[8192];
    for (std::uint64_t done = 0; done < count;) {
        const std::size_t n = count - done < sizeof x ? static_cast<std::size_t>(count - done) : sizeof x;
        if (platform::read_at(a, a_at + done, x, n) != static_cast<std::int64_t>(n) ||
            platform::read_at(b, b_at + done, y, n) != static_cast<std::int64_t>(n) || std::memcmp(x, y, n) != 0)
            return false;
        done += n;
    }
    return true;
}

// The ids of the chunks of header that lie, whole or in part, between from and to.
std::string chunks_between(const WavHeader& header, std::uint64_t from, std::uint64_t to) {
    std::string text;
    for (const Chunk& chunk : header.chunks) {
        const std::uint64_t header_size = header.container == WavHeader::wave64 ? 24 : 8;
        if (chunk.offset < to && chunk.offset + header_size + chunk.size > from)
            text += (text.empty() ? "" : ", ") + chunk_id(chunk.id);
    }
    return text.empty() ? text : " (" + text + ")";
}

// What the source (whose clip is the clip's bytes) puts into the clip that is not
// sound, into plan: each as a problem, and where the samples are.
void judge_by_source(const NamedSource& source, std::uint64_t length, ClipPlan& plan) {
    const WavHeader& header = source.header;
    const std::string name = printable(source.name);
    if (header.container == WavHeader::not_wav) {
        plan.not_wav = header.kind.empty() ? std::string("not a WAV file") : "not a WAV file but " + header.kind;
        plan.problems.push_back("its source " + name + " is " + plan.not_wav +
                                ": the clip holds its bytes from 44 on, not samples a device can play");
        return;
    }
    if (!header.has_format) {
        plan.problems.push_back(name + " has no 'fmt ' chunk it can read: the clip's format is not known");
    } else if (header.format.encoding == Format::other) {
        plan.problems.push_back("its samples are " + encoding_name(header.format.tag) + " (from " + name +
                                "), not PCM or float: a device that plays PCM plays them as noise");
    }
    if (header.container == WavHeader::rifx)
        plan.problems.push_back("its samples are big-endian (from " + name +
                                ", a RIFX file): a device that plays WAV samples takes them for noise");
    if (!header.has_data) {
        plan.problems.push_back(name + " has no 'data' chunk: the clip holds no known samples");
        plan.samples_to = 0;
        return;
    }
    const std::uint64_t start = header.data_offset;
    const std::uint64_t end = header.data_offset + header.data_bytes;
    const std::uint32_t frame = header.has_format && plan.format ? plan.format->frame_bytes() : 0;
    if (start > wav_header_bytes) {
        plan.samples_from = start - wav_header_bytes < length ? start - wav_header_bytes : length;
        plan.problems.push_back("it starts with " + bytes(start - wav_header_bytes) + " of " + name +
                                "'s header, not samples" + chunks_between(header, wav_header_bytes, start));
    } else if (start < wav_header_bytes) {
        const std::uint64_t missing = wav_header_bytes - start;
        plan.samples_from = frame > 0 ? (frame - missing % frame) % frame : 0;
        plan.problems.push_back("it lacks the first " + bytes(missing) + " of " + name + "'s samples (its header is " +
                                bytes(start) + ", not 44)");
    }
    if (frame > 0 && (start > wav_header_bytes ? start - wav_header_bytes : wav_header_bytes - start) % frame != 0)
        plan.problems.push_back("its samples are shifted by a header that is not 44 bytes: a device reads every "
                                "sample from the wrong bytes");
    if (end < source.size) {
        plan.samples_to = end > wav_header_bytes ? end - wav_header_bytes : 0;
        plan.problems.push_back("it ends with " + bytes(source.size - end) + " of " + name + " that are not samples" +
                                chunks_between(header, end, source.size));
    }
}

}  // namespace

std::vector<ClipPlan> clip_plans(const Request& request, const platform::File& bundle, const std::uint16_t* lengths,
                                 std::size_t clips) {
    std::vector<ClipPlan> plans(clips);
    const std::vector<NamedSource> named = named_sources();
    std::uint64_t offset = header_bytes(clips);
    for (std::size_t i = 0; i < clips; ++i) {
        ClipPlan& plan = plans[i];
        const NamedSource* source = i < named.size() ? &named[i] : nullptr;
        if (i < 2 && request.clip_format[i]) {
            plan.format = request.clip_format[i];
            plan.origin = "--format " + std::to_string(i + 1) + ":";
        } else if (source != nullptr && source->format) {
            plan.format = source->format;
            plan.origin = "from " + printable(source->name);
        } else if (request.format) {
            plan.format = request.format;
            plan.origin = "--format";
        }
        // The source is judged only when it packs to this very clip.
        if (source != nullptr && source->opened && clip_length(source->size) == lengths[i]) {
            std::int64_t size = -1;
            const platform::File file = platform::open_source(source->name, size);
            if (file && same_bytes(file, wav_header_bytes, bundle, offset, lengths[i]))
                judge_by_source(*source, lengths[i], plan);
        }
        offset += lengths[i];
    }
    return plans;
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
