/*
 * Builds the text of a C header in one string and prints it at the end, after the bundle has
 * passed check_before_c and refusal, the same gate as the C array's; a refused bundle therefore
 * gets no header text at all. The array's name goes into the declarations as it is and,
 * upper-cased by macro_prefix, into the macros and the include guard, so the two sets of names
 * change together.
 */
#include "inspect/c_header.h"

#include <vector>

#include "inspect/c_array.h"
#include "inspect/inspect.h"
#include "platform/platform.h"

namespace clipbundle::inspect {
namespace {

// "#define NAME value" with the values lined up.
std::string define(const std::string& name, unsigned long long value) {
    std::string line = "#define " + name;
    // A name of 32 characters or more still gets one space, or its value would run into it.
    // WAV_COUNT, 9 characters, gets 23.
    line += std::string(name.size() < 32 ? 32 - name.size() : 1, ' ');
    return line + std::to_string(value) + "\n";
}

// text with every "*/" broken, so that it cannot end the comment it stands in.
std::string comment_safe(std::string text) {
    for (std::size_t at = 0; (at = text.find("*/", at)) != std::string::npos;) text.insert(at + 1, " ");
    return text;
}

}  // namespace

std::string macro_prefix(const std::string& name) {
    std::string prefix = name;
    for (char& c : prefix)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return prefix;
}

int print_c_header(const Request& request, Report& report) {
    Bytes bytes;
    const Findings findings = check_before_c(request, report, bytes);
    if (const int refused = refusal(findings); refused != 0) return refused;
    const BundleFinding& bundle = findings.bundle;
    const std::string& name = request.array_name;
    const std::string macro = macro_prefix(name);
    std::string text = "/* " + name + ".h: the clip bundle " + comment_safe(printable(request.bundle)) +
                       " (made by clipbundle-inspect --c-header " + name + ").\n"
                       " * The array is defined once, by clipbundle-inspect --c-array " + name + ". */\n"
                       "#ifndef " + macro + "_H\n#define " + macro + "_H\n\n";
    text += define(macro + "_COUNT", bundle.clips.size());
    for (std::size_t i = 0; i < bundle.clips.size(); ++i) {
        const std::string clip = macro + "_CLIP" + std::to_string(i + 1);
        text += define(clip + "_OFFSET", bundle.clips[i].offset);
        text += define(clip + "_LENGTH", bundle.clips[i].length);
        // A clip whose format is not known has no rate, bits or channels macros, so firmware can
        // test for them with #ifdef; its offset and length are there all the same.
        if (const std::optional<Format>& format = bundle.clips[i].format) {
            text += define(clip + "_RATE", format->rate);
            text += define(clip + "_BITS", format->bits);
            text += define(clip + "_CHANNELS", format->channels);
        }
    }
    text += "\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n"
            "extern const unsigned char " + name + "[];\n"
            "extern const unsigned int " + name + "_len;\n"
            "#ifdef __cplusplus\n}\n#endif\n\n#endif";
    report.line(text);
    return sound;
}

}  // namespace clipbundle::inspect
