// The settings object on the Windows profile API, which caches profile files and
// owns their syntax.
#include <windows.h>

#include "settings/ini_file.h"

namespace clipbundle {

std::string IniFile::read_string(const std::string& section, const std::string& key,
                                 const std::string& default_value) const {
    char buffer[2048];
    const DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), default_value.c_str(),
                                                  buffer, sizeof buffer, file_name_.c_str());
    return std::string(buffer, length);
}

bool IniFile::write_string(const std::string& section, const std::string& key, const std::string& value) {
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file_name_.c_str()) != 0;
}

// Null section, key and value ask the API to flush its cached copy of the file.
void IniFile::release() { WritePrivateProfileStringA(nullptr, nullptr, nullptr, file_name_.c_str()); }

}  // namespace clipbundle
