/*
 * Builds in memory the bundle that setup.ini and its sources call for, then compares the file on
 * disk with it byte by byte, writing to neither. make_bundle yields either the bytes with the end
 * of each clip, or a status and a reason, and verify_bundle tests that status before it opens the
 * bundle. At the first difference, place_of turns the offset into words by means of the clip ends.
 */
#include "inspect/verify.h"

#include <optional>
#include <vector>

#include "conversion/bundle.h"
#include "inspect/bundle_report.h"
#include "conversion/names.h"
#include "inspect/inspect.h"
#include "platform/platform.h"
#include "settings/ini_file.h"

namespace clipbundle::inspect {
namespace {

// The bundle clipbundle would make now, or why it would stop (its status and
// the reason) in reason.
struct Made {
    std::string bundle;
    std::vector<std::uint64_t> clip_ends;  // where each clip's data end in it
    // 0 when bundle and clip_ends are filled in; with another value both are empty, so it must be
    // tested first.
    int status = 0;
    std::string reason;
};

// What clipbundle would make of setup.ini and its sources, read as it reads them.
Made make_bundle() {
    Made made;
    IniFile settings(platform::local_path(names::settings_file));
    // A settings file that does not load counts as one without file1. The second key is read only
    // after the first is found, so file2 alone also gives status 1.
    const std::string first = settings.load() ? settings.read_string(names::section, names::first_key, "") : "";
    if (first.empty()) return {"", {}, 1, "setup.ini names no file1"};
    std::vector<std::string> names{first};
    const std::string second = settings.read_string(names::section, names::second_key, "");
    if (!second.empty()) names.push_back(second);
    std::vector<std::string> clips;
    // Each source is opened, measured and read before the next is touched, so the first one that
    // fails decides the status: 3 or 4 for opening file1 or file2.
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::int64_t size = 0;
        std::string reason;
        const platform::File source = platform::open_source(names[i], size, nullptr, &reason);
        if (!source) return {"", {}, 3 + static_cast<int>(i), printable(names[i]) + " cannot be opened: " + reason};
        const std::uint64_t length = clip_length(static_cast<std::uint64_t>(size));
        if (length > max_clip_bytes) return {"", {}, 5, printable(names[i]) + " is too large"};
        std::string clip(static_cast<std::size_t>(length), '\0');
        std::size_t got = 0;
        // A read may return less than asked, so got moves on until the clip is full. A result of 0
        // means the file ended before the length it gave, and has no system reason to add.
        while (got < clip.size()) {
            const std::int64_t n = platform::read_at(source, wav_header_bytes + got, &clip[got], clip.size() - got);
            if (n <= 0)
                return {"", {}, 6, printable(names[i]) + " cannot be read to its length" +
                                       (n < 0 ? ": " + platform::failure_reason() : std::string())};
            got += static_cast<std::size_t>(n);
        }
        clips.push_back(std::move(clip));
    }
    made.bundle += static_cast<char>(clips.size());
    // All lengths come before the first clip's data, each as two bytes, high byte first: 1000 is
    // 0x03 0xE8.
    for (const std::string& clip : clips) {
        made.bundle += static_cast<char>((clip.size() >> 8) & 0xFF);
        made.bundle += static_cast<char>(clip.size() & 0xFF);
    }
    for (const std::string& clip : clips) {
        made.bundle += clip;
        made.clip_ends.push_back(made.bundle.size());
    }
    return made;
}

// Where offset falls in made: the header, a clip, or past its end.
std::string place_of(const Made& made, std::uint64_t offset) {
    // Clip ends count from the start of the bundle and are exclusive. Clips of 10 and 20 bytes
    // after a header of 5 end at 15 and 35: offset 15 is in clip 2, and 35 is past its end.
    if (offset < header_bytes(made.clip_ends.size())) return "in the header";
    for (std::size_t i = 0; i < made.clip_ends.size(); ++i)
        if (offset < made.clip_ends[i]) return "in clip " + std::to_string(i + 1);
    return "past its end";
}

}  // namespace

int verify_bundle(const Request& request, Report& report) {
    const Made made = make_bundle();
    if (made.status != 0) {
        report.problem(names::settings_file, "clipbundle would stop with status " + std::to_string(made.status) + ": " +
                                                 made.reason);
        return problem;
    }
    const std::string name = printable(request.bundle);
    std::int64_t size = -1;
    platform::Opened opened = platform::Opened::ok;
    std::string reason;
    const platform::File bundle = open_bundle(request, size, &opened, &reason);
    // Tested before the handle, so that a bundle not made yet is a problem, while one that fails
    // to open is an error with status usage.
    if (opened == platform::Opened::missing) {
        report.problem(name, "not there: clipbundle has not made it yet");
        return problem;
    }
    if (!bundle) {
        report.error(name + ": " + reason);
        return usage;
    }
    // Read block by block up to the first byte that differs: never more than
    // one byte past what clipbundle would make, however large the file.
    std::uint64_t at = 0;
    bool ended = false;
    for (;;) {
        char block[8192];
        // at never passes made.bundle.size(), so left is at least 1. That extra byte shows whether
        // the file goes on: for 100 bytes made, a file of 101 stops with at 100 and ended false.
        const std::uint64_t left = made.bundle.size() + 1 - at;
        const std::size_t want = left < sizeof block ? static_cast<std::size_t>(left) : sizeof block;
        const std::int64_t n = platform::read_at(bundle, at, block, want);
        if (n < 0) {
            report.error(name + ": " + platform::failure_reason());
            return usage;
        }
        std::size_t same = 0;
        while (same < static_cast<std::size_t>(n) && at + same < made.bundle.size() &&
               block[same] == made.bundle[static_cast<std::size_t>(at + same)])
            ++same;
        at += same;
        if (n == 0) ended = true;
        // A short read that matches goes round again; only a mismatch or a read of 0 bytes ends
        // the loop.
        if (same < static_cast<std::size_t>(n) || n == 0) break;
    }
    if (ended && at == made.bundle.size()) {
        report.line(name + ": up to date: what clipbundle would make now from setup.ini and its sources");
        return sound;
    }
    report.problem(name, "differs from what clipbundle would make now, from byte " + std::to_string(at) + " (" +
                             place_of(made, at) + ")" +
                             (ended ? ": it ends there" : at == made.bundle.size() ? ": it goes on" : ""));
    return problem;
}

}  // namespace clipbundle::inspect
