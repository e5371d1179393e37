// What clipbundle-inspect's command line asks for, and its usage text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pack/names.h"
#include "inspect/wav_header.h"
#include "platform/platform.h"

namespace clipbundle::inspect {

// The help text, as --help and a usage error show it.
extern const char usage_text[];

// What the command line asks for.
struct Request {
    enum Mode { describe, sources, extract, c_array, c_header, verify, canonical, html, help, version } mode = describe;
    std::string bundle = names::bundle_file;
    std::string directory;          // for extract and canonical
    std::string page;               // for html: the file the page goes to, "-" for standard output
    std::optional<Format> format;   // from --format RATE,BITS,CHANNELS: for clips of no known format
    std::optional<Format> clip_format[2];  // from --format N:RATE,BITS,CHANNELS: clip N's, whatever its source says
    std::optional<std::uint64_t> budget;  // from --budget: the bytes the bundle must fit
    std::string array_name;               // for c_array and c_header
    unsigned long align = 0;              // for c_array: the array's alignment in bytes, 0 for the compiler's
    std::string section;                  // for c_array: the linker section for the array, empty for the compiler's
    bool json = false;                    // for describe, sources and verify: one JSON document as the results
    bool update_setup = false;            // for canonical: setup.ini changed to name the copies, not printed
    // For the bundle "-": standard input, read once into a file of its own, and its size.
    std::shared_ptr<const platform::File> standard_input;
    std::int64_t standard_input_size = -1;
};

// The bundle's name that stands for standard input.
constexpr char standard_input_name[] = "-";
// The page's name that stands for standard output.
constexpr char standard_output_name[] = "-";

// True when name can name a C and C++ variable: an identifier, no keyword, none
// that C or C++ reserve (a leading underscore and capital, a double underscore).
bool c_identifier(const std::string& name);

// True when name can name a linker section in a string in C: letters, digits
// and . _ $ , - (a comma for Mach-O's segment,section).
bool section_name(const std::string& name);

// The request in arguments; nullopt, with the reason in error, when they make
// none: an unknown option, a missing value or one it cannot take, two modes.
// A long option takes its value as --opt=value too; after "--" every argument
// is a bundle's name.
std::optional<Request> parse(const std::vector<std::string>& arguments, std::string& error);

}  // namespace clipbundle::inspect
