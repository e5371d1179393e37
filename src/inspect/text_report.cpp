/*
 * Turns findings already gathered into lines of text, reading no file itself. The bundle path
 * prints a line for each clip, followed by that clip's problems, then the problems of the bundle
 * as a whole and its totals. The source path goes through source_lines, which describes the header
 * and, when it is not canonical, has why_not_canonical collect the reasons. A problem carries the
 * number of its clip or source, counted from 1, or 0 for the whole, and put_problems selects by
 * it. The status returned comes from the findings, so the order of printing does not affect it.
 */
#include "inspect/text_report.h"

#include <cstdio>
#include <vector>

#include "pack/bundle.h"
#include "inspect/bundle_input.h"
#include "inspect/crc32.h"
#include "inspect/levels.h"
#include "inspect/sources.h"
#include "inspect/wav_header.h"

namespace clipbundle::inspect {
namespace {

// Each problem of findings for which take(problem) is true, on the error stream.
template <typename Take>
void put_problems(const Findings& findings, Report& report, Take take) {
    // Keeps the order of the list within one call. Callers go over the same list in several
    // passes, so a problem that none of their tests accepts is not shown.
    for (const Problem& p : findings.problems)
        if (take(p)) report.problem(p.about, p.words);
}

// The line that introduces clip i.
std::string clip_line(std::size_t i, const ClipFinding& clip) {
    std::string text = "clip " + std::to_string(i + 1) + ": offset " + std::to_string(clip.offset) + ", " + bytes(clip.length);
    if (clip.format) {
        text += ", " + clip.format->describe() + " (" + clip.origin + ")";
        // Timed from the sample range, not from clip.length, since a clip may hold bytes that are
        // not samples: a range from 36 to 1036 counts 1000 bytes, however long the clip.
        if (clip.format->extractable()) text += ", " + duration(clip.samples_to - clip.samples_from, *clip.format);
    } else if (!clip.not_wav.empty()) {
        text += ", " + clip.not_wav;
    } else {
        text += ", format unknown (give --format RATE,BITS,CHANNELS)";
    }
    return text;
}

// The container's name, as the report gives it.
std::string container_name(WavHeader::Container container) {
    // Plain RIFF falls to the default. So would not_wav, but source_lines returns for it before a
    // name is asked for.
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
        text += chunk_text(chunk.id) + " at " + std::to_string(chunk.offset) + " (" + bytes(chunk.size) + ")";
    }
    if (header.more_chunks > 0) text += ", and " + std::to_string(header.more_chunks) + " more";
    return text.empty() ? std::string("none") : text;
}

// The ids of the chunks other than 'fmt ' and 'data' that come before the data.
std::string chunks_before_data(const WavHeader& header) {
    std::string text;
    for (const Chunk& chunk : header.chunks) {
        // Stopping here relies on the chunks being in file order. With 'fmt ' at 12, LIST at 36,
        // 'data' at 70 and data_offset 78, only LIST is named, and a chunk at 1078 ends the loop.
        if (chunk.offset >= header.data_offset) break;
        if (chunk.id == "fmt " || chunk.id == "data") continue;
        text += (text.empty() ? "" : ", ") + chunk_text(chunk.id);
    }
    return text;
}

// What keeps header from being the canonical one, for a file of file_size bytes.
std::string why_not_canonical(const WavHeader& header, std::uint64_t file_size) {
    std::vector<std::string> reasons;
    if (header.container != WavHeader::riff) reasons.push_back("the container is " + container_name(header.container));
    // At most one reason is given about the format, so the order of the tests matters. A short
    // chunk of 14 bytes also differs from 16, and so does an extensible one of 40; the plain size
    // test must stay last or it would hide both.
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
    // RIFF chunks are padded to an even length, so one of 7 bytes should be followed by one pad
    // byte. Each chunk without it is a reason of its own.
    for (const std::string& id : header.missing_pads)
        reasons.push_back("no pad byte after the odd-sized " + chunk_text(id) + " (the next chunk is one byte early)");
    // data_offset marks a place only when there is a 'data' chunk, so without one nothing is
    // compared with it.
    const std::string before = header.has_data ? chunks_before_data(header) : std::string();
    if (!before.empty()) reasons.push_back(before + " before the data");
    if (!header.has_data) {
        reasons.emplace_back("no 'data' chunk");
    } else {
        if (header.data_size_unknown) reasons.emplace_back("a 'data' size left unknown");
        if (header.data_size_wrapped) reasons.emplace_back("a 'data' size that wrapped at 4 GiB");
        if (header.data_size_stale) reasons.emplace_back("a stale 'data' size");
        // Said only when none of the three flags already explains the stated size, so one size
        // does not give two reasons. With data from byte 44 of a file of 1044, a stated 2000 is
        // more than the 1000 left.
        if (!header.data_size_unknown && !header.data_size_wrapped && !header.data_size_stale &&
            header.data_stated > file_size - header.data_offset)
            reasons.emplace_back("a 'data' size past the file's end");
        // Uses data_bytes, the size taken for the samples, not the stated one: 44 + 1000 ends at
        // 1044, so a file of 1050 has 6 bytes after the data.
        const std::uint64_t data_end = header.data_offset + header.data_bytes;
        if (data_end < file_size) reasons.push_back(bytes(file_size - data_end) + " after the data");
    }
    // The last resort when no test above applied. It also guarantees that reasons.front() below
    // has an element to return.
    if (reasons.empty()) return "the samples do not start at byte 44";
    std::string text = reasons.front();
    for (std::size_t i = 1; i < reasons.size(); ++i) text += ", " + reasons[i];
    return text;
}

// Notes on sizes that a program writing to a pipe, or past 4 GiB, left behind.
void size_notes(const WavHeader& header, std::uint64_t file_size, const Report& report) {
    // One note at most on the overall size: unknown comes before stale, and stale before a plain
    // mismatch. The mismatch is left out when the 'data' size wrapped, as the next note tells of
    // that.
    if (header.riff_size_unknown || header.data_size_unknown)
        report.line("  note: its sizes say 0xFFFFFFFF or 0: a program streaming to a pipe wrote it; the samples "
                    "are taken to run to the end");
    else if (header.riff_size_stale)
        report.line("  note: the " + std::string(header.container == WavHeader::riff ? "RIFF" : "RIFX") + " header says " +
                    bytes(header.riff_size) + ", the file holds " + bytes(file_size) + ": a stale size, left by a program "
                    "writing to a pipe" + (header.data_size_stale ? "; the samples are taken to run to the end" : ""));
    else if (header.riff_size != file_size && !header.data_size_wrapped)
        report.line("  note: the " + std::string(header.container == WavHeader::riff ? "RIFF" : "container's") +
                    " header says " + bytes(header.riff_size) + ", the file holds " + bytes(file_size));
    // A 32-bit size field keeps only the remainder past 4 GiB: 4294968296 bytes of samples would
    // be stated as 1000.
    if (header.data_size_wrapped)
        report.line("  note: its 'data' size is " + std::to_string(header.data_stated) +
                    ": the true size wrapped at 4 GiB; the samples are taken to run to the end");
    if (header.has_data && !header.data_size_unknown && !header.data_size_wrapped && !header.data_size_stale &&
        header.data_stated > file_size - header.data_offset)
        report.line("  note: its 'data' size says " + bytes(header.data_stated) + ", past the file's end: a program "
                    "streaming to a pipe wrote it, or the file was cut short");
    if (header.second_format) report.line("  note: a second 'fmt ' chunk; the first one counts");
}


// The lines that tell what clipbundle would make of an open source.
void source_lines(const SourceFinding& source, const Report& report) {
    const WavHeader& header = source.header;
    report.line("  " + bytes(source.size) + ", a clip of " + bytes(source.clip_length));
    // Returns before the lines on format, chunks and sizes, which describe a WAV header.
    if (header.container == WavHeader::not_wav) {
        report.line("  not a WAV file" + (header.kind.empty() ? std::string() : ": " + header.kind) +
                    "; its first 44 bytes are dropped, the rest is packed as it is");
        return;
    }
    if (header.container != WavHeader::riff) report.line("  file: " + container_name(header.container));
    if (header.has_format) report.line("  format: " + header.format.describe());
    report.line("  chunks: " + chunk_list(header));
    size_notes(header, source.size, report);
    // why_not_canonical must not be reached for a canonical header: it would find no reason and
    // fall back on its last one.
    if (header.canonical) {
        report.line("  header: canonical, 44 bytes" +
                    (header.format.usable() ? ", " + duration(header.data_bytes, header.format) : std::string()));
        return;
    }
    report.line("  header: not canonical: " + why_not_canonical(header, source.size));
    if (header.has_data)
        report.line("  samples: " + bytes(header.data_bytes) + " from byte " + std::to_string(header.data_offset));
}

}  // namespace

int show_bundle(const Findings& f, Report& report) {
    const BundleFinding& b = f.bundle;
    if (b.count) {
        // When size_is_least is set, b.size is only a lower bound, so the limit is printed in its
        // place.
        const std::string size = b.size_is_least ? "more than " + bytes(largest_bundle) : bytes(b.size);
        report.line(b.name + ": " + size + ", count byte " + std::to_string(*b.count));
    }
    for (std::size_t i = 0; i < b.clips.size(); ++i) {
        const ClipFinding& clip = b.clips[i];
        report.line(clip_line(i, clip));
        if (!clip.peaks.empty()) report.line("  levels |" + level_drawing(clip.peaks, report.utf8) + "|");
        if (clip.crc) report.line("  CRC-32 " + crc_text(*clip.crc));
        if (!clip.written_to.empty()) report.line("  written to " + clip.written_to);
        const unsigned n = static_cast<unsigned>(i + 1);
        // Clips are numbered from 1 in the problems, so the loop index is raised by one; 0 is kept
        // for those of the whole bundle.
        put_problems(f, report, [n](const Problem& p) { return p.clip == n; });
        // Stops only after the clip's own line and problems are out, so a clip of 1000 bytes with
        // 600 held is still reported.
        if (clip.held < clip.length) break;  // nothing past a clip cut short is read
    }
    // The budget problem is held back for the last pass, where it stands in the same place as the
    // line that says the bundle fits.
    put_problems(f, report, [](const Problem& p) { return p.clip == 0 && p.code != Code::over_budget; });
    // What was read before the error stays printed; the CRC-32 and budget lines below are not
    // reached.
    if (!f.error.empty()) {
        report.error(f.error);
        return f.status();
    }
    // Only a bundle whose clips were all read is told whole.
    bool whole = !b.clips.empty();
    for (const ClipFinding& clip : b.clips) whole = whole && clip.held == clip.length;
    if (b.crc && whole) report.line(b.name + ": CRC-32 " + crc_text(*b.crc) + " of all its bytes");
    // The comparison comes first so that the subtraction cannot go below zero: 900 bytes against a
    // budget of 1000 leave 100.
    if (b.crc && whole && b.budget && b.size <= *b.budget)
        report.line(b.name + ": fits the budget of " + bytes(*b.budget) + ", " + bytes(*b.budget - b.size) + " left");
    put_problems(f, report, [](const Problem& p) { return p.code == Code::over_budget; });
    return f.status();
}

int show_sources(const Findings& f, Report& report) {
    put_problems(f, report, [](const Problem& p) { return p.clip == 0; });
    for (std::size_t i = 0; i < f.sources.size(); ++i) {
        const SourceFinding& source = f.sources[i];
        report.line(source.key + ": " + source.name);
        const unsigned place = static_cast<unsigned>(i + 1);
        // A source that was not opened has no size or header to describe, so it gets its name and
        // its problems alone.
        if (source.opened) source_lines(source, report);
        put_problems(f, report, [place](const Problem& p) { return p.clip == place; });
    }
    return f.status();
}

int show_verify(const Findings& f, Report& report) {
    put_problems(f, report, [](const Problem&) { return true; });
    if (!f.error.empty()) {
        report.error(f.error);
        return f.status();
    }
    // Where the bundle differs, the problems printed above have told it, and no result line
    // follows.
    if (!f.verify || !f.verify->up_to_date) return f.status();
    const VerifyFinding& v = *f.verify;
    std::string line = f.bundle.name + ": up to date: what clipbundle would make now from setup.ini and its sources";
    if (v.tail > 0) {
        line += "; " + bytes(v.tail) + (v.tail == 1 ? " follows" : " follow") + " it, which a device's reader leaves alone";
        // A single fill value is named when the findings give one: a tail of 3 with 0xFF adds
        // "(all 0xFF: erased flash)", a tail of 1 with 0x00 adds "(0x00)".
        if (v.tail_fill) {
            // The text takes four characters and the closing null, so 8 is enough; %02X keeps two
            // digits, as in 0x0A.
            char fill[8];
            (void)std::snprintf(fill, sizeof fill, "0x%02X", static_cast<unsigned>(*v.tail_fill));
            line += std::string(" (") + (v.tail == 1 ? "" : "all ") + fill +
                    (*v.tail_fill == 0xFF ? ": erased flash)" : ")");
        }
    }
    report.line(line);
    return f.status();
}

}  // namespace clipbundle::inspect
