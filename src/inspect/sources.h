// The sources that setup.ini names, as clipbundle would pack them: what each
// holds, and the format of each clip where a source tells it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspect/command_line.h"
#include "inspect/report.h"
#include "inspect/wav_header.h"

namespace clipbundle::inspect {

// A source named in setup.ini: its key, name, header and, when its 'fmt ' chunk
// tells one, the format of its samples.
struct NamedSource {
    std::string key;
    std::string name;
    std::optional<Format> format;
    bool opened = false;
    std::uint64_t size = 0;
    WavHeader header;
};

// The sources that setup.ini names, read as clipbundle reads them (never written).
std::vector<NamedSource> named_sources();

// What is known of each clip of a bundle: its format and where that comes from
// (--format N: for clip N, else the 'fmt ' chunk of the source in the same place
// in setup.ini, else --format); and, when that source packs to the clip's very
// bytes, what the source puts into the clip that is not sound, and where in the
// clip its samples are, so that only they are judged as sound.
struct ClipPlan {
    std::optional<Format> format;
    std::string origin;
    std::string not_wav;              // what the source is instead of a WAV file, when it is none
    std::uint64_t samples_from = 0;   // the clip's sample bytes, from and up to
    std::uint64_t samples_to = UINT64_MAX;
    std::vector<std::string> problems;  // each as words that follow "clip N: "
};

// The plan of each of the clips of bundle, of lengths as its header gives them,
// as request and setup.ini and its sources tell them.
std::vector<ClipPlan> clip_plans(const Request& request, const platform::File& bundle, const std::uint16_t* lengths,
                                 std::size_t clips);

// Tells whether the sources that setup.ini names will pack cleanly; the status.
int inspect_sources(Report& report);

}  // namespace clipbundle::inspect
