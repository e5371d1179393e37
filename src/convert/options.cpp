/*
 * Reads the command line into an Options value, or explains in one sentence why it cannot. parse()
 * walks the arguments once, and small helpers check each value's syntax and range as it is met.
 * Rules that involve several options wait until the loop is over, so the order of the arguments
 * does not matter to them. Helpers signal bad input with nullopt, and parse() supplies the
 * message, so a caller may read error only when no Options came back.
 */
#include "convert/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace clipbundle::convert {

// The header's extern declaration gives this const array external linkage. The defaults and limits
// in the text repeat those of Options and of parse(), so a change to one needs the other.
const char usage_text[] =
    "Usage: clipbundle-convert [OPTIONS] INPUT OUTPUT\n"
    "       clipbundle-convert [OPTIONS] --into DIR [--update-setup]\n"
    "\n"
    "Converts a sound file (WAV of any encoding, RF64, W64, AIFF, FLAC, Ogg Vorbis\n"
    "and Opus, MP3, CAF, AU...) into a WAV file with the canonical 44-byte header\n"
    "that clipbundle packs as it is: resampled, mixed to the device's channels,\n"
    "normalised, faded in and out, dithered, and with an even number of sample bytes.\n"
    "With --into, file1 and file2 of ./setup.ini are converted into DIR.\n"
    "\n"
    "  --format R,B,C   the device's rate (4000 to 48000 Hz), bits (8 unsigned, 16\n"
    "                   signed) and channels (1 or 2); default 8000,8,1\n"
    "  --fit            when the sound is too long for a clip, lower the rate to the\n"
    "                   highest of 48000 ... 8000, 6000, 4000 Hz at which it fits\n"
    "  --cut            when it is too long, keep the beginning that fits\n"
    "  --budget SIZE    with --into: the whole bundle must fit SIZE bytes (K, M:\n"
    "                   1024s; 0x hex)\n"
    "  --normalize DB   bring the true peak to DB dBFS (default -1); off keeps the\n"
    "                   level (a sound that would clip is then reduced)\n"
    "  --gain DB        apply a gain of DB instead of normalising\n"
    "  --fade MS        fade in and out over MS milliseconds (default 5; 0 for none)\n"
    "  --trim           remove leading and trailing silence (below -60 dBFS)\n"
    "  --json           one JSON object per output on standard output\n"
    "  --into DIR       convert the sources that setup.ini names into DIR, and\n"
    "                   print the [wavfiles] block that names the copies\n"
    "  --update-setup   with --into: point setup.ini's file1 and file2 at the\n"
    "                   copies instead of printing the block\n"
    "  -h, --help       show this help; -V, --version, the version\n"
    "\n"
    "Exit status: 0 written; 1 the sound does not fit a clip (see --fit, --cut)\n"
    "or holds no sound; 2 a usage error, an input that cannot be read or decoded,\n"
    "or an output that cannot be written.\n";

namespace {

// The whole of text as a number of at most most; nullopt otherwise.
std::optional<unsigned long> whole_number(const std::string& text, unsigned long most) {
    // Nine digits make at most 999999999, which fits even a 32-bit unsigned long, so the loop
    // cannot overflow. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9) return std::nullopt;
    unsigned long value = 0;
    for (const char c : text) {
        // Signs, spaces and decimal points are refused too, so -5 never wraps round to a large
        // value.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value > most) return std::nullopt;
    return value;
}

// The whole of text as a finite decimal number; nullopt otherwise.
std::optional<double> decimal(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod reports a range error only through errno and never clears it, so an old error would
    // otherwise be taken for this one.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The end check refuses trailing text such as 6dB. strtod also accepts inf and nan, which the
    // last test rejects.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The format in text "RATE,BITS,CHANNELS"; nullopt when it is none a device takes.
std::optional<Format> parse_format(const std::string& text) {
    const std::size_t first = text.find(',');
    // A missing first comma is carried on as npos, so the one test below covers both commas.
    const std::size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const auto rate = whole_number(text.substr(0, first), 48000);
    const auto bits = whole_number(text.substr(first + 1, second - first - 1), 16);
    // Everything after the second comma is taken, so a fourth field leaves a comma in this text
    // and whole_number refuses it.
    const auto channels = whole_number(text.substr(second + 1), 2);
    // whole_number checks only the upper limits; the lower ones, and bit depths between 8 and 16,
    // are refused here. Each value is tested for presence before it is read.
    if (!rate || *rate < 4000 || !bits || (*bits != 8 && *bits != 16) || !channels || *channels < 1)
        return std::nullopt;
    return Format{static_cast<std::uint32_t>(*rate), static_cast<unsigned>(*bits), static_cast<unsigned>(*channels)};
}

// Why the options, all read, do not go together; empty when they do.
std::string conflict(const Options& options, std::size_t names) {
    if (options.mode == Options::into) {
        if (names > 0) return "--into takes no INPUT or OUTPUT: it converts the sources setup.ini names";
        return "";
    }
    if (options.update_setup) return "--update-setup needs --into DIR";
    if (options.budget) return "--budget needs --into DIR: it is the size of the whole bundle";
    if (names != 2) return "give one INPUT and one OUTPUT (or --into DIR)";
    return "";
}

}  // namespace

std::optional<std::uint64_t> parse_size(const std::string& text) {
    // As clipbundle-inspect's --budget reads it: bytes, K or M, or 0x hex.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Two characters of prefix and at most ten hex digits give 40 bits, well within the 64 of
        // the result.
        if (text.size() > 12) return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t at = 2; at < text.size(); ++at) {
            const char c = text[at];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return std::nullopt;
            // Each digit moves the earlier ones up by four bits: 0x10000 ends as 65536.
            value = value * 16 + static_cast<std::uint64_t>(digit);
        }
        return value;
    }
    std::string digits = text;
    std::uint64_t unit = 1;
    if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'k')) unit = 1024;
    if (!digits.empty() && (digits.back() == 'M' || digits.back() == 'm')) unit = std::uint64_t{1024} * 1024;
    // The suffix has to go because whole_number takes digits only. A lone K leaves an empty
    // string, which is refused as well.
    if (unit != 1) digits.pop_back();
    const auto value = whole_number(digits, 999999999);
    if (!value) return std::nullopt;
    // 64K gives 64 * 1024 = 65536. The largest case, 999999999M, is about 10 to the 15th, so the
    // 64-bit product cannot overflow.
    return *value * unit;
}

std::optional<Options> parse(const std::vector<std::string>& arguments, std::string& error) {
    Options options;
    std::vector<std::string> names;
    // normalize is true by default and --gain turns it off, so that field cannot tell whether
    // --normalize was given; this flag can.
    bool level_given = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // An option that needs a value but comes last matches none of the branches with has_next
        // and ends in the branch that reports the missing value.
        const bool has_next = i + 1 < arguments.size();
        // Help and version return at once: later arguments are not looked at, but an error in an
        // earlier one has already ended the parse.
        if (a == "-h" || a == "--help") {
            options.mode = Options::help;
            return options;
        }
        if (a == "-V" || a == "--version") {
            options.mode = Options::version;
            return options;
        }
        if (a == "--fit") {
            options.fit = true;
        } else if (a == "--cut") {
            options.cut = true;
        } else if (a == "--trim") {
            options.trim = true;
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--update-setup") {
            options.update_setup = true;
        } else if (a == "--format" && has_next) {
            // The increment consumes the value, so the loop does not read it again as an option or
            // a name. The same holds for the other options with values, which is how --gain -3
            // works.
            const auto format = parse_format(arguments[++i]);
            if (!format) {
                error = "--format takes RATE,BITS,CHANNELS: RATE 4000 to 48000, BITS 8 or 16, CHANNELS 1 or 2";
                return std::nullopt;
            }
            options.format = *format;
        } else if (a == "--budget" && has_next) {
            options.budget = parse_size(arguments[++i]);
            if (!options.budget) {
                error = "--budget takes a size in bytes, such as 65536, 64K, 1M or 0x10000";
                return std::nullopt;
            }
        } else if (a == "--normalize" && has_next) {
            const std::string& value = arguments[++i];
            level_given = true;
            if (value == "off") {
                options.normalize = false;
                // The word off has no level to parse, so level_db keeps its default, unused while
                // normalize is false.
                continue;
            }
            const auto level = decimal(value);
            if (!level || *level > 0 || *level < -60) {
                error = "--normalize takes a level in dBFS from -60 to 0, or off";
                return std::nullopt;
            }
            options.level_db = *level;
        } else if (a == "--gain" && has_next) {
            options.gain_db = decimal(arguments[++i]);
            // The presence test comes first because the value may be read only if decimal accepted
            // it. The limit applies to both signs.
            if (!options.gain_db || std::fabs(*options.gain_db) > 60) {
                error = "--gain takes a gain in dB from -60 to 60";
                return std::nullopt;
            }
            // A fixed gain replaces normalising; both together are refused after the loop.
            options.normalize = false;
        } else if (a == "--fade" && has_next) {
            const auto fade = whole_number(arguments[++i], 10000);
            if (!fade) {
                error = "--fade takes milliseconds from 0 to 10000";
                return std::nullopt;
            }
            options.fade_ms = static_cast<unsigned>(*fade);
        } else if (a == "--into" && has_next) {
            // --into changes the mode itself, so conflict() can later tell which other options and
            // names are allowed.
            options.mode = Options::into;
            options.directory = arguments[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            // Known options get here only without a value, and anything else with a leading dash
            // is unknown. A single dash is too short for this branch and counts as a name.
            const bool takes_value = a == "--format" || a == "--budget" || a == "--normalize" || a == "--gain" ||
                                     a == "--fade" || a == "--into";
            error = takes_value ? a + " needs a value" : "unknown option " + a;
            return std::nullopt;
        } else {
            names.push_back(a);
        }
    }
    // Checked after the loop so that either order is caught. Even --normalize off counts as given
    // and cannot be combined with --gain.
    if (level_given && options.gain_db) {
        error = "--gain and --normalize exclude each other";
        return std::nullopt;
    }
    // On success this also empties error, so no earlier text stays in the caller's string.
    error = conflict(options, names.size());
    if (!error.empty()) return std::nullopt;
    // Two names can remain only in a plain conversion, as --into has refused any; there both paths
    // stay empty.
    if (names.size() == 2) {
        options.input = names[0];
        options.output = names[1];
    }
    return options;
}

}  // namespace clipbundle::convert
