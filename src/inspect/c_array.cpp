#include "inspect/c_array.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "inspect/analysis.h"
#include "inspect/inspect.h"
#include "platform/platform.h"

namespace clipbundle::inspect {
namespace {

// Bytes in a line of the array, as xxd -i has them.
constexpr std::size_t per_line = 12;

// "0x00" to "0xff", each byte's text in the array.
struct HexTable {
    char text[256][4];
    HexTable() {
        const char digits[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            text[b][0] = '0';
            text[b][1] = 'x';
            text[b][2] = digits[b >> 4];
            text[b][3] = digits[b & 15];
        }
    }
};

// Writes the array's lines for the count bytes at bytes to out, twelve a line;
// the end of what was written.
char* put_bytes(const unsigned char* bytes, std::size_t count, char* out) {
    static const HexTable hex;
    for (std::size_t at = 0; at < count; at += per_line) {
        const std::size_t line = count - at < per_line ? count - at : per_line;
        *out++ = ' ';
        *out++ = ' ';
        for (std::size_t i = 0; i < line; ++i) {
            std::memcpy(out, hex.text[bytes[at + i]], 4);
            out[4] = ',';
            out[5] = ' ';
            out += 6;
        }
        // The line's last byte is followed by a comma alone, the array's by nothing.
        out -= at + line == count ? 2 : 1;
        *out++ = '\n';
    }
    return out;
}

// The attribute that aligns the array or puts it into a section, as GCC, Clang
// and the ARM compilers take it, on a line of its own; none when neither is asked.
std::string placement(const Request& request) {
    std::string attributes;
    if (request.align != 0) attributes = "aligned(" + std::to_string(request.align) + ")";
    if (!request.section.empty()) attributes += (attributes.empty() ? "" : ", ") + ("section(\"" + request.section + "\")");
    return attributes.empty() ? "" : "__attribute__((" + attributes + "))\n";
}

}  // namespace

Findings check_before_c(const Request& request, Report& report, Bytes& bytes) {
    Request check = request;
    check.mode = Request::describe;
    Findings findings = analyse_bundle(check, Depth::structure, &bytes);
    for (const Problem& p : findings.problems) report.problem(p.about, p.words);
    if (!findings.error.empty()) report.error(findings.error);
    return findings;
}

int refusal(const Findings& findings) {
    if (!findings.error.empty()) return usage;
    const BundleFinding& b = findings.bundle;
    return b.sound && b.extra == 0 ? 0 : static_cast<int>(problem);
}

int print_c_array(const Request& request, Report& report) {
    Bytes bytes;
    const Findings findings = check_before_c(request, report, bytes);
    if (const int refused = refusal(findings); refused != 0) return refused;
    const auto total = static_cast<std::uint64_t>(bytes.size());
    const std::string& name = request.array_name;
    // Declared first, with C linkage: the file compiles clean under
    // -Wmissing-variable-declarations, and as C++ its const array is not local to it.
    const std::string opening = "#ifdef __cplusplus\nextern \"C\" {\n#endif\nextern const unsigned char " + name +
                                "[];\nextern const unsigned int " + name + "_len;\n#ifdef __cplusplus\n}\n#endif\n\n" +
                                placement(request) + "const unsigned char " + name + "[] = {\n";
    (void)std::fwrite(opening.data(), 1, opening.size(), report.out);  // as put_line
    std::unique_ptr<char[]> buffer(new char[total * 7 + 4]);  // "0xNN, " and a line's indent and end
    char* const text = buffer.get();
    const char* end = put_bytes(bytes.data(), bytes.size(), text);
    (void)std::fwrite(text, 1, static_cast<std::size_t>(end - text), report.out);
    report.line("};\nconst unsigned int " + name + "_len = " + std::to_string(total) + ";");
    return sound;
}

}  // namespace clipbundle::inspect
