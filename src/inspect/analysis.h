// The one analysis of a run: each file read once into the findings that every
// view shows.
#pragma once

#include <vector>

#include "inspect/bundle_input.h"
#include "inspect/command_line.h"
#include "inspect/findings.h"

namespace clipbundle::inspect {

// How far a bundle is analysed: its structure alone (count, lengths, CRCs,
// formats, what its sources put into its clips), or its sound too (the checks
// and the level overview).
enum class Depth { structure, sound };

// The bundle of request, its clips and the sources that setup.ini names for
// them, analysed to depth; with --extract, its clips written as WAV files on the
// way. The bundle's bytes go into bytes when it is given (at most the largest
// bundle's; of a larger file, its count byte).
Findings analyse_bundle(const Request& request, Depth depth, Bytes* bytes = nullptr);

// The sources that setup.ini names, as clipbundle would pack them (--sources).
Findings analyse_sources();

// Whether the bundle of request is what clipbundle would make now from setup.ini
// and its sources (--verify).
Findings analyse_verify(const Request& request);

}  // namespace clipbundle::inspect
