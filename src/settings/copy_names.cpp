#include "settings/copy_names.h"

namespace clipbundle {

std::string name_copies(IniFile& settings, const std::string& section, const std::vector<CopyName>& names) {
    // Each write whole: a failure after the first leaves the first changed.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!settings.write_string(section, names[i].key, names[i].copy))
            return "cannot be written: " + platform::failure_reason() +
                   (i == 0 ? "; it is left as it was" : "; only " + names[0].key + " names its copy");
    IniFile check(settings.file_name());
    for (const CopyName& name : names)
        if (check.read_string(section, name.key, "") != name.copy)
            return "changed while the copies were made: " + name.key +
                   " still names what was saved there; run again";
    return "";
}

}  // namespace clipbundle
