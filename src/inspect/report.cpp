#include "inspect/report.h"

namespace clipbundle::inspect {

void put_line(std::FILE* stream, const std::string& text) { (void)std::fprintf(stream, "%s\n", text.c_str()); }

std::string bytes(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string duration(std::uint64_t count, const Format& format) {
    const std::uint64_t frames = count / format.frame_bytes();  // whole frames only
    const double seconds = static_cast<double>(frames) / format.rate;
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.3f s", seconds);  // fits: at most 20 digits
    return text;
}

}  // namespace clipbundle::inspect
