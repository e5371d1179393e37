// The settings object on our own profile reader and writer (every platform but
// Windows, whose profile API it matches).
#include "settings/ini_file.h"
#include "settings/profile_file.h"

namespace clipbundle {

bool IniFile::load() {
    if (!loaded_) {
        loaded_ = platform::read_whole(file_name_, text_, &file_);
        reader_.emplace(text_);
    }
    return *loaded_ != platform::Opened::failed;
}

std::string IniFile::read_string(const std::string& section, const std::string& key,
                                 const std::string& default_value) {
    if (!load()) return default_value;
    return reader_->value(section, key).value_or(default_value);
}

bool IniFile::write_string(const std::string& section, const std::string& key, const std::string& value) {
    return write_strings(section, {{key, value}});
}

bool IniFile::write_strings(const std::string& section, const std::vector<profile::Value>& values) {
    if (!load()) return false;
    // The file read is the replacement's target, the only one open on it.
    return profile::write_file_values(file_name_, *loaded_, text_, *reader_, section, values, std::move(file_), to_exit_);
}

// Every write already went to the file; there is nothing held back to flush.
void IniFile::release() {}

}  // namespace clipbundle
