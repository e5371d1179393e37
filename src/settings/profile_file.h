// The profile writer on files: keys set in the text read from a file, and the
// file replaced in one step, unless it changed since it was read.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "settings/profile.h"

namespace clipbundle::profile {

// A key and the value it is to be set to; with only_if_empty, only where it is
// missing or empty in the file as it is read.
struct Value {
    std::string key;
    std::string value;
    bool only_if_empty = false;
};

// Sets the keys of values in section of the INI file at path, in one
// replacement, whose contents text holds as read (loaded tells whether it was
// there at all) and reader reads: planned one after the other on what the reader
// found, and made in text and reader alike. Creates file, section or keys as
// needed. When the file changed since it was read (an editor saved it), it is
// read again and each key set in what it holds now only if it is still missing
// or empty there (a value saved meanwhile is kept), a few times at most; text,
// loaded and reader then tell what the file holds. False when the keys could not
// be set (out of memory too): the file is then exactly as it was. file is the one
// text was read from, where it was kept open: the first replacement takes it.
// With to_exit, what the replacement that is done leaves open goes to the
// process's end (a program that ends soon), unclosed.
bool write_file_values(const std::string& path, platform::Opened& loaded, platform::Text& text, Reader& reader,
                       const std::string& section, const std::vector<Value>& values,
                       platform::File file = platform::File(), bool to_exit = false);

// write_file_values with one key.
bool write_file_value(const std::string& path, platform::Opened& loaded, platform::Text& text, Reader& reader,
                      const std::string& section, const std::string& key, const std::string& value);

}  // namespace clipbundle::profile
