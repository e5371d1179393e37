#include "inspect/crc32.h"

#include <array>
#include <cstdio>

namespace clipbundle::inspect {
namespace {

// The CRC of each byte value (table 0), and of it followed by k zero bytes
// (table k): eight bytes are taken at a time, each through its own table.
std::array<std::array<std::uint32_t, 256>, 8> make_tables() {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (std::size_t k = 1; k < 8; ++k) tables[k][n] = tables[0][tables[k - 1][n] & 0xFF] ^ (tables[k - 1][n] >> 8);
    return tables;
}

constexpr std::uint32_t polynomial = 0xEDB88320u;

// a times b modulo the polynomial, both reflected as the CRC is.
std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) product ^= b;
        b = (b & 1) != 0 ? (b >> 1) ^ polynomial : b >> 1;
    }
    return product;
}

// x to the power 8 * bytes modulo the polynomial, by squaring.
std::uint32_t power_of_bytes(std::uint64_t bytes) {
    std::uint32_t square = 1u << 30;  // x^1
    for (int k = 0; k < 3; ++k) square = multiply(square, square);  // x^8: one byte
    std::uint32_t power = 1u << 31;  // x^0
    for (; bytes != 0; bytes >>= 1, square = multiply(square, square))
        if ((bytes & 1) != 0) power = multiply(square, power);
    return power;
}

}  // namespace

std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t b_length) {
    return multiply(power_of_bytes(b_length), crc_a) ^ crc_b;
}

std::uint32_t crc32(std::uint32_t crc, const unsigned char* bytes, std::size_t count) {
    static const std::array<std::array<std::uint32_t, 256>, 8> t = make_tables();
    crc = ~crc;
    for (; count >= 8; count -= 8, bytes += 8) {
        // The bytes are put together in order, whatever the machine's byte order.
        const std::uint32_t low = crc ^ (bytes[0] | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
                                         (std::uint32_t{bytes[3]} << 24));
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    }
    for (; count > 0; --count, ++bytes) crc = t[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string crc_text(std::uint32_t crc) {
    char text[9];
    (void)std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
    return text;
}

}  // namespace clipbundle::inspect
