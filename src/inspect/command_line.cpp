#include "inspect/command_line.h"

namespace clipbundle::inspect {

const char usage_text[] =
    "Usage: clipbundle-inspect [--format RATE,BITS,CHANNELS] [BUNDLE]\n"
    "       clipbundle-inspect --sources\n"
    "       clipbundle-inspect --extract DIR [--format RATE,BITS,CHANNELS] [BUNDLE]\n"
    "\n"
    "Checks the clip bundle BUNDLE (wav.bin in the current folder by default) and\n"
    "describes its clips: offset, length and, when their format is known, duration\n"
    "and levels. The format comes from --format, else from the sources that\n"
    "setup.ini names, where their headers are canonical.\n"
    "\n"
    "  --sources       tell whether the sources that setup.ini names will pack\n"
    "                  cleanly (setup.ini is only read)\n"
    "  --extract DIR   write each clip as DIR/clip1.wav, DIR/clip2.wav\n"
    "  --format R,B,C  sample rate in Hz, bits per sample (8, 16, 24, 32) and\n"
    "                  channels of the clips, for integer PCM\n"
    "  --help          show this help; --version, the version\n"
    "\n"
    "Exit status: 0 when all is sound, 1 when a problem was found, 2 for a usage\n"
    "error or a file that cannot be read or written.\n";

namespace {

// The format in text "RATE,BITS,CHANNELS"; nullopt when it is none the tool can read.
std::optional<Format> parse_format(const std::string& text) {
    unsigned long values[3] = {};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t used = 0;
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
        try {
            values[i] = std::stoul(text.substr(at), &used);
        } catch (...) {
            return std::nullopt;
        }
        at += used;
        if (i < 2 && (at >= text.size() || text[at++] != ',')) return std::nullopt;
    }
    if (at != text.size() || values[0] > 10000000 || values[2] > 64) return std::nullopt;
    Format format;
    format.rate = static_cast<std::uint32_t>(values[0]);
    format.bits = static_cast<std::uint16_t>(values[1]);
    format.channels = static_cast<std::uint16_t>(values[2]);
    if (!format.usable()) return std::nullopt;
    return format;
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
        } else if (a == "--version") {
            request.mode = Request::version;
            return request;
        } else if (a == "--sources") {
            request.mode = Request::sources;
        } else if (a == "--extract" && has_next) {
            request.mode = Request::extract;
            request.directory = arguments[++i];
        } else if (a == "--format" && has_next) {
            request.format = parse_format(arguments[++i]);
            if (!request.format) {
                error = "--format takes RATE,BITS,CHANNELS, such as 8000,8,1 (bits 8, 16, 24 or 32)";
                return std::nullopt;
            }
        } else if ((a.size() > 1 && a[0] == '-') || bundle_given) {
            error = a[0] == '-' ? "unknown option or missing value: " + a : "one bundle at a time: " + a;
            return std::nullopt;
        } else {
            request.bundle = a;
            bundle_given = true;
        }
    }
    if (request.mode == Request::sources && (bundle_given || request.format)) {
        error = "--sources reads setup.ini and takes no bundle or format";
        return std::nullopt;
    }
    return request;
}

}  // namespace clipbundle::inspect
