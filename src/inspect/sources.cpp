/*
 * Reads the settings file and the sources it names, and tells what in them would make a clip sound
 * wrong. read_named_sources comes first and gathers names, open files, headers and formats; the
 * other functions work from that result. check_sources foretells what packing each source would
 * give, while clip_plans starts from an existing bundle and ties a clip to its source only when
 * their bytes agree, after which judge_by_source finds where its samples lie. Both rest on one
 * rule: a clip is its source from byte 44 on, wherever the header really ends.
 */
#include "inspect/sources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pack/bundle.h"
#include "pack/names.h"
#include "pack/plan.h"
#include "pack/run.h"
#include "inspect/report.h"
#include "settings/ini_file.h"

namespace clipbundle::inspect {

namespace {

// The number of edits (a letter added, dropped or changed, case aside) from a to b.
std::size_t edits(const std::string& a, const std::string& b) {
    // Folds ASCII letters only, whatever the locale; other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // One row of the edit table is enough: after round i, row[j] is the number of edits from the
    // first i letters of a to the first j of b. From "wavfile" to "wavfiles" the last cell is 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten: the next column needs the old value as its diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// A section of text one edit away from [wavfiles] when text has no [wavfiles];
// empty when there is none, or when text is UTF-16 (its names are not bytes).
std::string near_section(std::string_view text) {
    if (text.size() >= 2 && (static_cast<unsigned char>(text[0]) >= 0xFE || text[1] == '\0')) return "";
    std::string near;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::size_t start = text.find_first_not_of(" \t\r", at);
        // A blank line has its first other character at or after end, and one without "]" has
        // close at or after end, so neither reads into the next line.
        if (start < end && text[start] == '[') {
            const std::size_t close = text.find(']', start);
            if (close < end) {
                const std::string name(text.substr(start + 1, close - start - 1));
                const std::size_t distance = edits(name, names::section);
                // An exact match further down still counts, so the text is read to its end even
                // after a near name is found. Of several near names the first is kept.
                if (distance == 0) return "";
                if (distance == 1 && near.empty()) near = name;
            }
        }
        at = end + 1;
    }
    return near;
}

// What follows the samples of a source, as words: its pad byte, or bytes that
// are not samples from the chunks they come from.
std::string chunks_between(const WavHeader& header, std::uint64_t from, std::uint64_t to) {
    std::string text;
    for (const Chunk& chunk : header.chunks) {
        // A chunk's own header counts as part of it: 24 bytes in Wave64, 8 in the other
        // containers.
        const std::uint64_t header_size = header.container == WavHeader::wave64 ? 24 : 8;
        // Overlap of two half-open ranges: a chunk at 12 with 40 bytes of content ends at 60, so
        // it is named for the range 44 to 80, but one that ends exactly at 44 is not.
        if (chunk.offset < to && chunk.offset + header_size + chunk.size > from)
            text += (text.empty() ? "" : ", ") + chunk_text(chunk.id);
    }
    return text.empty() ? text : " (" + text + ")";
}

// The two programs that copy name's samples alone, behind the 44-byte header.
std::string clean_copy(const std::string& name) {
    return "clipbundle-inspect --canonical DIR, or clipbundle-convert " + name + " out.wav";
}

// The words for a source's pad byte at its clip's end, and how it plays: a click
// when the clip is 8-bit PCM and the byte far from its centre.
Fault pad_fault(const std::string& name, unsigned char pad, const std::optional<Format>& format) {
    char value[8];
    (void)std::snprintf(value, sizeof value, "0x%02X", static_cast<unsigned>(pad));
    const std::string start = "it ends with the pad byte after " + name + "'s odd-sized 'data' chunk (" + value +
                              "), which is no sample";
    // 8-bit PCM in WAV is unsigned with its centre at 128, so a pad byte of 0 is -100% of full
    // scale. With click_level at 0.1, bytes up to 115 and from 141 on are clicks.
    const double level = (pad - 128.0) / 128.0;
    if (format && format->encoding == Format::pcm && format->container_bits() == 8 && std::fabs(level) > click_level) {
        char percent[16];
        (void)std::snprintf(percent, sizeof percent, "%.0f%%", level * 100.0);
        return {Code::pad_click, std::nullopt,
                start + ": a device plays it at " + percent + " of full scale, a click at the clip's end (a copy "
                "without it: " + clean_copy(name) + ")"};
    }
    return {Code::bytes_after_samples, std::nullopt, start};
}

// What the source (whose clip is the clip's bytes) puts into the clip that is not
// sound, into plan: each as a problem, and where the samples are.
void judge_by_source(const OpenSource& source, std::uint64_t length, ClipPlan& plan) {
    const WavHeader& header = source.finding.header;
    const std::string& name = source.finding.name;
    // Without a WAV structure there are no offsets to judge, so this one problem is all that is
    // said.
    if (header.container == WavHeader::not_wav) {
        plan.not_wav = header.kind.empty() ? std::string("not a WAV file") : "not a WAV file but " + header.kind;
        plan.problems.push_back({Code::not_wav, std::nullopt, "its source " + name + " is " + plan.not_wav +
                                 ": the clip holds its bytes from 44 on, not samples a device can play"});
        return;
    }
    if (!header.has_format) {
        plan.problems.push_back(
            {Code::no_format, std::nullopt, name + " has no 'fmt ' chunk it can read: the clip's format is not known"});
    } else if (header.format.encoding == Format::other) {
        plan.problems.push_back({Code::not_pcm, std::nullopt, "its samples are " + encoding_name(header.format.tag) +
                                 " (from " + name + "), not PCM or float: a device that plays PCM plays them as noise"});
    }
    if (header.container == WavHeader::rifx)
        plan.problems.push_back({Code::big_endian, std::nullopt, "its samples are big-endian (from " + name +
                                 ", a RIFX file): a device that plays WAV samples takes them for noise"});
    if (!header.has_data) {
        plan.problems.push_back({Code::no_data, std::nullopt, name + " has no 'data' chunk: the clip holds no known samples"});
        // An empty range of samples: nothing in the clip is known to be sound. The offsets used
        // below mean nothing without a 'data' chunk.
        plan.samples_to = 0;
        return;
    }
    const std::uint64_t start = header.data_offset;
    const std::uint64_t end = header.data_offset + header.data_bytes;
    // 0 when the frame size is not known; the steps below that count in frames are then skipped.
    // The size comes from the plan's format, which may be one given by option and not the source's
    // own.
    const std::uint32_t frame = header.has_format && plan.format ? plan.format->frame_bytes() : 0;
    if (start > wav_header_bytes) {
        // Samples that start at byte 80 of the source start at byte 36 of the clip. The limit
        // keeps the range inside the clip when the header is longer than it.
        plan.samples_from = start - wav_header_bytes < length ? start - wav_header_bytes : length;
        plan.problems.push_back({Code::header_in_clip, std::nullopt,
                                 "it starts with " + bytes(start - wav_header_bytes) + " of " + name +
                                     "'s header, not samples" + chunks_between(header, wav_header_bytes, start) +
                                     "; a copy without them: " + clean_copy(name)});
    } else if (start < wav_header_bytes) {
        const std::uint64_t missing = wav_header_bytes - start;
        // The place of the first whole frame: with 2 bytes missing and frames of 4, the other 2
        // bytes of the cut frame are passed over and samples start at byte 2. When whole frames
        // are missing it is 0.
        plan.samples_from = frame > 0 ? (frame - missing % frame) % frame : 0;
        plan.problems.push_back({Code::samples_missing, std::nullopt,
                                 "it lacks the first " + bytes(missing) + " of " + name + "'s samples (its header is " +
                                     bytes(start) + ", not 44)"});
    }
    // Only the distance from 44 modulo the frame size matters: samples at 58 are 14 bytes off,
    // which shifts frames of 4 by 2, while samples at 80 are 36 bytes off and stay in step.
    if (frame > 0 && (start > wav_header_bytes ? start - wav_header_bytes : wav_header_bytes - start) % frame != 0)
        plan.problems.push_back({Code::shifted_samples, std::nullopt,
                                 "its samples are shifted by a header that is not 44 bytes: a device reads every "
                                 "sample from the wrong bytes"});
    if (end < source.finding.size) {
        // Kept from wrapping below 0 when the samples end within the first 44 bytes of the source.
        plan.samples_to = end > wav_header_bytes ? end - wav_header_bytes : 0;
        // Only a pad byte that is the source's very last byte is reported as such. With chunks
        // after it, it is counted among all the bytes that follow the samples.
        if (header.data_pad && end + 1 == source.finding.size) {
            Fault pad = pad_fault(name, *header.data_pad, plan.format);
            // Where a device plays it: as the frame after the last sample.
            if (frame > 0) pad.frame = header.data_bytes / frame;
            plan.problems.push_back(std::move(pad));
        }
        else
            plan.problems.push_back({Code::bytes_after_samples, std::nullopt,
                                     "it ends with " + bytes(source.finding.size - end) + " of " + name + " that " +
                                         (source.finding.size - end == 1 ? "is not a sample" : "are not samples") +
                                         chunks_between(header, end, source.finding.size)});
    }
}

// True when the count bytes of source from 44 on are those at bytes.
bool same_bytes(const platform::File& source, const unsigned char* bytes, std::uint64_t count) {
    // Compared in blocks, so memory stays the same however long the clip is.
    unsigned char block[8192];
    for (std::uint64_t done = 0; done < count;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, sizeof block));
        // A failed or short read counts as a difference, and is tested first so that memcmp never
        // sees a block that was not filled. The caller must have count bytes at bytes.
        if (platform::read_at(source, wav_header_bytes + done, block, n) != static_cast<std::int64_t>(n) ||
            std::memcmp(block, bytes + done, n) != 0)
            return false;
        done += n;
    }
    return true;
}

// The first 44 bytes of source, whose clip of length bytes is the rest of it;
// empty when it is shorter or they cannot be read.
std::string head_of(const OpenSource& source, std::uint64_t length) {
    std::string head(wav_header_bytes, '\0');
    // The size is checked again here, so the head is given only when it and the clip together make
    // up the whole source.
    if (source.finding.size != wav_header_bytes + length ||
        platform::read_at(source.file, 0, head.data(), head.size()) != static_cast<std::int64_t>(head.size()))
        return "";
    return head;
}

// What is wrong with the 'fmt ' chunk of header for samples of its encoding;
// empty when nothing is.
std::string format_fault(const WavHeader& header) {
    const Format& f = header.format;
    // The first fault found is the one returned. Channels and rate come first, since the checks
    // after them calculate with both.
    if (f.channels == 0) return "its 'fmt ' chunk gives 0 channels: no valid format";
    if (f.rate == 0) return "its 'fmt ' chunk gives a rate of 0 Hz: no valid format";
    if (f.encoding == Format::other) return "";  // compressed: frames of their own
    // Comparing the block size with a frame size derived from it would prove nothing.
    if (header.format_short) return "";            // its bits come from the block size
    const std::uint32_t frame = f.frame_bytes();
    if (header.block_align != frame)
        return "its 'fmt ' chunk gives a block of " + bytes(header.block_align) + ", where " +
               std::to_string(f.channels) + " channel(s) of " + std::to_string(f.bits) + " bits take " + bytes(frame);
    // For 16-bit stereo at 44100 Hz a frame is 4 bytes, so the chunk must give 176400 bytes a
    // second.
    if (header.byte_rate != f.rate * frame)
        return "its 'fmt ' chunk gives " + std::to_string(header.byte_rate) + " bytes a second, where " +
               std::to_string(f.rate) + " Hz of " + bytes(frame) + " frames take " + std::to_string(f.rate * frame);
    return "";
}

// What clipbundle would make of one source, as problems about it.
void check_source(const OpenSource& source, unsigned place, std::vector<Problem>& problems) {
    const SourceFinding& found = source.finding;
    // Binds the source's name and place, so each check below gives only a code and its words.
    const auto add = [&](Code code, const std::string& words) { problems.push_back({code, found.name, place, {}, {}, words}); };
    if (!found.opened) {
        // The place, counted from 1, picks the status, as clipbundle has one for each of its two
        // sources.
        const int status = place == 1 ? first_not_opened : second_not_opened;
        add(Code::cannot_open, "cannot be opened: " + found.reason + " (clipbundle stops with status " +
                                   std::to_string(status) + ")");
        return;
    }
    // No return here: a source that is too large may have other faults, and they are listed as
    // well.
    if (found.clip_length > max_clip_bytes)
        add(Code::too_large, "its clip is longer than 65535 bytes (clipbundle stops with status " +
                                 std::to_string(source_too_large) + "); clipbundle-convert --fit " + found.name +
                                 " out.wav lowers its rate to fit, --cut keeps its beginning");
    const WavHeader& header = found.header;
    if (header.container == WavHeader::not_wav) {
        add(Code::not_wav, header.kind.empty() ? std::string("not a WAV file") : "not a WAV file but " + header.kind);
        return;
    }
    const std::string fault = header.has_format ? format_fault(header) : std::string();
    // A bad 'fmt ' chunk does not stop the checks either, as what follows depends on where the
    // samples lie and not on their format.
    if (!fault.empty()) add(Code::bad_format, fault);
    if (header.has_format && header.format.encoding == Format::other)
        add(Code::not_pcm, "its clip holds " + encoding_name(header.format.tag) + " bytes, not PCM or float samples");
    if (header.container == WavHeader::rifx)
        add(Code::big_endian, "its samples are big-endian (RIFX): a device that plays WAV samples takes them for noise");
    if (!header.has_data) {
        add(Code::no_data, "no 'data' chunk: the clip holds no known samples");
        return;
    }
    // The same comparisons as in judge_by_source, but worded for a clip not yet made and without
    // ranges, since no plan is filled here.
    const std::uint64_t data_end = header.data_offset + header.data_bytes;
    if (header.data_offset > wav_header_bytes)
        add(Code::header_in_clip, "its clip would start with " + not_samples(header.data_offset - wav_header_bytes) +
                                      "; a copy without them: " + clean_copy(found.name));
    if (header.data_offset < wav_header_bytes)
        add(Code::samples_missing,
            "its clip would miss the first " + bytes(wav_header_bytes - header.data_offset) + " of the samples");
    if (data_end < found.size) {
        if (header.data_pad && data_end + 1 == found.size) {
            // Only the source's own 'fmt ' chunk is used; format options play no part in this
            // check. Without one, pad_fault cannot call the byte a click.
            const std::optional<Format> format = header.has_format ? std::optional<Format>(header.format) : std::nullopt;
            const Fault pad = pad_fault(found.name, *header.data_pad, format);
            add(pad.code, "its clip would end with the pad byte after its odd-sized 'data' chunk" +
                              pad.words.substr(pad.words.find(" ("), std::string::npos));
        } else {
            add(Code::bytes_after_samples, "its clip would end with " + not_samples(found.size - data_end));
        }
    }
}

}  // namespace

std::string not_samples(std::uint64_t count) {
    // The verb has to agree too, so 1 has a wording of its own instead of going through bytes.
    return count == 1 ? std::string("1 byte that is not a sample") : bytes(count) + " that are not samples";
}

NamedSources read_named_sources() {
    NamedSources named;
    IniFile settings(platform::local_path(names::settings_file));
    named.readable = settings.load();
    named.found = !settings.missing();
    for (const std::string& name : named_in(settings)) {
        OpenSource source;
        source.raw_name = name;
        // Each name is added to the list below even when its file cannot be opened, so an empty
        // list here means this is the first one.
        source.finding.key = named.sources.empty() ? names::first_key : names::second_key;
        // Two forms of the name are kept: the raw one opens the file, the printable one goes into
        // messages.
        source.finding.name = printable(name);
        std::int64_t size = -1;
        source.file = platform::open_source(name, size, nullptr, &source.finding.reason);
        if (source.file) {
            SourceFinding& found = source.finding;
            // Size and header are filled in only for an opened source; size starts at -1 and would
            // become a huge number if it were converted without this test.
            found.opened = true;
            found.size = static_cast<std::uint64_t>(size);
            found.clip_length = clip_length(found.size);
            found.header = read_wav_header(source.file, found.size);
            // The source's own 'fmt ' chunk tells its samples' format, canonical or not.
            const WavHeader& header = found.header;
            // A rate or channel count of 0 is not passed on as a format, because later sums divide
            // by the frame size and the rate. The header keeps what was read, so format_fault can
            // still report it.
            if (header.has_format && header.format.rate > 0 && header.format.channels > 0) source.format = header.format;
        }
        named.sources.push_back(std::move(source));
    }
    // A misspelt section matters only when the settings could be read and named nothing.
    if (named.sources.empty() && named.readable) named.near_section = near_section(settings.text());
    named.settings = settings.take_file();
    return named;
}

Problem settings_problem(const NamedSources& named) {
    const std::string status = std::to_string(settings_incomplete);
    // Separates a missing settings file from one that names no first source; both carry the same
    // status. It is meant for when there is no source to check.
    if (!named.found)
        return {Code::no_settings, names::settings_file, 0, {}, {},
                "not here: clipbundle writes one with an empty file1 and file2 to fill in, and stops with status " +
                    status};
    std::string words = "names no file1 (clipbundle stops with status " + status + ")";
    // The section comes straight from the file's bytes, so it goes through printable like a file
    // name does.
    if (!named.near_section.empty())
        words += ": its section [" + printable(named.near_section) + "] is one letter away from [" + names::section + "]";
    return {Code::no_file1, names::settings_file, 0, {}, {}, words};
}

void check_sources(const NamedSources& named, std::vector<Problem>& problems) {
    // Places count from 1, as check_source chooses its status by them.
    for (std::size_t i = 0; i < named.sources.size(); ++i)
        check_source(named.sources[i], static_cast<unsigned>(i + 1), problems);
}

std::vector<ClipPlan> clip_plans(const Request& request, const NamedSources& named,
                                 const Bytes& bundle, const std::uint16_t* lengths,
                                 std::size_t clips) {
    // The plans point into named.sources, so named must outlive them and its list must not change.
    // lengths must hold an entry for each clip.
    std::vector<ClipPlan> plans(clips);
    std::uint64_t offset = header_bytes(clips);
    for (std::size_t i = 0; i < clips; ++i) {
        ClipPlan& plan = plans[i];
        const OpenSource* source = i < named.sources.size() ? &named.sources[i] : nullptr;
        plan.source = source;
        // The most specific format wins: one given for this clip, then the source's own, then the
        // general --format. origin records which it was. The test of i keeps the index within the
        // two formats for single clips.
        if (i < 2 && request.clip_format[i]) {
            plan.format = request.clip_format[i];
            plan.origin = "--format " + std::to_string(i + 1) + ":";
        } else if (source != nullptr && source->format) {
            plan.format = source->format;
            plan.origin = "from " + source->finding.name;
        } else if (request.format) {
            plan.format = request.format;
            plan.origin = "--format";
        }
        // The source is judged only when it packs to this very clip.
        const std::uint64_t held = bundle.size() > offset ? std::min<std::uint64_t>(lengths[i], bundle.size() - offset) : 0;
        if (source != nullptr && source->finding.opened && source->finding.clip_length == lengths[i] &&
            held == lengths[i]) {
            // Equal lengths are not enough, as a source may have been edited since it was packed.
            // Only equal bytes let the source's header speak for the clip.
            if (same_bytes(source->file, bundle.data() + offset, lengths[i])) {
                plan.judged = true;
                plan.source_head = head_of(*source, lengths[i]);
                judge_by_source(*source, lengths[i], plan);
            }
        }
        // Moves on by the stated length even when the clip is cut short or not judged, so each
        // later clip is looked for where the lengths place it.
        offset += lengths[i];
    }
    return plans;
}

}  // namespace clipbundle::inspect
