#include "settings/profile_file.h"

#include <new>
#include <optional>
#include <utility>

#include "settings/profile.h"

namespace clipbundle::profile {
namespace {

// The file text was read from, while it is open, and whether what a done
// replacement leaves open goes to the process's end.
struct Files {
    platform::File read;
    bool to_exit = false;
};

// How often a file that keeps changing under the writer is read and planned again.
constexpr int attempts = 4;

// True when reader finds a value for key of section that is not empty: one that
// a user saved, which a key added because it was missing must never replace.
bool holds_a_value(Reader& reader, const std::string& section, const std::string& key) {
    const std::optional<std::string> held = reader.value(section, key);
    return held && !held->empty();
}

// Puts contents (pieces in a row) in path's place, if path still holds text (or
// is missing, as loaded tells; files.read, when open, is the file it was read
// from). The check reads the file into text: changed, it holds what was read of
// the file, and is read again. Done, with files.to_exit, what is open goes to the
// process's end.
platform::Replacement::Result replace(const std::string& path, platform::Opened loaded, platform::Text& text,
                                      Files& files, std::initializer_list<std::string_view> contents) {
    platform::Replacement replacement;
    if (!replacement.begin(path, {}, std::move(files.read))) return platform::Replacement::Result::failed;
    if (!replacement.write(contents)) return platform::Replacement::Result::failed;
    const platform::Expected expected{loaded == platform::Opened::missing, text.data(), text.size()};
    const platform::Replacement::Result result = replacement.commit(&expected);
    if (result == platform::Replacement::Result::done && files.to_exit) replacement.release();
    return result;
}

// One attempt at setting the keys not yet set (all of them on the first): the
// file replaced once, with every key's edit made in it.
platform::Replacement::Result set_keys(const std::string& path, platform::Opened& loaded, platform::Text& text, Reader& reader,
                                       const std::string& section, const std::vector<Value>& values, bool again,
                                       Files& files) {
    using Result = platform::Replacement::Result;
    std::vector<const Value*> wanted;
    for (const Value& value : values)
        if (!(again || value.only_if_empty) || !holds_a_value(reader, section, value.key)) wanted.push_back(&value);
    if (wanted.empty()) return Result::done;
    if (wanted.size() == 1) {
        // One key, the usual write-back: the file written from the text as read, around the edit.
        const std::optional<Change> change = reader.plan(section, wanted[0]->key, wanted[0]->value);
        if (!change) return Result::failed;
        const Edit& edit = change->bytes;
        if (edit.erase == 0 && edit.insert.empty() && loaded == platform::Opened::ok) return Result::done;
        const std::string_view old = text;
        const Result result = replace(path, loaded, text, files,
                                      {old.substr(0, edit.at), edit.insert, old.substr(edit.at + edit.erase)});
        if (result == Result::done) reader.apply(text, *change);
        return result;
    }
    // Several (the template): each planned on the text as the ones before left it.
    platform::Text next = text;
    Reader planner(next);
    bool changes = loaded != platform::Opened::ok;
    for (const Value* value : wanted) {
        const std::optional<Change> change = planner.plan(section, value->key, value->value);
        if (!change) return Result::failed;
        changes = changes || change->bytes.erase != 0 || !change->bytes.insert.empty();
        planner.apply(next, *change);
    }
    if (!changes) return Result::done;
    const Result result = replace(path, loaded, text, files, {next});
    if (result == Result::done) {
        text = std::move(next);
        reader = Reader(text);
    }
    return result;
}

}  // namespace

bool write_file_values(const std::string& path, platform::Opened& loaded, platform::Text& text, Reader& reader,
                       const std::string& section, const std::vector<Value>& values, platform::File file,
                       bool to_exit) {
    Files files{std::move(file), to_exit};
    try {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (loaded == platform::Opened::failed) return false;  // never written over what could not be read
            // Read again after a change: a key was to be added because it was
            // missing or empty, and it is no longer so when the change gave it a value.
            switch (set_keys(path, loaded, text, reader, section, values, attempt > 0, files)) {
                case platform::Replacement::Result::done:
                    loaded = platform::Opened::ok;
                    return true;
                case platform::Replacement::Result::failed:
                    return false;
                case platform::Replacement::Result::changed:
                    text.clear();
                    loaded = platform::read_whole(path, text, &files.read);
                    reader = Reader(text);
                    break;
            }
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for the write-back, which is optional: the file as it was.
    }
    return false;
}

bool write_file_value(const std::string& path, platform::Opened& loaded, platform::Text& text, Reader& reader,
                      const std::string& section, const std::string& key, const std::string& value) {
    return write_file_values(path, loaded, text, reader, section, {{key, value}});
}

}  // namespace clipbundle::profile
