#include "settings/utf16.h"

#include <cstdint>

namespace clipbundle::profile::utf16 {
namespace {

constexpr char32_t replacement = 0xFFFD;

// The code unit at offset at of text, in order.
char16_t unit_at(std::string_view text, std::size_t at, Order order) {
    const auto first = static_cast<unsigned char>(text[at]);
    const auto second = static_cast<unsigned char>(text[at + 1]);
    return static_cast<char16_t>(order == Order::little_endian ? first | (second << 8) : (first << 8) | second);
}

// Appends code point c to out as UTF-8.
void put_utf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Appends code unit u to out in order.
void put_unit(char32_t u, Order order, std::string& out) {
    const auto high = static_cast<char>((u >> 8) & 0xFF);
    const auto low = static_cast<char>(u & 0xFF);
    out += order == Order::little_endian ? low : high;
    out += order == Order::little_endian ? high : low;
}

// The length of the UTF-8 sequence at utf8[at], its code point in c; 0 for a
// sequence that is invalid, overlong or a surrogate.
std::size_t next_code_point(std::string_view utf8, std::size_t at, char32_t& c) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t length =
        lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > utf8.size()) return 0;
    c = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(utf8[at + i]);
        if ((byte & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte & 0x3Fu);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

Order order_of(std::string_view text) {
    if (text.substr(0, 2) == "\xFF\xFE") return Order::little_endian;
    if (text.substr(0, 2) == "\xFE\xFF") return Order::big_endian;
    return Order::none;
}

namespace {

// Decodes text from its mark on, calling take(c, begin) for each code point c
// with the offset of its first unit; the offset where decoding stopped.
template <typename Take>
std::size_t each_code_point(std::string_view text, Order order, Take take) {
    std::size_t at = 2;
    while (at + 1 < text.size()) {
        const std::size_t begin = at;
        const char16_t unit = unit_at(text, at, order);
        at += 2;
        char32_t c = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size()) {
            const char16_t low = unit_at(text, at, order);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        take(c >= 0xD800 && c <= 0xDFFF ? replacement : c, begin);
    }
    return at;
}

// Bytes of c in UTF-8.
std::size_t utf8_size(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

std::string decode(std::string_view text, Order order) {
    std::string out;
    out.reserve(text.size() / 2);
    each_code_point(text, order, [&out](char32_t c, std::size_t) { put_utf8(c, out); });
    return out;
}

std::pair<std::size_t, std::size_t> source_span(std::string_view text, Order order, std::size_t begin,
                                                std::size_t end) {
    std::size_t decoded = 0;  // bytes decoded so far
    std::size_t from = std::string_view::npos;
    std::size_t to = std::string_view::npos;
    const std::size_t stop = each_code_point(text, order, [&](char32_t c, std::size_t at) {
        const std::size_t next = decoded + utf8_size(c);
        if (from == std::string_view::npos && begin < next) from = at;
        if (to == std::string_view::npos && end < next) to = at;
        decoded = next;
    });
    return {from == std::string_view::npos ? stop : from, to == std::string_view::npos ? stop : to};
}

std::optional<std::string> encode(std::string_view utf8, Order order) {
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t c = 0;
        const std::size_t length = next_code_point(utf8, at, c);
        if (length == 0) return std::nullopt;
        at += length;
        if (c < 0x10000) {
            put_unit(c, order, out);
        } else {
            put_unit(0xD800 + ((c - 0x10000) >> 10), order, out);
            put_unit(0xDC00 + ((c - 0x10000) & 0x3FF), order, out);
        }
    }
    return out;
}

}  // namespace clipbundle::profile::utf16
