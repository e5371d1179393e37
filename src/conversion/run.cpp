#include "conversion/run.h"

#include <memory>
#include <string>
#include <vector>

#include "conversion/bundle.h"
#include "conversion/names.h"
#include "platform/platform.h"
#include "settings/ini_file.h"

namespace clipbundle {
namespace {

using names::bundle_file;
using names::first_key;
using names::second_key;
using names::section;

constexpr char done_message[] = "Done. Written to file %s.\n\r";
constexpr char settings_message[] = "Error: Please check content in setup.ini file\n\r";
constexpr char open_message[] = "Error when opening file %s.\n\r";
constexpr char too_large_message[] = "Error: file %s is too large (more than 65535 data bytes).\n\r";
constexpr char read_message[] = "Error when reading file %s.\n\r";
constexpr char write_message[] = "Error when writing file %s.\n\r";

// Closes streams whose close cannot fail in a way that matters: sources opened for
// reading, and a bundle stream nothing was written through or that was given up.
// A bundle written in place is closed and checked by write_whole.
struct CloseFile {
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// A source named in the settings, the stream opened on it and its size then.
struct Source {
    std::string name;
    File stream;
    std::int64_t size = -1;
};

// The source named name, its stream null when it cannot be opened.
Source open_source(const std::string& name) {
    Source source{name, nullptr, -1};
    source.stream.reset(platform::open_regular_file(name, source.size));
    return source;
}

// Prints format with argument in place of its %s, each LF going out as CR LF as
// on a text console, and returns status.
int report(std::FILE* out, int status, const char* format, const std::string& argument = "") {
    std::string text(format);
    const std::size_t slot = text.find("%s");
    if (slot != std::string::npos) text.replace(slot, 2, argument);
    std::string line;
    for (const char c : text) line += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The status tells the outcome even when the console cannot take the line, and
    // there is no other channel to report that on.
    (void)std::fwrite(line.data(), 1, line.size(), out);
    (void)std::fflush(out);
    return status;
}

// The value of key; a key that reads empty is written back empty so the user finds
// it to fill in. A failed write-back is not reported: the run can go on without it.
std::string read_or_add(IniFile& settings, const char* key) {
    std::string value = settings.read_string(section, key, "");
    if (value.empty()) settings.write_string(section, key, "");
    return value;
}

// The clip of each source; the index of the first source whose clip is too long
// (or whose size could not be told) in failed.
std::vector<Clip> measure(const std::vector<Source>& sources, std::size_t& failed) {
    std::vector<Clip> clips;
    for (const Source& source : sources) {
        const std::uint64_t length =
            source.size < 0 ? max_clip_bytes + 1 : clip_length(static_cast<std::uint64_t>(source.size));
        if (length > max_clip_bytes) {
            failed = clips.size();
            return clips;
        }
        clips.push_back({source.stream.get(), static_cast<std::uint16_t>(length)});
    }
    failed = sources.size();
    return clips;
}

// Empties the bundle after a failure, so no partial or stale bundle is left.
void discard_bundle(File& bundle, const std::string& path) {
    if (!bundle) bundle.reset(platform::open_for_writing(path));
    if (bundle) (void)platform::empty_file(bundle.get());
    bundle.reset();
}

// Writes the bundle to a temporary beside wav.bin and puts it in wav.bin's place
// in one step, so a kill or a second run never leaves a part of one. Where that
// cannot be done (a folder the user may not write, a device as wav.bin), the
// bundle is written in place through the stream opened on wav.bin; that stream is
// closed on success and left open on failure, for discard_bundle.
BundleResult write_whole(File& bundle, const std::string& path, const std::vector<Clip>& clips) {
    platform::Staged staged = platform::stage_beside(path, bundle.get());
    if (staged.stream != nullptr) {
        const BundleResult result = write_bundle(staged.stream, clips);
        if (result.kind != BundleResult::written) {
            platform::discard(staged);
            return result;
        }
        // Nothing was written through this stream, so its close loses nothing;
        // closed, it does not stand in the way of the rename on Windows.
        bundle.reset();
        if (platform::put_in_place(staged, path)) return result;
        bundle.reset(platform::open_for_writing(path));
        if (!bundle) return {BundleResult::write_failed, 0};
    }
    if (!platform::empty_file(bundle.get())) return {BundleResult::write_failed, 0};
    const BundleResult result = write_bundle(bundle.get(), clips);
    if (result.kind != BundleResult::written) return result;
    if (std::fclose(bundle.release()) != 0) return {BundleResult::write_failed, 0};
    return result;
}

// Writes the bundle and closes it; the status and message of the outcome.
int write_and_close(std::FILE* out, File& bundle, const std::string& path,
                    const std::vector<Source>& sources) {
    std::size_t too_large = 0;
    const std::vector<Clip> clips = measure(sources, too_large);
    if (too_large < sources.size()) {
        discard_bundle(bundle, path);
        return report(out, source_too_large, too_large_message, sources[too_large].name);
    }
    const BundleResult result = write_whole(bundle, path, clips);
    if (result.kind == BundleResult::written) return done;
    discard_bundle(bundle, path);
    if (result.kind == BundleResult::read_failed)
        return report(out, source_not_read, read_message, sources[result.clip].name);
    return report(out, bundle_not_written, write_message, bundle_file);
}

}  // namespace

int run(std::FILE* out) {
    IniFile settings(platform::local_path(names::settings_file));
    const std::string first = settings.read_string(section, first_key, "");
    if (first.empty()) {
        settings.write_string(section, first_key, "");
        read_or_add(settings, second_key);
        return report(out, settings_incomplete, settings_message);
    }

    const std::string bundle_path = platform::local_path(bundle_file);
    File bundle(platform::open_for_writing(bundle_path));
    if (!bundle) return report(out, bundle_not_opened, open_message, bundle_file);

    // wav.bin is emptied on every failure from here on, so no stale bundle stays.
    std::vector<Source> sources;
    sources.push_back(open_source(first));
    if (!sources.back().stream) {
        discard_bundle(bundle, bundle_path);
        return report(out, first_not_opened, open_message, first);
    }

    const std::string second = read_or_add(settings, second_key);
    if (!second.empty()) {
        sources.push_back(open_source(second));
        if (!sources.back().stream) {
            discard_bundle(bundle, bundle_path);
            return report(out, second_not_opened, open_message, second);
        }
    }

    const int status = write_and_close(out, bundle, bundle_path, sources);
    if (status != done) return status;
    sources.clear();
    settings.release();
    return report(out, done, done_message, bundle_file);
}

}  // namespace clipbundle
