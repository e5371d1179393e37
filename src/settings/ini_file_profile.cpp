// The settings object on our own profile reader and writer (every platform but
// Windows, whose profile API it matches).
#include "settings/ini_file.h"
#include "settings/profile_file.h"

namespace clipbundle {

std::string IniFile::read_string(const std::string& section, const std::string& key,
                                 const std::string& default_value) const {
    return profile::read_file_value(file_name_, section, key).value_or(default_value);
}

bool IniFile::write_string(const std::string& section, const std::string& key, const std::string& value) {
    return profile::write_file_value(file_name_, section, key, value);
}

// Every write already went to the file; there is nothing held back to flush.
void IniFile::release() {}

}  // namespace clipbundle
