/*
 * Turns what a run found into a fixed word for each kind of problem and one number for the run as
 * a whole. Neither function changes the findings or keeps state of its own, so status() speaks for
 * the error and problems held at the moment it is called.
 */
#include "inspect/findings.h"

#include "inspect/inspect.h"

namespace clipbundle::inspect {

// The words are string literals, so the pointer stays valid and nobody frees it. Each word is
// spelled out apart from its enumerator, so renaming an enumerator leaves it as it was.
const char* code_name(Code code) {
    switch (code) {
        case Code::empty: return "empty";
        case Code::oversized: return "oversized";
        case Code::interrupted: return "interrupted";
        case Code::bad_count: return "bad_count";
        case Code::truncated: return "truncated";
        case Code::trailing_bytes: return "trailing_bytes";
        case Code::over_budget: return "over_budget";
        case Code::silence: return "silence";
        case Code::click: return "click";
        case Code::pad_click: return "pad_click";
        case Code::dc_offset: return "dc_offset";
        case Code::clipping: return "clipping";
        case Code::channels: return "channels";
        case Code::formats_differ: return "formats_differ";
        case Code::not_wav: return "not_wav";
        case Code::not_pcm: return "not_pcm";
        case Code::big_endian: return "big_endian";
        case Code::no_format: return "no_format";
        case Code::no_data: return "no_data";
        case Code::header_in_clip: return "header_in_clip";
        case Code::samples_missing: return "samples_missing";
        case Code::shifted_samples: return "shifted_samples";
        case Code::bytes_after_samples: return "bytes_after_samples";
        case Code::cannot_open: return "cannot_open";
        case Code::too_large: return "too_large";
        case Code::bad_format: return "bad_format";
        case Code::no_settings: return "no_settings";
        case Code::no_file1: return "no_file1";
        case Code::would_fail: return "would_fail";
        case Code::missing: return "missing";
        case Code::differs: return "differs";
    }
    return "other";  // no code is left out above; a compiler warns of one that is
}

int Findings::status() const {
    // An error outranks problems: a run that listed three problems and then failed to read a file
    // gives 2, not 1.
    if (!error.empty()) return usage;
    return problems.empty() ? sound : problem;
}

}  // namespace clipbundle::inspect
