// The profile writer on files: a key set in the text read from a file, and the
// file replaced in one step, unless it changed since it was read.
#pragma once

#include <string>

#include "platform/platform.h"
#include "settings/profile.h"

namespace clipbundle::profile {

// Sets key of section in the INI file at path, whose contents text holds as read
// (loaded tells whether it was there at all) and reader reads: planned on what
// the reader found, and made in text and reader alike. Creates file, section or
// key as needed. When the file changed since it was read (an editor saved it), it
// is read again and the key set in what it holds now only if it is still missing
// or empty there (a value saved meanwhile is kept, and nothing is written), a few
// times at most; text, loaded and reader then tell what the file holds. False
// when the key could not be set: the file is then exactly as it was.
bool write_file_value(const std::string& path, platform::Opened& loaded, std::string& text, Reader& reader,
                      const std::string& section, const std::string& key, const std::string& value);

}  // namespace clipbundle::profile
