#include "pack/run.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "pack/bundle.h"
#include "pack/names.h"
#include "pack/plan.h"
#include "settings/ini_file.h"

namespace clipbundle {
namespace {

using names::bundle_file;
using names::first_key;
using names::second_key;
using names::section;

// A source named in the settings, the file opened on it and its size then.
struct Source {
    std::string name;
    platform::File file;
    std::int64_t size = -1;
};

// A message as the console shows it: each LF as CR LF, as on a text console,
// laid out once when the program is built; the argument goes where its %s was.
struct Message {
    char bytes[120] = {};
    std::size_t size = 0;
    std::size_t argument_at = static_cast<std::size_t>(-1);
};

constexpr Message console_message(const char* format) {
    Message message;
    for (const char* c = format; *c != '\0'; ++c) {
        if (c[0] == '%' && c[1] == 's') {
            message.argument_at = message.size;
            ++c;
            continue;
        }
        if (*c == '\n') message.bytes[message.size++] = '\r';
        message.bytes[message.size++] = *c;
    }
    if (message.argument_at > message.size) message.argument_at = message.size;  // one without a %s
    return message;
}

constexpr Message done_message = console_message("Done. Written to file %s.\n\r");
constexpr Message settings_message = console_message("Error: Please check content in setup.ini file\n\r");
constexpr Message open_message = console_message("Error when opening file %s.\n\r");
constexpr Message too_large_message = console_message("Error: file %s is too large (more than 65535 data bytes).\n\r");
constexpr Message read_message = console_message("Error when reading file %s.\n\r");
constexpr Message write_message = console_message("Error when writing file %s.\n\r");

// Prints message with argument in it, in one write, and returns status.
int report(platform::Output out, int status, const Message& message, const std::string& argument = "") {
    const std::string_view bytes(message.bytes, message.size);
    char line[256];
    const std::size_t size = message.size + argument.size();
    std::string long_line(size > sizeof line ? size : 0, '\0');  // a long file name
    char* into = long_line.empty() ? line : long_line.data();
    char* at = std::copy_n(bytes.data(), message.argument_at, into);
    at = std::copy(argument.begin(), argument.end(), at);
    at = std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(message.argument_at), bytes.end(), at);
    // The status tells the outcome even when the console cannot take the line, and
    // there is no other channel to report that on.
    (void)platform::write_all(out, std::string_view(into, static_cast<std::size_t>(at - into)));
    return status;
}

// The value of key; a key that reads empty is written back empty so the user finds
// it to fill in. A failed write-back is not reported: the run can go on without it.
std::string read_or_add(IniFile& settings, const char* key) {
    std::string value = settings.read_string(section, key, "");
    if (value.empty()) (void)settings.write_string(section, key, "");
    return value;
}

// Writes the template for a setup.ini without file1: file1 empty, and file2 empty
// where it reads empty too, in one write, so a kill leaves both keys or neither.
void add_template(IniFile& settings) {
    (void)settings.write_strings(section, {{first_key, "", false}, {second_key, "", true}});
}

// The sources named in the settings, in order.
struct Sources {
    std::array<Source, max_clips> source;
    std::size_t count = 0;

    // Opens the source named name next; false when it cannot be opened.
    bool open(const std::string& name) {
        Source& next = source[count++];
        next.name = name;
        next.file = platform::open_source(name, next.size);
        return static_cast<bool>(next.file);
    }
};

// The clip of each source; the index of the first source whose clip is too long,
// or the count of sources when none is.
std::size_t measure(const Sources& sources, std::array<Clip, max_clips>& clips) {
    std::array<std::uint64_t, max_clips> sizes{};
    for (std::size_t i = 0; i < sources.count; ++i) sizes[i] = static_cast<std::uint64_t>(sources.source[i].size);
    const BundlePlan plan = plan_bundle(sizes.data(), sources.count);
    for (std::size_t i = 0; i < plan.too_large; ++i) clips[i] = {&sources.source[i].file, plan.lengths[i]};
    return plan.too_large;
}

// Writes the bundle and puts it in wav.bin's place; the status and message of the
// outcome. On every failure wav.bin is left empty, never partial or stale.
int write_and_commit(platform::Output out, platform::Replacement& bundle, const Sources& sources) {
    std::array<Clip, max_clips> clips{};
    const std::size_t too_large = measure(sources, clips);
    if (too_large < sources.count) {
        bundle.abort(true);
        return report(out, source_too_large, too_large_message, sources.source[too_large].name);
    }
    const BundleResult result = write_bundle(bundle, clips.data(), sources.count);
    if (result.kind == BundleResult::written && bundle.commit() == platform::Replacement::Result::done) return done;
    bundle.abort(true);
    if (result.kind == BundleResult::read_failed)
        return report(out, source_not_read, read_message, sources.source[result.clip].name);
    return report(out, bundle_not_written, write_message, bundle_file);
}

// wav.bin is written beside itself and renamed into place (in place where a
// rename would not keep it the same file); a FIFO or a device takes the bundle
// straight through. In place, its count byte goes in last.
constexpr platform::ReplaceOptions bundle_options{true, true, true, true};

// The run's steps, bundle begun on wav.bin once file1 is known (begun then true).
int run_steps(platform::Output out, Files files, platform::Replacement& bundle, bool& begun) {
    IniFile settings(platform::local_path(names::settings_file));
    if (files == Files::leave_to_exit) settings.leave_to_exit();
    // One read of setup.ini gives both names; a file that is there but cannot be
    // read reads as no file1 and is never written over.
    const bool readable = settings.load();
    const std::string first = readable ? settings.read_string(section, first_key, "") : std::string();
    if (first.empty()) {
        if (readable) add_template(settings);
        return report(out, settings_incomplete, settings_message);
    }

    if (!bundle.begin(platform::local_path(bundle_file), bundle_options))
        return report(out, bundle_not_opened, open_message, bundle_file);
    begun = true;

    // wav.bin is emptied on every failure from here on, so no stale bundle stays.
    Sources sources;
    if (!sources.open(first)) {
        bundle.abort(true);
        return report(out, first_not_opened, open_message, first);
    }

    const std::string second = read_or_add(settings, second_key);
    if (!second.empty() && !sources.open(second)) {
        bundle.abort(true);
        return report(out, second_not_opened, open_message, second);
    }

    const int status = write_and_commit(out, bundle, sources);
    if (status != done) return status;
    settings.release();
    if (files == Files::leave_to_exit) {
        bundle.release();
        for (Source& source : sources.source) (void)source.file.release();
    }
    return report(out, done, done_message, bundle_file);
}

}  // namespace

int run(platform::Output out, Files files) {
    platform::Replacement bundle;
    bool begun = false;
    try {
        return run_steps(out, files, bundle, begun);
    } catch (const std::bad_alloc&) {
        // Out of memory (a tight ulimit -v, a huge setup.ini): the run's own line and
        // status, as for a file that cannot be read or written, not an exception.
        if (!begun) return report(out, settings_incomplete, settings_message);
        bundle.abort(true);
        return report(out, bundle_not_written, write_message, bundle_file);
    }
}

}  // namespace clipbundle
