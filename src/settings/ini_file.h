// The settings object: one INI file, read once and then read and written a key
// at a time, so that every key comes from one version of the file.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "settings/profile.h"
#include "settings/profile_file.h"

namespace clipbundle {

class IniFile {
public:
    // Binds the object to file_name; the file is first touched by a load, read or write.
    explicit IniFile(std::string file_name) : file_name_(std::move(file_name)) {}

    // Reads the file, once (a read or write does it when it has not been done).
    // False when the file is there but cannot be read (no right, too many open
    // files, a folder in its place): reads then give their defaults and writes are
    // refused, so what could not be read is never written over.
    bool load();

    // The value of key in section, at most 2047 bytes; default_value when the key,
    // the section or the file is missing or cannot be read.
    std::string read_string(const std::string& section, const std::string& key,
                            const std::string& default_value);

    // Stores value under key in section. When the file changed since it was read,
    // the key is stored only where it is still missing or empty: a value saved
    // meanwhile stays. False when the file could not be written; it is then left
    // as it was.
    bool write_string(const std::string& section, const std::string& key, const std::string& value);

    // Stores the keys of values in section as write_string does one, in one write
    // of the file: a kill leaves all of them or none.
    bool write_strings(const std::string& section, const std::vector<profile::Value>& values);

    // Asks the platform to flush anything it holds of the file; the result is ignored.
    void release();

    // Leaves the file the load opened, and those a write opens, to the process's
    // end (a program that ends soon), unclosed.
    void leave_to_exit() { to_exit_ = true; }
    ~IniFile() {
        if (to_exit_) (void)file_.release();
    }
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;
    // Gives the file the load opened (none when it opened none) to a caller that
    // keeps it open, to know later which file it was.
    platform::File take_file() { return std::move(file_); }

    const std::string& file_name() const { return file_name_; }
    // After a load: whether no file was there, and the file's bytes as loaded.
    bool missing() const { return loaded_ == platform::Opened::missing; }
    const platform::Text& text() const { return text_; }

private:
    std::string file_name_;
    std::optional<platform::Opened> loaded_;  // how the load went, once it was made
    platform::File file_;                     // the file loaded, kept open
    platform::Text text_;                     // the file's bytes as loaded
    bool to_exit_ = false;                    // its files left to the process's end
    std::optional<profile::Reader> reader_;   // reads text_, and plans the writes to it
};

}  // namespace clipbundle
