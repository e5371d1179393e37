#include "inspect/c_array.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "inspect/bundle_report.h"
#include "inspect/inspect.h"
#include "platform/platform.h"

namespace clipbundle::inspect {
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

// Appends the array's lines for count bytes at bytes, the first of them the
// at-th of total, to out.
char* put_bytes(const unsigned char* bytes, std::size_t count, std::uint64_t at, std::uint64_t total, char* out) {
    static const HexTable hex;
    for (std::size_t i = 0; i < count; ++i, ++at) {
        const bool starts = at % per_line == 0;
        const bool ends = at % per_line == per_line - 1 || at + 1 == total;
        if (starts) {
            *out++ = ' ';
            *out++ = ' ';
        }
        std::memcpy(out, hex.text[bytes[i]], 4);
        out += 4;
        if (at + 1 < total) *out++ = ',';
        *out++ = ends ? '\n' : ' ';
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

bool section_name(const std::string& name) {
    if (name.empty()) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '$' || c == ',' || c == '-'))
            return false;
    return true;
}

int check_before_c(const Request& request, Report& report) {
    Report quiet{nullptr, report.err, report.utf8};
    Request check = request;
    check.mode = Request::describe;
    if (inspect_bundle(check, quiet) == usage) return usage;
    return quiet.broken ? problem : 0;
}

int print_c_array(const Request& request, Report& report) {
    if (const int refused = check_before_c(request, report); refused != 0) return refused;
    std::int64_t size = -1;
    std::string reason;
    const platform::File file = open_bundle(request, size, nullptr, &reason);
    if (!file) {
        report.error(printable(request.bundle) + ": " + reason);
        return usage;
    }
    const auto total = static_cast<std::uint64_t>(size);
    if (total == 0) return problem;  // C has no empty array; the check said why
    const std::string opening = placement(request) + "const unsigned char " + request.array_name + "[] = {\n";
    (void)std::fwrite(opening.data(), 1, opening.size(), report.out);  // as put_line
    unsigned char block[8192];
    std::vector<char> text(sizeof block * 7 + 4);  // "0xNN, " and a line's indent and end
    for (std::uint64_t at = 0; at < total;) {
        const std::size_t want = total - at < sizeof block ? static_cast<std::size_t>(total - at) : sizeof block;
        const std::int64_t n = platform::read_at(file, at, block, want);
        if (n <= 0) {
            // The bundle was checked whole: it changed, or a read failed, since.
            report.error(printable(request.bundle) + ": cannot be read: " +
                         (n < 0 ? platform::failure_reason() : std::string("it was cut short while read")));
            return usage;
        }
        const char* end = put_bytes(block, static_cast<std::size_t>(n), at, total, text.data());
        (void)std::fwrite(text.data(), 1, static_cast<std::size_t>(end - text.data()), report.out);
        at += static_cast<std::uint64_t>(n);
    }
    report.line("};\nconst unsigned int " + request.array_name + "_len = " + std::to_string(total) + ";");
    return sound;
}

}  // namespace clipbundle::inspect
