// setup.ini's keys pointed at copies of their sources, as clipbundle-convert
// --into and clipbundle-inspect --canonical do with --update-setup: through the
// settings object's own write, a key at a time, nothing else in the file changed.
#pragma once

#include <string>
#include <vector>

#include "settings/ini_file.h"

namespace clipbundle {

// A key and the name of its source's copy.
struct CopyName {
    std::string key;
    std::string copy;
};

// Sets each key of section in settings (loaded before the copies were made) to
// its copy's name, in order. The write keeps a value that someone saved there
// since the load, and reports success, so each key is read back before the next
// is written, and the file read again at the end: a key that does not name its
// copy fails too. Empty when every key names its copy; otherwise why not, in
// words that follow the file's name.
std::string name_copies(IniFile& settings, const std::string& section, const std::vector<CopyName>& names);

}  // namespace clipbundle
