/*
 * Turns the argument list into one Request, or into an error text that tells which argument cannot
 * be taken. parse walks the arguments once and looks each option up in the options table, whose
 * take function checks the value and stores it in the request; an argument that is no option names
 * the bundle. A second mode is refused during the walk, but whether the other options go with the
 * mode is asked by mismatch after the last argument, so they may stand before or after it.
 */
#include "inspect/command_line.h"

#include "inspect/report.h"

namespace clipbundle::inspect {

// Nothing ties this text to the options table further down: an option added or changed there has
// to be written here by hand.
const char usage_text[] =
    "Usage: clipbundle-inspect [--json] [--format [N:]RATE,BITS,CHANNELS]... [--budget SIZE] [BUNDLE]\n"
    "       clipbundle-inspect --sources [--json]\n"
    "       clipbundle-inspect --verify [--json] [BUNDLE]\n"
    "       clipbundle-inspect --canonical DIR [--update-setup]\n"
    "       clipbundle-inspect --c-array NAME [--align N] [--section NAME] [BUNDLE]\n"
    "       clipbundle-inspect --c-header NAME [BUNDLE]\n"
    "       clipbundle-inspect --extract DIR [--format [N:]RATE,BITS,CHANNELS]... [BUNDLE]\n"
    "       clipbundle-inspect --html FILE [--format [N:]RATE,BITS,CHANNELS]... [--budget SIZE] [BUNDLE]\n"
    "\n"
    "Checks the clip bundle BUNDLE (wav.bin in the current folder by default; - for\n"
    "standard input) and describes its clips: offset, length and, when their format\n"
    "is known, duration and levels. A clip's format comes from --format N: for clip\n"
    "N, else from the 'fmt ' chunk of the source that setup.ini names for it, else\n"
    "from --format.\n"
    "\n"
    "  --sources       tell whether the sources that setup.ini names will pack\n"
    "                  cleanly (setup.ini is only read)\n"
    "  --extract DIR   write each clip as DIR/clip1.wav, DIR/clip2.wav\n"
    "  --html FILE     write the check as one web page to FILE (- for standard\n"
    "                  output) that plays and draws each clip as the device will\n"
    "  --format R,B,C  sample rate in Hz, bits per sample (8, 16, 24, 32 for\n"
    "                  PCM; 32f, 64f for float) and channels; N: for clip N alone\n"
    "  --budget SIZE   tell whether the bundle fits SIZE bytes (K, M: 1024s; 0x hex)\n"
    "  --verify        tell whether the bundle is what clipbundle would make now\n"
    "  --c-array NAME  print the bundle as C source: NAME[] and NAME_len\n"
    "  --align N       with --c-array: align NAME[] to N bytes (a power of two)\n"
    "  --section NAME  with --c-array: put NAME[] into the linker section NAME\n"
    "  --c-header NAME print a C header: NAME[] and NAME_len declared, a macro\n"
    "                  for the count and each clip's offset, length and format\n"
    "  --canonical DIR copy each source into DIR with only its samples behind the\n"
    "                  44-byte header, and print the setup.ini lines for the copies\n"
    "  --update-setup  with --canonical: change setup.ini's file1 and file2 to\n"
    "                  name the copies, in place of printing the lines\n"
    "  --json          with the check, --sources or --verify: the results as one\n"
    "                  JSON document on standard output, the problems in it\n"
    "  -h, --help      show this help; -V, --version, the version\n"
    "\n"
    "One mode at a time. A long option takes its value after = too\n"
    "(--format=8000,8,1); after -- every argument is the bundle's name.\n"
    "\n"
    "Exit status: 0 when all is sound, 1 when a problem was found, 2 for a usage\n"
    "error or a file that cannot be read or written.\n";

namespace {

// Keywords of C (to C23) and C++ (to C++20) that look like identifiers; names
// with a leading underscore and a capital, or with two underscores, are reserved
// to the compiler as a whole (_Atomic, __LINE__).
constexpr const char* keywords[] = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char",
    "char8_t", "char16_t", "char32_t", "class", "co_await", "co_return", "co_yield", "compl", "concept", "const",
    "const_cast", "consteval", "constexpr", "constinit", "continue", "decltype", "default", "delete", "do", "double",
    "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if",
    "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or",
    "or_eq", "private", "protected", "public", "register", "reinterpret_cast", "requires", "restrict", "return",
    "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template", "this",
    "thread_local", "throw", "true", "try", "typedef", "typeid", "typename", "typeof", "typeof_unqual", "union",
    "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq"};


// The number that text holds from at on, up to the next comma or its end, in
// value (at past it); false when there is none or it is larger than most.
bool number_at(const std::string& text, std::size_t& at, unsigned long most, unsigned long& value) {
    // Reading stops at the first character that is no digit, whatever it is, and the caller judges
    // the rest: "32f" gives 32 and leaves at on the f.
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + static_cast<unsigned long>(text[at++] - '0');
        // Checked after each digit, so value cannot overflow however long the text is: with most
        // at 1048576, the next step reaches 10485769 at the highest.
        if (value > most) return false;
    }
    return at > start;
}

// The format in text "RATE,BITS,CHANNELS" (BITS 8, 16, 24, 32, or 32f and 64f for
// float); nullopt when it is none the tool can read.
std::optional<Format> parse_format(const std::string& text) {
    // "44100,32f,2" is read in one pass of at: 44100 and its comma, 32, the f that makes it float,
    // the comma, then 2, which has to end the text.
    Format format;
    unsigned long rate = 0;
    unsigned long bits = 0;
    unsigned long channels = 0;
    std::size_t at = 0;
    // The length is tested before text[at++] is read, so "8000" alone fails here without a look
    // past its end.
    if (!number_at(text, at, 10000000, rate) || at >= text.size() || text[at++] != ',') return std::nullopt;
    if (!number_at(text, at, 64, bits)) return std::nullopt;
    // Encoding and tag are set together so that they agree; without the f both keep the defaults
    // of Format.
    if (at < text.size() && text[at] == 'f') {
        format.encoding = Format::ieee_float;
        format.tag = 3;
        ++at;
    }
    // Text left after the channels is refused too: "8000,8,1,2" is no format, not one with its end
    // ignored.
    if (at >= text.size() || text[at++] != ',' || !number_at(text, at, 64, channels) || at != text.size())
        return std::nullopt;
    // The narrowing loses nothing: number_at has held the rate to 10000000 and the other two to
    // 64.
    format.rate = static_cast<std::uint32_t>(rate);
    format.bits = static_cast<std::uint16_t>(bits);
    format.channels = static_cast<std::uint16_t>(channels);
    // Samples narrower than their container come from a 'fmt ' chunk only.
    if (!format.usable() || format.bits != format.container_bits()) return std::nullopt;
    return format;
}

// The size in text: bytes, K or M for 1024 multiples, or 0x hex; nullopt for none.
std::optional<std::uint64_t> parse_size(const std::string& text) {
    // "0x" alone is not taken for hex: its 0 is read as a decimal, and the x left over makes it
    // fail below.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::uint64_t value = 0;
    std::size_t at = hex ? 2 : 0;
    const std::size_t start = at;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // The limit of 2^40 also keeps the suffixes within 64 bits: times 1024 * 1024 it comes to
        // 2^60 at most.
        if (value > (std::uint64_t{1} << 40)) return std::nullopt;
    }
    // No digit was read: the text is empty, "0x" is followed by something else, or a suffix stands
    // alone, as in "K".
    if (at == start) return std::nullopt;
    // A suffix counts only as the last character of a decimal size: "64K" gives 65536, while
    // "64KB" and "0x10K" fall through to the test for leftover text.
    if (!hex && at + 1 == text.size() && (text[at] == 'K' || text[at] == 'k')) return value * 1024;
    if (!hex && at + 1 == text.size() && (text[at] == 'M' || text[at] == 'm')) return value * 1024 * 1024;
    if (at != text.size()) return std::nullopt;
    return value;
}

}  // namespace

// The name goes into the C source unquoted, so what passes here must stand as an identifier there.
// Letters are compared as ASCII ranges, which keeps the answer the same in any locale. "_wav"
// passes; "_Wav", "my__wav" and "int" do not.
bool c_identifier(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    if (name.size() > 1 && name[0] == '_' && name[1] >= 'A' && name[1] <= 'Z') return false;
    if (name.find("__") != std::string::npos) return false;
    for (const char* keyword : keywords)
        if (name == keyword) return false;
    return true;
}

// The name is written between quotes inside an attribute, so a quote, a backslash or a space must
// not get through. The comma is let in for Mach-O names, which are a segment and a section, such
// as "__DATA,__clips".
bool section_name(const std::string& name) {
    if (name.empty()) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '$' || c == ',' || c == '-'))
            return false;
    return true;
}

namespace {

// An option of the command line: its names, the mode it asks for (describe for
// none), what its value is called (none for an option that takes none), and what
// takes it into the request; false, error set, for a value it cannot take.
struct Option {
    const char* name;
    const char* short_name;
    Request::Mode mode;
    const char* value;
    // Called once the option's mode, if it has one, is in the request; value is empty for an
    // option that takes none. It may store a value before refusing it, since parse then gives no
    // request back.
    bool (*take)(Request& request, const std::string& value, std::string& error);
};

// For options that say all they have to by their mode; it fills the table's last column, so parse
// can call take without testing for null.
bool take_none(Request&, const std::string&, std::string&) { return true; }

// Serves --extract and --canonical with one field: each asks for a mode, so the two cannot meet in
// one request.
bool take_directory(Request& request, const std::string& value, std::string&) {
    request.directory = value;
    return true;
}

bool take_page(Request& request, const std::string& value, std::string&) {
    request.page = value;
    return true;
}

bool take_format(Request& request, const std::string& value, std::string& error) {
    // "N:" in front sets clip N's format.
    const bool for_clip = value.size() > 2 && (value[0] == '1' || value[0] == '2') && value[1] == ':';
    const std::optional<Format> format = parse_format(for_clip ? value.substr(2) : value);
    if (!format) {
        error = "--format takes [N:]RATE,BITS,CHANNELS, such as 8000,8,1 or 2:44100,32f,2 (N the clip, 1 or 2; "
                "BITS 8, 16, 24 or 32, or 32f and 64f for float; a rate and channels above 0)";
        return false;
    }
    // Clip 1 has slot 0. The general format has a field of its own, so both kinds can be given
    // together; a repeated one replaces the one before.
    if (for_clip) request.clip_format[value[0] - '1'] = format;
    else request.format = format;
    return true;
}

bool take_array_name(Request& request, const std::string& value, std::string& error) {
    request.array_name = value;
    if (c_identifier(value)) return true;
    // Two options share this function, and the mode tells which was given. That holds because
    // parse sets the mode before it calls take; the other way round, --c-array would be reported
    // as --c-header.
    error = std::string(request.mode == Request::c_array ? "--c-array" : "--c-header") +
            " takes a name for C: letters, digits and _, not first a digit, no keyword, no _ and a capital first and "
            "no __ (C and C++ reserve those): " + printable(value);
    return false;
}

bool take_align(Request& request, const std::string& value, std::string& error) {
    std::size_t at = 0;
    // A power of two has one bit set, so clearing its lowest bit leaves 0: 32 & 31 is 0, but 12 &
    // 11 is 8. 0 would pass that test and is refused by name, since in the request it means that
    // no alignment was asked for.
    if (number_at(value, at, 1048576, request.align) && at == value.size() && request.align != 0 &&
        (request.align & (request.align - 1)) == 0)
        return true;
    error = "--align takes a power of two up to 1048576, such as 4 or 32: " + printable(value);
    return false;
}

bool take_section(Request& request, const std::string& value, std::string& error) {
    request.section = value;
    // An empty name has to fail here, because an empty section in the request means that none was
    // asked for.
    if (section_name(value)) return true;
    error = "--section takes a linker section's name: letters, digits and . _ $ , -: " + printable(value);
    return false;
}

bool take_budget(Request& request, const std::string& value, std::string& error) {
    request.budget = parse_size(value);
    // This asks whether a size was read, not whether it is above 0: "--budget 0" is accepted.
    if (request.budget) return true;
    error = "--budget takes a size in bytes, such as 65536, 64K, 1M or 0x10000";
    return false;
}

bool take_json(Request& request, const std::string&, std::string&) {
    // Whether the mode goes with JSON cannot be told yet, as the mode may still follow; mismatch
    // asks it at the end. The same goes for --update-setup.
    request.json = true;
    return true;
}

bool take_update_setup(Request& request, const std::string&, std::string&) {
    request.update_setup = true;
    return true;
}

// A row with Request::describe asks for no mode, so it can be combined with one that does. The
// value column decides how parse reads the option: null refuses "=value", a text requires a value
// and is shown when it is missing. An option bound to certain modes also needs its rule in
// mismatch.
constexpr Option options[] = {
    {"--help", "-h", Request::help, nullptr, take_none},
    {"--version", "-V", Request::version, nullptr, take_none},
    {"--sources", nullptr, Request::sources, nullptr, take_none},
    {"--verify", nullptr, Request::verify, nullptr, take_none},
    {"--extract", nullptr, Request::extract, "DIR", take_directory},
    {"--canonical", nullptr, Request::canonical, "DIR", take_directory},
    {"--html", nullptr, Request::html, "FILE", take_page},
    {"--c-array", nullptr, Request::c_array, "NAME", take_array_name},
    {"--c-header", nullptr, Request::c_header, "NAME", take_array_name},
    {"--format", nullptr, Request::describe, "[N:]RATE,BITS,CHANNELS", take_format},
    {"--align", nullptr, Request::describe, "N", take_align},
    {"--section", nullptr, Request::describe, "NAME", take_section},
    {"--budget", nullptr, Request::describe, "SIZE", take_budget},
    {"--json", nullptr, Request::describe, nullptr, take_json},
    {"--update-setup", nullptr, Request::describe, nullptr, take_update_setup},
};

// The option named name (before any "="); null for none.
const Option* option_named(const std::string& name) {
    for (const Option& option : options)
        if (name == option.name || (option.short_name != nullptr && name == option.short_name)) return &option;
    return nullptr;
}

// What request asks for that its mode does not go with; empty when nothing.
std::string mismatch(const Request& request, bool bundle_given) {
    // The modes that go with JSON are listed, so a mode added later is refused with --json until
    // it is named here.
    if (request.json && request.mode != Request::describe && request.mode != Request::sources &&
        request.mode != Request::verify)
        return "--json goes with the bundle check, --sources and --verify";
    if ((request.align != 0 || !request.section.empty()) && request.mode != Request::c_array)
        return "--align and --section go with --c-array";
    if (request.update_setup && request.mode != Request::canonical) return "--update-setup goes with --canonical";
    // bundle_given tells that a bundle was named at all, so even the default's name, written out,
    // is refused with these modes.
    if ((request.mode == Request::sources || request.mode == Request::canonical) &&
        (bundle_given || request.format || request.clip_format[0] || request.clip_format[1]))
        return (request.mode == Request::sources ? std::string("--sources") : std::string("--canonical")) +
               " reads setup.ini and takes no bundle or format";
    return "";
}

}  // namespace

// Stops at the first argument it cannot take, with error set and no request. When the walk reaches
// its end without trouble, error is empty; help and version return early and leave it as it came.
std::optional<Request> parse(const std::vector<std::string>& arguments, std::string& error) {
    Request request;
    bool bundle_given = false;
    bool options_end = false;  // after "--", every argument is a bundle's name
    const char* mode_option = nullptr;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // "-" alone is a bundle's name: standard input.
        if (options_end || a.size() < 2 || a[0] != '-') {
            if (bundle_given) {
                error = "one bundle at a time: " + printable(a);
                return std::nullopt;
            }
            request.bundle = a;
            bundle_given = true;
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        // Only a long option is split, at its first "=": "--format=8000,8,1" gives "--format" and
        // "8000,8,1", and a later "=" stays in the value. For a short one equals is npos, so
        // substr keeps the whole argument and "-h=1" is unknown.
        const std::size_t equals = a.compare(0, 2, "--") == 0 ? a.find('=') : std::string::npos;
        const std::string name = a.substr(0, equals);
        const Option* option = option_named(name);
        if (option == nullptr) {
            error = "unknown option: " + printable(name);
            return std::nullopt;
        }
        // Returned at once, over any mode already set and without mismatch: arguments after --help
        // are not looked at, but an error before it still wins.
        if (option->mode == Request::help || option->mode == Request::version) {
            request.mode = option->mode;
            return request;
        }
        std::string value;
        if (option->value == nullptr && equals != std::string::npos) {
            error = name + " takes no value: " + printable(a);
            return std::nullopt;
        }
        if (option->value != nullptr) {
            if (equals != std::string::npos) {
                // "--section=" counts as a value given, though an empty one, and goes on to take,
                // which judges it.
                value = a.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // The next argument is the value even when it starts with a dash, so "--html -"
                // works; ++i keeps the loop from reading it again as an option or a bundle.
                value = arguments[++i];
            } else {
                error = name;
                error += " is missing its value: ";
                error += name;
                error += ' ';
                error += option->value;
                return std::nullopt;
            }
        }
        if (option->mode != Request::describe) {
            // Tests the option remembered rather than the mode, so the same mode given twice is
            // refused too, and the message can name both options.
            if (mode_option != nullptr) {
                error = "one mode at a time: " + std::string(mode_option) + " and " + option->name;
                return std::nullopt;
            }
            mode_option = option->name;
            request.mode = option->mode;
        }
        if (!option->take(request, value, error)) return std::nullopt;
    }
    // Asked only now that the walk is over: "--json --verify" and "--verify --json" are judged
    // alike.
    error = mismatch(request, bundle_given);
    if (!error.empty()) return std::nullopt;
    return request;
}

}  // namespace clipbundle::inspect
