#include "inspect/analysis.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <clipbundle/bundle.h>

#include "pack/bundle.h"
#include "pack/names.h"
#include "pack/plan.h"
#include "pack/run.h"
#include "inspect/bundle_input.h"
#include "inspect/crc32.h"
#include "inspect/levels.h"
#include "inspect/sound_checks.h"
#include "inspect/sources.h"
#include "inspect/wav_writer.h"
#include "platform/platform.h"
#include "settings/ini_file.h"

namespace clipbundle::inspect {
namespace {

// What a clip's bytes stream through: its sample bytes (from plan) into the
// decoder and on to the check and the meter; all of them into the file.
struct ClipSinks {
    const ClipPlan& plan;
    std::optional<SampleDecoder> decoder;
    std::optional<SoundCheck> check;
    std::optional<LevelMeter> meter;
    ClipFile* file = nullptr;

    // Takes the count bytes of the clip at block.
    void take(const unsigned char* block, std::size_t count) {
        if (file != nullptr) file->write(block, count);
        if (!decoder) return;
        const std::uint64_t from = std::min<std::uint64_t>(plan.samples_from, count);
        const std::uint64_t to = std::min<std::uint64_t>(plan.samples_to, count);
        if (from >= to) return;
        decoder->feed(block + from, static_cast<std::size_t>(to - from), [this](const double* values, std::size_t frames) {
            check->take(values, frames);
            if (meter) meter->take(values, frames);
        });
    }
};

// The bytes of a clip's sample format that levels and checks are made of.
std::uint64_t sample_bytes(const ClipPlan& plan, std::uint64_t length) {
    const std::uint64_t to = std::min<std::uint64_t>(plan.samples_to, length);
    return to > plan.samples_from ? to - plan.samples_from : 0;
}

// Where clip i goes when the clips are extracted.
std::string clip_path(const Request& request, std::size_t i) {
    return (std::filesystem::path(request.directory) / ("clip" + std::to_string(i + 1) + ".wav")).string();
}

// Why clip i cannot be extracted as plan gives it; empty when it can.
std::string not_extractable(std::size_t i, const ClipPlan& plan) {
    const std::string n = std::to_string(i + 1);
    if (plan.format && !plan.format->extractable())
        return "clip " + n + ": its samples are " + encoding_name(plan.format->tag) + " (" + plan.origin +
               "), which --extract does not write: give --format " + n + ":RATE,BITS,CHANNELS to write its bytes as PCM";
    if (!plan.format)
        return "clip " + n + ": its format is not known: give --format RATE,BITS,CHANNELS or --format " + n +
               ":RATE,BITS,CHANNELS (setup.ini names no source whose 'fmt ' chunk tells it)";
    return "";
}

// The analysis of one bundle, step by step, into findings.
class BundleAnalysis {
public:
    BundleAnalysis(const Request& request, Depth depth, Findings& findings)
        : request_(request), depth_(depth), f_(findings), name_(findings.bundle.name) {}

    void run(Bytes* bytes_out) {
        BundleBytes bundle;
        if (!read_bundle(request_, bundle)) {
            f_.error = name_ + ": " + bundle.reason;
            return;
        }
        if (read_header(bundle)) read_clips(bundle);
        // Of all its bytes, when it was read whole, sound or not.
        if (!f_.bundle.crc && f_.bundle.size == bundle.bytes.size() && f_.error.empty())
            f_.bundle.crc = crc32(0, bundle.bytes.data(), bundle.bytes.size());
        if (bytes_out != nullptr) *bytes_out = std::move(bundle.bytes);
        if (request_.mode == Request::html && f_.error.empty()) f_.page_read = read_file_at(request_.page, bundle.file);
    }

private:
    // A problem with the bundle, about clip (0 for the bundle as a whole).
    void problem(Code code, const std::string& words, unsigned clip = 0, std::optional<std::uint64_t> frame = {}) {
        f_.problems.push_back({code, name_, clip, frame, {}, words});
    }

    // The count byte and the length fields; false, the problem found, when the
    // bundle is not read past them.
    bool read_header(const BundleBytes& bundle) {
        BundleFinding& b = f_.bundle;
        const Bytes& bytes = bundle.bytes;
        b.size = static_cast<std::uint64_t>(bundle.size);
        b.size_is_least = request_.standard_input && b.size > largest_bundle;
        b.budget = request_.budget;
        const int parsed = clipbundle_parse(bytes.data(), bytes.size(), &view_);
        if (parsed == CLIPBUNDLE_EMPTY) {
            problem(Code::empty, "empty: a bundle starts with its count byte");
            return false;
        }
        b.count = bytes[0];
        if (b.size > largest_bundle) {
            problem(Code::oversized, "larger than any bundle: " + size_text() + ", where two clips of 65535 bytes make " +
                                         std::to_string(largest_bundle));
            return false;
        }
        const unsigned count = *b.count;
        if (parsed == CLIPBUNDLE_INTERRUPTED || parsed == CLIPBUNDLE_BAD_COUNT) {
            // clipbundle writes the count byte last when it writes a bundle in place.
            problem(count == 0 ? Code::interrupted : Code::bad_count,
                    count == 0 ? std::string("the count byte is 0: a write of it in place was interrupted (run clipbundle again)")
                               : "the count byte is " + std::to_string(count) + "; a bundle holds 1 or 2 clips");
            return false;
        }
        if (bytes.size() < header_bytes(count)) {
            problem(Code::truncated,
                    "the header is cut short: " + bytes_text(bytes.size()) + " of " + std::to_string(header_bytes(count)));
            return false;
        }
        b.sound = parsed == CLIPBUNDLE_OK;
        b.bundle_bytes = view_.size;
        return true;
    }

    // Which file of this run's, as a refusal to write over it names it, is at path;
    // empty when none is. setup.ini and its sources are read for it when the bundle
    // was not read as far as its clips: a page never goes over them either.
    std::string read_file_at(const std::string& path, const platform::File& bundle) {
        if (path == standard_output_name) return "";
        if (platform::same_file(bundle, path)) return "the bundle being read";
        const NamedSources& named = named_ ? *named_ : named_.emplace(read_named_sources());
        if (named.settings && platform::same_file(named.settings, path)) return names::settings_file;
        for (const OpenSource& source : named.sources)
            if (source.file && platform::same_file(source.file, path)) return source.finding.name + ", which setup.ini names";
        return "";
    }

    // The bundle's size as the report gives it: of standard input, at least.
    std::string size_text() const {
        return f_.bundle.size_is_least ? "more than " + bytes_text(largest_bundle) : bytes_text(f_.bundle.size);
    }
    // report.h's bytes(), which the locals named bytes hide.
    static std::string bytes_text(std::uint64_t count) { return bytes(count); }

    // Sets up what --extract needs before a clip is written; false, the error set,
    // when it cannot be.
    bool prepare_extract(const std::vector<ClipPlan>& plans, const BundleBytes& bundle) {
        for (std::size_t i = 0; i < plans.size(); ++i)
            if (!not_extractable(i, plans[i]).empty()) {
                f_.error = not_extractable(i, plans[i]);
                return false;
            }
        std::string reason;
        if (!make_missing_folder(request_.directory, reason)) {
            f_.error = reason;
            return false;
        }
        for (std::size_t i = 0; i < plans.size(); ++i)
            if (platform::same_file(bundle.file, clip_path(request_, i))) {
                f_.error = printable(clip_path(request_, i)) + ": is the bundle being read; it is not written over";
                return false;
            }
        return true;
    }

    // Each clip: its finding, its sound, its file; then what the bundle holds past
    // them. False when an error stopped it.
    bool read_clips(const BundleBytes& bundle) {
        const Bytes& bytes = bundle.bytes;
        const std::size_t count = *f_.bundle.count;
        std::uint16_t lengths[max_clips] = {};
        // As the device's reader finds the clips; of a bundle it takes for none
        // (cut short), as its length fields say, to tell how short.
        for (std::size_t i = 0; i < count; ++i)
            lengths[i] = f_.bundle.sound ? static_cast<std::uint16_t>(view_.clip[i].size)
                                         : length_in_field(bytes[1 + 2 * i], bytes[2 + 2 * i]);
        const NamedSources& named = named_.emplace(read_named_sources());
        f_.settings_found = named.found;
        for (const OpenSource& source : named.sources) f_.sources.push_back(source.finding);
        const std::vector<ClipPlan> plans = clip_plans(request_, named, bytes, lengths, count);
        if (request_.mode == Request::extract && !prepare_extract(plans, bundle)) return false;
        std::uint32_t crc = crc32(0, bytes.data(), header_bytes(count));
        std::uint64_t offset = header_bytes(count);
        bool whole = true;
        for (std::size_t i = 0; i < count; ++i) {
            ClipFinding clip;
            clip.offset = f_.bundle.sound ? static_cast<std::uint64_t>(view_.clip[i].data - bytes.data()) : offset;
            clip.length = lengths[i];
            clip.held = bytes.size() > offset ? std::min<std::uint64_t>(lengths[i], bytes.size() - offset) : 0;
            const ClipPlan& plan = plans[i];
            clip.format = plan.format;
            clip.origin = plan.origin;
            clip.not_wav = plan.not_wav;
            if (plan.source != nullptr) clip.source = plan.source->finding.name;
            clip.judged_by_source = plan.judged;
            clip.source_head = plan.source_head;
            clip.samples_from = std::min<std::uint64_t>(plan.samples_from, lengths[i]);
            clip.samples_to = std::min<std::uint64_t>(plan.samples_to, lengths[i]);
            const unsigned char* data = bytes.data() + std::min<std::uint64_t>(offset, bytes.size());
            const std::uint32_t clip_crc = crc32(0, data, static_cast<std::size_t>(clip.held));
            if (clip.held == clip.length) clip.crc = clip_crc;
            crc = crc32_combine(crc, clip_crc, clip.held);
            offset += lengths[i];
            if (whole && !take_clip(i, plan, data, clip)) return false;
            f_.bundle.clips.push_back(std::move(clip));
            if (whole && clip_cut_short(i)) whole = false;
        }
        if (!whole) return true;
        const std::uint64_t end = std::min<std::uint64_t>(offset, bytes.size());
        f_.bundle.extra = bytes.size() - end;
        crc = crc32(crc, bytes.data() + end, static_cast<std::size_t>(f_.bundle.extra));
        f_.bundle.crc = crc;
        if (count == 2 && plans[0].format && plans[1].format)
            for (const Fault& fault : pair_faults(*plans[0].format, *plans[1].format)) problem(fault.code, fault.words);
        if (f_.bundle.extra > 0) problem(Code::trailing_bytes, bytes_text(f_.bundle.extra) + " past the last clip");
        if (request_.budget && f_.bundle.size > *request_.budget)
            problem(Code::over_budget, "does not fit the budget of " + bytes_text(*request_.budget) + ": " +
                                           bytes_text(f_.bundle.size - *request_.budget) + " over");
        return true;
    }

    // Whether clip i was found cut short (its problem is the last one).
    bool clip_cut_short(std::size_t i) const {
        const ClipFinding& clip = f_.bundle.clips[i];
        return clip.held < clip.length;
    }

    // Clip i's sound and file, into clip; false when an error stopped it.
    bool take_clip(std::size_t i, const ClipPlan& plan, const unsigned char* data, ClipFinding& clip) {
        const std::optional<Format>& format = plan.format;
        const std::uint64_t samples = sample_bytes(plan, clip.length);
        ClipSinks sinks{plan, std::nullopt, std::nullopt, std::nullopt, nullptr};
        if (depth_ != Depth::structure && format && format->usable()) {
            sinks.decoder.emplace(*format);
            sinks.check.emplace(*format, samples);
            sinks.meter.emplace(*format, samples);
        }
        std::optional<ClipFile> file;
        if (request_.mode == Request::extract) {
            file.emplace(clip_path(request_, i), format->as_container(), clip.length);
            if (!file->ready()) {
                f_.error = printable(file->path()) + ": cannot be written: " + platform::failure_reason();
                return false;
            }
            sinks.file = &*file;
        }
        sinks.take(data, static_cast<std::size_t>(clip.held));
        if (sinks.meter && samples > 0) clip.peaks = sinks.meter->peaks();
        const unsigned n = static_cast<unsigned>(i + 1);
        const std::string prefix = "clip " + std::to_string(n) + ": ";
        if (clip.held < clip.length) {
            if (file) file->discard();
            problem(Code::truncated, "clip " + std::to_string(n) + " is cut short: " + bytes_text(clip.held) + " of " +
                                         std::to_string(clip.length) + " (" + bytes_text(clip.length - clip.held) +
                                         " missing)",
                    n);
            return true;
        }
        if (file) {
            if (!file->finish()) {
                const std::string why = platform::failure_reason();
                file->discard();
                f_.error = printable(file->path()) + ": cannot be written: " + why + "; no part of it is left";
                return false;
            }
            clip.written_to = printable(file->path());
        }
        for (const Fault& fault : plan.problems) problem(fault.code, prefix + fault.words, n, fault.frame);
        if (sinks.check)
            for (const Fault& fault : sinks.check->faults()) problem(fault.code, prefix + fault.words, n, fault.frame);
        if (format && clip.length > 0)
            if (const std::optional<Fault> fault = channels_fault(*format)) problem(fault->code, prefix + fault->words, n);
        return true;
    }

    const Request& request_;
    Depth depth_;
    Findings& f_;
    const std::string& name_;
    clipbundle_view view_{};
    std::optional<NamedSources> named_;  // setup.ini and its sources, once read
};

}  // namespace

Findings analyse_bundle(const Request& request, Depth depth, Bytes* bytes) {
    Findings findings;
    findings.bundle.name = printable(request.bundle);
    BundleAnalysis(request, depth, findings).run(bytes);
    return findings;
}

Findings analyse_sources() {
    Findings findings;
    const NamedSources named = read_named_sources();
    findings.settings_found = named.found;
    if (named.sources.empty()) findings.problems.push_back(settings_problem(named));
    check_sources(named, findings.problems);
    for (const OpenSource& source : named.sources) findings.sources.push_back(source.finding);
    return findings;
}

}  // namespace clipbundle::inspect

namespace clipbundle::inspect {
namespace {

// The bundle clipbundle would make now, or why it would stop (its status and the
// reason) in reason.
struct Made {
    std::string bundle;
    std::vector<std::uint64_t> clip_ends;  // where each clip's data end in it
    int status = 0;
    std::string reason;
};

// What clipbundle would make of setup.ini and its sources, read as it reads them.
Made make_bundle() {
    const NamedSources named = read_named_sources();
    if (named.sources.empty()) {
        if (!named.found) return {"", {}, settings_incomplete, "there is no setup.ini here"};
        std::string why = settings_problem(named).words;  // its status is said before it here
        const std::size_t status = why.find(" (");
        why.erase(status, why.find(')', status) + 1 - status);
        return {"", {}, settings_incomplete, names::settings_file + (" " + why)};
    }
    std::uint64_t sizes[max_clips] = {};
    for (std::size_t i = 0; i < named.sources.size(); ++i) {
        const SourceFinding& source = named.sources[i].finding;
        if (!source.opened)
            return {"", {}, i == 0 ? first_not_opened : second_not_opened, source.name + " cannot be opened: " + source.reason};
        sizes[i] = source.size;
    }
    const BundlePlan plan = plan_bundle(sizes, named.sources.size());
    if (plan.too_large < plan.count)
        return {"", {}, source_too_large, named.sources[plan.too_large].finding.name + " is too large"};
    Made made;
    made.bundle.resize(static_cast<std::size_t>(plan.size()));
    made.bundle[0] = static_cast<char>(plan.count);
    std::size_t at = header_bytes(plan.count);
    for (std::size_t i = 0; i < plan.count; ++i) {
        made.bundle[1 + 2 * i] = static_cast<char>((plan.lengths[i] >> 8) & 0xFF);
        made.bundle[2 + 2 * i] = static_cast<char>(plan.lengths[i] & 0xFF);
    }
    for (std::size_t i = 0; i < plan.count; ++i) {
        for (std::size_t got = 0; got < plan.lengths[i];) {
            const std::int64_t n = platform::read_at(named.sources[i].file, wav_header_bytes + got, &made.bundle[at + got],
                                                     plan.lengths[i] - got);
            if (n <= 0)
                return {"", {}, source_not_read, named.sources[i].finding.name + " cannot be read to its length" +
                                                     (n < 0 ? ": " + platform::failure_reason() : std::string())};
            got += static_cast<std::size_t>(n);
        }
        at += plan.lengths[i];
        made.clip_ends.push_back(at);
    }
    return made;
}

// Where offset, inside made, falls: the header or a clip.
std::string place_of(const Made& made, std::uint64_t offset) {
    std::size_t clip = 0;
    while (clip < made.clip_ends.size() && offset >= made.clip_ends[clip]) ++clip;
    return offset < header_bytes(made.clip_ends.size()) ? std::string("in the header") : "in clip " + std::to_string(clip + 1);
}

// How many bytes of file from 0 on are made's, read block by block up to the first
// that differs; ended set when the file ends there. -1 when a read fails.
std::int64_t same_bytes(const platform::File& file, const std::string& made, bool& ended) {
    std::uint64_t at = 0;
    ended = false;
    char block[8192];
    while (at < made.size()) {
        const std::size_t want = std::min<std::uint64_t>(made.size() - at, sizeof block);
        const std::int64_t n = platform::read_at(file, at, block, want);
        if (n < 0) return -1;
        if (n == 0) {
            ended = true;
            break;
        }
        const auto got = static_cast<std::size_t>(n);
        const auto first = std::mismatch(block, block + got, made.data() + at).first;
        at += static_cast<std::uint64_t>(first - block);
        if (first != block + got) break;
    }
    return static_cast<std::int64_t>(at);
}

// The one value all bytes of file from offset to size hold; none when they differ
// or a read fails.
std::optional<unsigned char> fill_of(const platform::File& file, std::uint64_t offset, std::uint64_t size) {
    std::vector<unsigned char> buffer(65536);
    unsigned char* block = buffer.data();
    std::optional<unsigned char> fill;
    for (std::uint64_t at = offset; at < size;) {
        const std::int64_t n = platform::read_at(file, at, block, std::min<std::uint64_t>(size - at, buffer.size()));
        if (n <= 0) return std::nullopt;
        if (!fill) fill = block[0];
        for (std::int64_t i = 0; i < n; ++i)
            if (block[i] != *fill) return std::nullopt;
        at += static_cast<std::uint64_t>(n);
    }
    return fill;
}

}  // namespace

Findings analyse_verify(const Request& request) {
    Findings findings;
    const std::string name = printable(request.bundle);
    findings.bundle.name = name;
    const Made made = make_bundle();
    if (made.status != 0) {
        findings.problems.push_back({Code::would_fail, names::settings_file, 0, {}, {},
                                     "clipbundle would stop with status " + std::to_string(made.status) + ": " + made.reason});
        return findings;
    }
    std::int64_t size = -1;
    platform::Opened opened = platform::Opened::ok;
    std::string reason;
    const platform::File bundle = open_bundle(request, size, &opened, &reason);
    if (opened == platform::Opened::missing) {
        findings.problems.push_back({Code::missing, name, 0, {}, {}, "not there: clipbundle has not made it yet"});
        return findings;
    }
    if (!bundle) {
        findings.error = name + ": " + reason;
        return findings;
    }
    findings.bundle.size = static_cast<std::uint64_t>(size);
    VerifyFinding& verify = findings.verify.emplace();
    verify.made_bytes = made.bundle.size();
    bool ended = false;
    const std::int64_t same = same_bytes(bundle, made.bundle, ended);
    if (same < 0) {
        findings.error = name + ": " + platform::failure_reason();
        return findings;
    }
    const auto at = static_cast<std::uint64_t>(same);
    if (at == made.bundle.size()) {
        // The device's reader takes the bundle and leaves what follows it alone.
        verify.up_to_date = true;
        verify.tail = findings.bundle.size > at ? findings.bundle.size - at : 0;
        if (verify.tail > 0) verify.tail_fill = fill_of(bundle, at, findings.bundle.size);
        return findings;
    }
    findings.problems.push_back({Code::differs, name, 0, {}, at,
                                 "differs from what clipbundle would make now, from byte " + std::to_string(at) + " (" +
                                     place_of(made, at) + ")" + (ended ? ": it ends there" : "")});
    return findings;
}

}  // namespace clipbundle::inspect
