// The settings object on Windows: keys are read through the system's profile API,
// which caches profile files and decides how names reach the program (in the ANSI
// code page). Keys are written by our own writer, as elsewhere: the API's rewrites
// the whole file in place, so a full disk cuts it short, and it drops what it
// cannot parse (bytes after a NUL, a UTF-16 text without a mark). The file is
// still read once by the object itself: a file that cannot be read is never
// written over, and a write is planned on what was read.
#include <windows.h>

#include "settings/ini_file.h"
#include "settings/profile_file.h"

namespace clipbundle {
namespace {

// Null section, key and value ask the API to flush and drop its cached copy of the
// file, so the next read sees what is on disk.
void drop_cached_copy(const std::string& file_name) {
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file_name.c_str());
}

}  // namespace

bool IniFile::load() {
    if (!loaded_) loaded_ = platform::read_whole(file_name_, text_, &file_);
    return *loaded_ != platform::Opened::failed;
}

std::string IniFile::read_string(const std::string& section, const std::string& key,
                                 const std::string& default_value) {
    if (!load()) return default_value;
    char buffer[2048];
    const DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), default_value.c_str(),
                                                  buffer, sizeof buffer, file_name_.c_str());
    return std::string(buffer, length);
}

bool IniFile::write_string(const std::string& section, const std::string& key, const std::string& value) {
    return write_strings(section, {{key, value}});
}

bool IniFile::write_strings(const std::string& section, const std::vector<profile::Value>& values) {
    if (!load()) return false;
    if (!reader_) reader_.emplace(text_);  // keys are read by the API: ours reads only to write
    // Given to the replacement, which closes it and opens the file again without write sharing.
    const bool written = profile::write_file_values(file_name_, *loaded_, text_, *reader_, section, values, std::move(file_), to_exit_);
    drop_cached_copy(file_name_);
    return written;
}

void IniFile::release() { drop_cached_copy(file_name_); }

}  // namespace clipbundle
