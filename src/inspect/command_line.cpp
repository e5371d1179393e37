#include "inspect/command_line.h"

#include "inspect/c_array.h"
#include "inspect/report.h"

namespace clipbundle::inspect {

const char usage_text[] =
    "Usage: clipbundle-inspect [--json] [--format [N:]RATE,BITS,CHANNELS]... [--budget SIZE] [BUNDLE]\n"
    "       clipbundle-inspect --sources [--json]\n"
    "       clipbundle-inspect --verify [--json] [BUNDLE]\n"
    "       clipbundle-inspect --canonical DIR\n"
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
    "  --json          with the check, --sources or --verify: the results as one\n"
    "                  JSON document on standard output, the problems in it\n"
    "  -h, --help      show this help; -V, --version, the version\n"
    "\n"
    "Exit status: 0 when all is sound, 1 when a problem was found, 2 for a usage\n"
    "error or a file that cannot be read or written.\n";

namespace {

// The number that text holds from at on, up to the next comma or its end, in
// value (at past it); false when there is none or it is larger than most.
bool number_at(const std::string& text, std::size_t& at, unsigned long most, unsigned long& value) {
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + static_cast<unsigned long>(text[at++] - '0');
        if (value > most) return false;
    }
    return at > start;
}

// The format in text "RATE,BITS,CHANNELS" (BITS 8, 16, 24, 32, or 32f and 64f for
// float); nullopt when it is none the tool can read.
std::optional<Format> parse_format(const std::string& text) {
    Format format;
    unsigned long rate = 0;
    unsigned long bits = 0;
    unsigned long channels = 0;
    std::size_t at = 0;
    if (!number_at(text, at, 10000000, rate) || at >= text.size() || text[at++] != ',') return std::nullopt;
    if (!number_at(text, at, 64, bits)) return std::nullopt;
    if (at < text.size() && text[at] == 'f') {
        format.encoding = Format::ieee_float;
        format.tag = 3;
        ++at;
    }
    if (at >= text.size() || text[at++] != ',' || !number_at(text, at, 64, channels) || at != text.size())
        return std::nullopt;
    format.rate = static_cast<std::uint32_t>(rate);
    format.bits = static_cast<std::uint16_t>(bits);
    format.channels = static_cast<std::uint16_t>(channels);
    if (!format.usable()) return std::nullopt;
    return format;
}

// The size in text: bytes, K or M for 1024 multiples, or 0x hex; nullopt for none.
std::optional<std::uint64_t> parse_size(const std::string& text) {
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
        if (value > (std::uint64_t{1} << 40)) return std::nullopt;
    }
    if (at == start) return std::nullopt;
    if (!hex && at + 1 == text.size() && (text[at] == 'K' || text[at] == 'k')) return value * 1024;
    if (!hex && at + 1 == text.size() && (text[at] == 'M' || text[at] == 'm')) return value * 1024 * 1024;
    if (at != text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Request> parse(const std::vector<std::string>& arguments, std::string& error) {
    Request request;
    bool bundle_given = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const bool has_next = i + 1 < arguments.size();
        if (a == "--help" || a == "-h") {
            request.mode = Request::help;
            return request;
        } else if (a == "--version" || a == "-V") {
            request.mode = Request::version;
            return request;
        } else if (a == "--sources") {
            request.mode = Request::sources;
        } else if (a == "--extract" && has_next) {
            request.mode = Request::extract;
            request.directory = arguments[++i];
        } else if (a == "--html" && has_next) {
            request.mode = Request::html;
            request.page = arguments[++i];
        } else if (a == "--format" && has_next) {
            const std::string& value = arguments[++i];
            // "N:" in front sets clip N's format.
            const bool for_clip = value.size() > 2 && (value[0] == '1' || value[0] == '2') && value[1] == ':';
            const std::optional<Format> format = parse_format(for_clip ? value.substr(2) : value);
            if (!format) {
                error = "--format takes [N:]RATE,BITS,CHANNELS, such as 8000,8,1 or 2:44100,32f,2 (N the clip, 1 or 2; "
                        "BITS 8, 16, 24 or 32, or 32f and 64f for float; a rate and channels above 0)";
                return std::nullopt;
            }
            if (for_clip) request.clip_format[value[0] - '1'] = format;
            else request.format = format;
        } else if ((a == "--c-array" || a == "--c-header") && has_next) {
            request.mode = a == "--c-array" ? Request::c_array : Request::c_header;
            request.array_name = arguments[++i];
            if (!c_identifier(request.array_name)) {
                error = a + " takes a name for C: letters, digits and _, not first a digit, no keyword, no _ and "
                        "a capital first and no __ (C and C++ reserve those): " +
                        printable(request.array_name);
                return std::nullopt;
            }
        } else if (a == "--align" && has_next) {
            std::size_t at = 0;
            const std::string& value = arguments[++i];
            if (!number_at(value, at, 1048576, request.align) || at != value.size() || request.align == 0 ||
                (request.align & (request.align - 1)) != 0) {
                error = "--align takes a power of two up to 1048576, such as 4 or 32: " + printable(value);
                return std::nullopt;
            }
        } else if (a == "--section" && has_next) {
            request.section = arguments[++i];
            if (!section_name(request.section)) {
                error = "--section takes a linker section's name: letters, digits and . _ $ , -: " +
                        printable(request.section);
                return std::nullopt;
            }
        } else if (a == "--canonical" && has_next) {
            request.mode = Request::canonical;
            request.directory = arguments[++i];
        } else if (a == "--json") {
            request.json = true;
        } else if (a == "--verify") {
            request.mode = Request::verify;
        } else if (a == "--budget" && has_next) {
            request.budget = parse_size(arguments[++i]);
            if (!request.budget) {
                error = "--budget takes a size in bytes, such as 65536, 64K, 1M or 0x10000";
                return std::nullopt;
            }
        } else if ((a.size() > 1 && a[0] == '-') || bundle_given) {
            // "-" alone is a bundle's name: standard input.
            error = a.size() > 1 && a[0] == '-' ? "unknown option or missing value: " + a : "one bundle at a time: " + a;
            return std::nullopt;
        } else {
            request.bundle = a;
            bundle_given = true;
        }
    }
    if (request.json && request.mode != Request::describe && request.mode != Request::sources &&
        request.mode != Request::verify) {
        error = "--json goes with the bundle check, --sources and --verify";
        return std::nullopt;
    }
    if ((request.align != 0 || !request.section.empty()) && request.mode != Request::c_array) {
        error = "--align and --section go with --c-array";
        return std::nullopt;
    }
    if ((request.mode == Request::sources || request.mode == Request::canonical) && (bundle_given || request.format || request.clip_format[0] ||
                                             request.clip_format[1])) {
        error = (request.mode == Request::sources ? std::string("--sources") : std::string("--canonical")) +
                " reads setup.ini and takes no bundle or format";
        return std::nullopt;
    }
    return request;
}

}  // namespace clipbundle::inspect
