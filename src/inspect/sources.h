// The sources that setup.ini names, as clipbundle would pack them: what each
// holds, and the format of each clip where a source tells it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "inspect/command_line.h"
#include "inspect/report.h"
#include "inspect/wav_header.h"

namespace clipbundle::inspect {

// A source named in setup.ini: its key, name and, when its 'fmt ' chunk tells
// one the tool can read, the format of its clip.
struct NamedSource {
    std::string key;
    std::string name;
    std::optional<Format> format;
};

// The sources that setup.ini names, read as clipbundle reads them (never written).
std::vector<NamedSource> named_sources();

// The format of each clip and where it comes from: --format N: for clip N, else
// the 'fmt ' chunk of the source in the same place in setup.ini, else --format.
struct ClipFormat {
    std::optional<Format> format;
    std::string origin;
};


// The format of each of clips clips, as request and setup.ini give them.
std::vector<ClipFormat> clip_formats(const Request& request, std::size_t clips);

// Tells whether the sources that setup.ini names will pack cleanly; the status.
int inspect_sources(Report& report);

}  // namespace clipbundle::inspect
