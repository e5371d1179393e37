// The settings object: one INI file, read and written a key at a time with no
// cache of its own, as the Windows profile functions do it.
#pragma once

#include <string>
#include <utility>

namespace clipbundle {

class IniFile {
public:
    // Binds the object to file_name; the file is first touched by a read or write.
    explicit IniFile(std::string file_name) : file_name_(std::move(file_name)) {}

    // The value of key in section, at most 2047 bytes; default_value when the key,
    // the section or the file is missing or cannot be read.
    std::string read_string(const std::string& section, const std::string& key,
                            const std::string& default_value) const;

    // Stores value under key in section. False when the file could not be written;
    // it is then left as it was.
    bool write_string(const std::string& section, const std::string& key, const std::string& value);

    // Asks the platform to flush anything it holds of the file; the result is ignored.
    void release();

    const std::string& file_name() const { return file_name_; }

private:
    std::string file_name_;
};

}  // namespace clipbundle
