// The sources that setup.ini names, as clipbundle would pack them: setup.ini and
// each source opened once and its header read once; what each would put into its
// clip; and the plan of each clip of a bundle where a source tells it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspect/bundle_input.h"
#include "inspect/command_line.h"
#include "inspect/findings.h"
#include "inspect/sound_checks.h"
#include "inspect/wav_header.h"
#include "platform/platform.h"

namespace clipbundle::inspect {

// A source named in setup.ini, open, as found.
struct OpenSource {
    SourceFinding finding;
    platform::File file;
    std::string raw_name;           // as setup.ini gives it, byte for byte
    std::optional<Format> format;   // when its 'fmt ' chunk tells one
};

// setup.ini as clipbundle reads it, and the sources it names.
struct NamedSources {
    bool found = false;             // setup.ini is there
    bool readable = false;          // and could be read
    std::string near_section;       // a section one edit away from [wavfiles], when it has none
    platform::File settings;        // setup.ini as it was read, kept open; none when it was not opened
    std::vector<OpenSource> sources;
};

// Reads setup.ini once, and opens each source it names once and reads its header
// (never writes either).
NamedSources read_named_sources();

// The problem of setup.ini itself when it names no file1, as clipbundle meets it.
Problem settings_problem(const NamedSources& named);

// Adds what is wrong with each source, as clipbundle would pack it, to problems;
// each names its source and has its place in setup.ini as its clip.
void check_sources(const NamedSources& named, std::vector<Problem>& problems);

// What is known of each clip of a bundle: its format and where that comes from
// (--format N: for clip N, else the 'fmt ' chunk of the source in the same place
// in setup.ini, else --format); and, when that source packs to the clip's very
// bytes, what the source puts into the clip that is not sound, and where in the
// clip its samples are, so that only they are judged as sound.
struct ClipPlan {
    std::optional<Format> format;
    std::string origin;
    std::string not_wav;              // what the source is instead of a WAV file, when it is none
    const OpenSource* source = nullptr;  // the source in its place in setup.ini
    bool judged = false;              // that source packs to the clip's very bytes
    std::string source_head;          // then its first 44 bytes, which with the clip's are all of it
    std::uint64_t samples_from = 0;   // the clip's sample bytes, from and up to
    std::uint64_t samples_to = UINT64_MAX;
    std::vector<Fault> problems;      // each as words that follow "clip N: "
};

// The plan of each clip of the bundle whose bytes are bundle, clips clips of
// lengths as its header gives them, as request, setup.ini and its sources tell them.
std::vector<ClipPlan> clip_plans(const Request& request, const NamedSources& named,
                                 const Bytes& bundle, const std::uint16_t* lengths,
                                 std::size_t clips);

// "1 byte that is not a sample", "2 bytes that are not samples".
std::string not_samples(std::uint64_t count);

}  // namespace clipbundle::inspect
