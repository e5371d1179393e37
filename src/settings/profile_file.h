// The profile reader and writer on files: one key read or written per call, the
// file read whole each time (settings files are small) and replaced atomically.
#pragma once

#include <optional>
#include <string>

namespace clipbundle::profile {

// The value of key in section of the INI file at path; nullopt when the key is
// absent or the file is missing or unreadable.
std::optional<std::string> read_file_value(const std::string& path, const std::string& section,
                                           const std::string& key);

// Sets key of section in the INI file at path, creating file, section or key as
// needed. False when it could not; the file is then exactly as it was.
bool write_file_value(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& value);

}  // namespace clipbundle::profile
