#include "settings/profile_file.h"

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "settings/profile.h"

namespace clipbundle::profile {
namespace {

enum class Load { ok, missing, failed };

// Reads the whole file at path into text; missing when nothing is there.
Load load(const std::string& path, std::string& text) {
    std::int64_t size = 0;
    std::FILE* file = platform::open_regular_file(path, size);
    if (file == nullptr) return errno == ENOENT ? Load::missing : Load::failed;
    // Blocks of the size found at opening and one byte more, so a file that has
    // not grown since is read at once; fread falls short only at the end.
    std::size_t block = size > 0 ? static_cast<std::size_t>(size) + 1 : 4096;
    std::size_t got = 0;
    do {
        const std::size_t had = text.size();
        text.resize(had + block);
        got = std::fread(&text[had], 1, block, file);
        text.resize(had + got);
    } while (got == block);
    const bool failed = std::ferror(file) != 0;
    return std::fclose(file) == 0 && !failed ? Load::ok : Load::failed;
}

}  // namespace

std::optional<std::string> read_file_value(const std::string& path, const std::string& section,
                                           const std::string& key) {
    std::string text;
    if (load(path, text) != Load::ok) return std::nullopt;
    return read_value(text, section, key);
}

bool write_file_value(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& value) {
    std::string text;
    const Load loaded = load(path, text);
    if (loaded == Load::failed) return false;
    const std::optional<std::string> changed = write_value(text, section, key, value);
    if (!changed) return false;
    if (loaded == Load::ok && *changed == text) return true;  // already holds the value
    return platform::replace_file(path, *changed);
}

}  // namespace clipbundle::profile
