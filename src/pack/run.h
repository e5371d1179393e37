// The whole program: reads setup.ini in the current directory, packs the sources
// it names into wav.bin there, prints one message and returns the exit status.
#pragma once

#include "platform/platform.h"

namespace clipbundle {

// Exit statuses, one per outcome; each outcome prints exactly one message.
enum Status : int {
    done = 0,                 // "Done. Written to file wav.bin."
    settings_incomplete = 1,  // file1 is empty or missing
    bundle_not_opened = 2,    // wav.bin cannot be opened for writing
    first_not_opened = 3,     // the first source cannot be opened
    second_not_opened = 4,    // a named second source cannot be opened
    source_too_large = 5,     // a clip would exceed 65535 data bytes
    source_not_read = 6,      // a source fell short of its measured length
    bundle_not_written = 7,   // writing, flushing or closing wav.bin failed
};

// What becomes of the files a run opened once it has reported: closed, or left
// to the process's end, which closes them at no cost when the run is all it does.
enum class Files { close, leave_to_exit };

// Runs one pack in the current working directory, printing its message to
// out (the CR LF line ends are written as bytes).
int run(platform::Output out, Files files = Files::close);

}  // namespace clipbundle
