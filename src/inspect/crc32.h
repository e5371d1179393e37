// CRC-32 as zlib computes it (and Python's zlib.crc32, and most device
// bootloaders): the reflected polynomial 0xEDB88320, starting and ending inverted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace clipbundle::inspect {

// crc carried on over count bytes at bytes; 0 to start.
std::uint32_t crc32(std::uint32_t crc, const unsigned char* bytes, std::size_t count);

// The CRC of a then b, from crc_a of a and crc_b of b, b_length bytes long, as
// zlib's crc32_combine gives it: no byte is read again.
std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t b_length);

// crc as 8 lower-case hex digits.
std::string crc_text(std::uint32_t crc);

}  // namespace clipbundle::inspect
