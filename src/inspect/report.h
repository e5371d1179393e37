// Where clipbundle-inspect's results and problems go, and how it words sizes and
// durations in them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "inspect/wav_header.h"

namespace clipbundle::inspect {

// The program's name, at the start of each problem it reports.
constexpr char program[] = "clipbundle-inspect";

// Writes text and a line break to stream. A failed write to the output is caught
// once, at the end (main checks the stream); the error stream has no one to tell.
void put_line(std::FILE* stream, const std::string& text);

// Where results and problems go, and whether any problem was found.
struct Report {
    std::FILE* out;
    std::FILE* err;
    bool utf8;
    bool found_problem = false;

    // A problem with what: one line on the error stream, naming it.
    void problem(const std::string& what, const std::string& text) {
        put_problem(std::string(program) + ": " + what + ": " + text);
        found_problem = true;
    }
    // An error that stops the tool (status 2), on the error stream.
    void error(const std::string& text) const { put_problem(std::string(program) + ": " + text); }
    // A line on the error stream, after the results so far: both streams may go to
    // one pipe, and the buffered results must come out before the problem that follows them.
    void put_problem(const std::string& text) const {
        if (out != nullptr && out != err) (void)std::fflush(out);  // a failed write is caught at the end
        put_line(err, text);
    }
    // A line of results; none where out is null (the results are not wanted).
    void line(const std::string& text) const {
        if (out != nullptr) put_line(out, text);
    }
};

// text as valid UTF-8 to print: control characters and bytes that are no UTF-8
// (a file name can hold any) as \xNN.
std::string printable(const std::string& text);

// Makes the folder at path when it is missing (its parent must be there: a typo
// makes no tree); false, the error in error, when it cannot.
bool make_missing_folder(const std::string& path, std::string& error);

// "1 byte", "2 bytes".
std::string bytes(std::uint64_t count);

// Seconds of a clip of count bytes in format, to the millisecond.
std::string duration(std::uint64_t count, const Format& format);

}  // namespace clipbundle::inspect
