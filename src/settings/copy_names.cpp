#include "settings/copy_names.h"

namespace clipbundle {

std::string name_copies(IniFile& settings, const std::string& section, const std::vector<CopyName>& names) {
    const auto kept = [&](const std::string& key) {
        return "changed while the copies were made: " + key + " still names what was saved there; run again";
    };
    // Each write whole, and checked before the next: a value kept from a change
    // saved meanwhile stops it, so that no later key names a copy beside it.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!settings.write_string(section, names[i].key, names[i].copy))
            return "cannot be written: " + platform::failure_reason() +
                   (i == 0 ? "; it is left as it was" : "; only " + names[0].key + " names its copy");
        if (settings.read_string(section, names[i].key, "") != names[i].copy) return kept(names[i].key);
    }
    // And as the file holds them now.
    IniFile check(settings.file_name());
    for (const CopyName& name : names)
        if (check.read_string(section, name.key, "") != name.copy) return kept(name.key);
    return "";
}

}  // namespace clipbundle
