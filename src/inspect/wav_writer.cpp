#include "inspect/wav_writer.h"

namespace clipbundle::inspect {

std::array<unsigned char, 44> canonical_header(const Format& format, std::uint32_t data_bytes) {
    std::array<unsigned char, 44> h{};
    const auto put = [&h](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) h[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    };
    const auto tag = [&h](std::size_t at, const char* text) {
        for (std::size_t i = 0; i < 4; ++i) h[at + i] = static_cast<unsigned char>(text[i]);
    };
    tag(0, "RIFF");
    put(4, 36 + data_bytes, 4);
    tag(8, "WAVE");
    tag(12, "fmt ");
    put(16, 16, 4);
    put(20, format.encoding == Format::ieee_float ? 3 : 1, 2);
    put(22, format.channels, 2);
    put(24, format.rate, 4);
    put(28, format.rate * format.frame_bytes(), 4);
    put(32, format.frame_bytes(), 2);
    put(34, format.bits, 2);
    tag(36, "data");
    put(40, data_bytes, 4);
    return h;
}

}  // namespace clipbundle::inspect
