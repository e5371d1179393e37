#include "inspect/c_array.h"

#include <cstdio>

#include "inspect/bundle_report.h"
#include "inspect/inspect.h"
#include "platform/platform.h"

namespace clipbundle::inspect {
namespace {

// Keywords of C99 and C++17 that look like identifiers.
constexpr const char* keywords[] = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char",
    "char16_t", "char32_t", "class", "compl", "const", "const_cast", "constexpr", "continue", "decltype", "default",
    "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
    "restrict", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch",
    "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned",
    "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq", "_Bool", "_Complex", "_Imaginary"};

// Bytes in a line of the array, as xxd -i has them.
constexpr std::size_t per_line = 12;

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

int print_c_array(const Request& request, Report& report) {
    // The bundle is checked as the report does it, its lines left out.
    Report quiet{nullptr, report.err, report.utf8};
    Request check = request;
    check.mode = Request::describe;
    const int status = inspect_bundle(check, quiet);
    if (status == usage) return usage;
    std::string bytes;
    if (platform::read_whole(request.bundle, bytes) != platform::Opened::ok) {
        report.error(printable(request.bundle) + ": cannot be read");
        return usage;
    }
    if (bytes.empty()) return problem;  // C has no empty array; the check said why
    std::string text = placement(request) + "const unsigned char " + request.array_name + "[] = {\n";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char hex[8];
        (void)std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
        text += (i % per_line == 0 ? "  " : " ") + std::string(hex) + (i + 1 < bytes.size() ? "," : "");
        if (i % per_line == per_line - 1 || i + 1 == bytes.size()) text += "\n";
    }
    text += "};\nconst unsigned int " + request.array_name + "_len = " + std::to_string(bytes.size()) + ";";
    report.line(text);
    return status;
}

}  // namespace clipbundle::inspect
