#include "settings/profile_file.h"

#include <optional>

#include "settings/profile.h"

namespace clipbundle::profile {
namespace {

// How often a file that keeps changing under the writer is read and planned again.
constexpr int attempts = 4;

// True when reader finds a value for key of section that is not empty: one that
// a user saved, which a key added because it was missing must never replace.
bool holds_a_value(Reader& reader, const std::string& section, const std::string& key) {
    const std::optional<std::string> held = reader.value(section, key);
    return held && !held->empty();
}

}  // namespace

bool write_file_value(const std::string& path, platform::Opened& loaded, std::string& text, Reader& reader,
                      const std::string& section, const std::string& key, const std::string& value) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (loaded == platform::Opened::failed) return false;  // never written over what could not be read
        // Read again after a change: the key was to be added because it was
        // missing or empty, and it is no longer so when the change gave it a value.
        if (attempt > 0 && holds_a_value(reader, section, key)) return true;
        const std::optional<Change> change = reader.plan(section, key, value);
        if (!change) return false;
        const Edit& edit = change->bytes;
        if (edit.erase == 0 && edit.insert.empty() && loaded == platform::Opened::ok) return true;
        platform::Replacement replacement;
        if (!replacement.begin(path, {})) return false;
        const std::string_view old(text);
        const bool written = replacement.write(old.substr(0, edit.at)) && replacement.write(edit.insert) &&
                             replacement.write(old.substr(edit.at + edit.erase));
        if (!written) return false;
        const platform::Expected expected{loaded == platform::Opened::missing, text};
        switch (replacement.commit(&expected)) {
            case platform::Replacement::Result::done:
                reader.apply(text, *change);
                loaded = platform::Opened::ok;
                return true;
            case platform::Replacement::Result::failed:
                return false;
            case platform::Replacement::Result::changed:
                replacement.abort();
                text.clear();
                loaded = platform::read_whole(path, text);
                reader = Reader(text);
                break;
        }
    }
    return false;
}

}  // namespace clipbundle::profile
