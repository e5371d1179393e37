// Reading and writing single keys of INI ("profile") text the way the Windows
// profile functions do, so a setup.ini means the same on every platform.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace clipbundle::profile {

// Longest value a read returns; longer values are cut (the Windows API reads
// into a 2048-byte buffer that also holds the terminating zero).
constexpr std::size_t max_value_bytes = 2047;

// The value of key in the first section named section; nullopt when absent
// (or when the first line naming the key has no '=').
std::optional<std::string> read_value(std::string_view text, std::string_view section,
                                      std::string_view key);

// text with key of section set to value, every other byte kept; nullopt when the
// names or the value cannot be stored in INI text (line breaks, '=' in a key...).
std::optional<std::string> write_value(std::string_view text, std::string_view section,
                                       std::string_view key, std::string_view value);

}  // namespace clipbundle::profile
