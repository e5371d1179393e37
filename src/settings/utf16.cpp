#include "settings/utf16.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace clipbundle::profile::utf16 {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Code units decoded between two marks: a mark per 8 KiB of UTF-16 keeps the
// walk of source_span short and the marks a fraction of a percent of the text.
constexpr std::size_t units_per_mark = 4096;

// The code unit at offset at of text, in order.
char16_t unit_at(std::string_view text, std::size_t at, Order order) {
    const auto first = static_cast<unsigned char>(text[at]);
    const auto second = static_cast<unsigned char>(text[at + 1]);
    return static_cast<char16_t>(order == Order::little_endian ? first | (second << 8) : (first << 8) | second);
}

// The eight bytes at p as a number, the first in the lowest byte, whatever the
// machine's byte order.
std::uint64_t little_endian_word(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? __builtin_bswap64(word) : word;
}

// The four bytes at p as a number, the first in the lowest byte, whatever the
// machine's byte order.
std::uint64_t little_endian_word_of_four(const char* p) {
    std::uint32_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? __builtin_bswap32(word) : word;
}

// Stores the four bytes of word at p, the lowest first, whatever the machine's byte order.
void store_little_endian(char* p, std::uint32_t word) {
    if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) word = __builtin_bswap32(word);
    std::memcpy(p, &word, sizeof word);
}

// In a little-endian word of four code units, the bits that are 0 in ASCII units
// (the high byte and the top bit of the low one), for each byte order.
constexpr std::uint64_t non_ascii_le = 0xFF80FF80FF80FF80u;
constexpr std::uint64_t non_ascii_be = 0x80FF80FF80FF80FFu;

// The four ASCII units of word (low bytes at even places) as four bytes, the first lowest.
std::uint32_t pack_ascii(std::uint64_t word) {
    word = (word | (word >> 8)) & 0x0000FFFF0000FFFFu;
    return static_cast<std::uint32_t>(word | (word >> 16));
}

// Writes code point c at p as UTF-8; the bytes written.
std::size_t put_utf8(char32_t c, char* p) {
    if (c < 0x80) {
        p[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        p[0] = static_cast<char>(0xC0 | (c >> 6));
        p[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        p[0] = static_cast<char>(0xE0 | (c >> 12));
        p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        p[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    p[0] = static_cast<char>(0xF0 | (c >> 18));
    p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    p[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Writes code unit u at p in order.
void put_unit(char32_t u, Order order, char* p) {
    const auto high = static_cast<char>((u >> 8) & 0xFF);
    const auto low = static_cast<char>(u & 0xFF);
    p[0] = order == Order::little_endian ? low : high;
    p[1] = order == Order::little_endian ? high : low;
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

// The code point whose first unit is at text[at], a lone surrogate as U+FFFD;
// at moves past its units.
char32_t code_point_at(std::string_view text, std::size_t& at, Order order) {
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
    return c >= 0xD800 && c <= 0xDFFF ? replacement : c;
}

// Bytes of c in UTF-8.
std::size_t utf8_size(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

Order order_of(std::string_view text) {
    if (text.substr(0, 2) == "\xFF\xFE") return Order::little_endian;
    if (text.substr(0, 2) == "\xFE\xFF") return Order::big_endian;
    return Order::none;
}

std::string decode(std::string_view text, Order order, std::vector<Mark>* marks) {
    const std::size_t units_end = text.size() < 2 ? 2 : text.size() - (text.size() % 2);  // past the last whole unit
    const std::uint64_t non_ascii = order == Order::little_endian ? non_ascii_le : non_ascii_be;
    const unsigned ascii_shift = order == Order::little_endian ? 0 : 8;
    // Sized once for an ASCII text, with room for one stretch at three bytes a
    // unit: before a stretch is decoded there is room for its worst case, and the
    // string grows past what the text needs only when its characters need more.
    constexpr std::size_t stretch_room = 3 * units_per_mark + 8;
    std::string out((units_end - 2) / 2 + stretch_room, '\0');
    if (marks != nullptr) marks->reserve(marks->size() + (units_end - 2) / (2 * units_per_mark) + 1);
    std::size_t length = 0;
    for (std::size_t at = 2; at < units_end;) {
        if (marks != nullptr) marks->push_back({length, at});
        if (out.size() - length < stretch_room) out.resize(std::max(out.size() + out.size() / 2, length + stretch_room));
        char* const begin = &out[0];
        char* p = begin + length;
        const std::size_t stop = std::min(units_end, at + 2 * units_per_mark);
        while (at < stop) {
            // Eight ASCII units at a time: settings files are almost all ASCII.
            if (at + 16 <= stop) {
                const std::uint64_t first = little_endian_word(text.data() + at);
                const std::uint64_t second = little_endian_word(text.data() + at + 8);
                if (((first | second) & non_ascii) == 0) {
                    store_little_endian(p, pack_ascii(first >> ascii_shift));
                    store_little_endian(p + 4, pack_ascii(second >> ascii_shift));
                    p += 8;
                    at += 16;
                    continue;
                }
            }
            p += put_utf8(code_point_at(text, at, order), p);
        }
        length = static_cast<std::size_t>(p - begin);
    }
    out.resize(length);
    return out;
}

std::pair<std::size_t, std::size_t> source_span(std::string_view text, Order order, std::size_t begin,
                                                std::size_t end, const std::vector<Mark>* marks) {
    Mark from{0, 2};
    if (marks != nullptr && !marks->empty()) {
        // The last mark at or before begin.
        const auto after = std::upper_bound(marks->begin(), marks->end(), begin,
                                            [](std::size_t at, const Mark& mark) { return at < mark.decoded; });
        if (after != marks->begin()) from = *(after - 1);
    }
    std::size_t decoded = from.decoded;  // bytes decoded before at
    std::size_t at = from.source;
    std::size_t first = std::string_view::npos;
    while (at + 1 < text.size()) {
        const std::size_t unit = at;
        const std::size_t next = decoded + utf8_size(code_point_at(text, at, order));
        if (first == std::string_view::npos && begin < next) first = unit;
        if (end < next) return {first, unit};
        decoded = next;
    }
    return {first == std::string_view::npos ? at : first, at};
}

std::optional<std::string> encode(std::string_view utf8, Order order) {
    std::string out(2 * utf8.size(), '\0');  // an ASCII text's size; others need no more
    std::size_t length = 0;
    const unsigned ascii_shift = order == Order::little_endian ? 0 : 8;
    for (std::size_t at = 0; at < utf8.size();) {
        // ASCII, four bytes to four units at a time, without taking characters apart.
        while (at + 4 <= utf8.size()) {
            std::uint32_t four = 0;
            std::memcpy(&four, utf8.data() + at, sizeof four);  // the bytes' order does not matter for the test
            if ((four & 0x80808080u) != 0) break;
            std::uint64_t units = little_endian_word_of_four(utf8.data() + at);
            units = (units | (units << 16)) & 0x0000FFFF0000FFFFu;
            units = (units | (units << 8)) & 0x00FF00FF00FF00FFu;
            store_little_endian(&out[length], static_cast<std::uint32_t>(units << ascii_shift));
            store_little_endian(&out[length + 4], static_cast<std::uint32_t>((units << ascii_shift) >> 32));
            length += 8;
            at += 4;
        }
        while (at < utf8.size() && static_cast<unsigned char>(utf8[at]) < 0x80) {
            put_unit(static_cast<unsigned char>(utf8[at]), order, &out[length]);
            length += 2;
            ++at;
        }
        if (at == utf8.size()) break;
        char32_t c = 0;
        const std::size_t size = next_code_point(utf8, at, c);
        if (size == 0) return std::nullopt;
        at += size;
        if (c < 0x10000) {
            put_unit(c, order, &out[length]);
            length += 2;
        } else {
            put_unit(0xD800 + ((c - 0x10000) >> 10), order, &out[length]);
            put_unit(0xDC00 + ((c - 0x10000) & 0x3FF), order, &out[length + 2]);
            length += 4;
        }
    }
    out.resize(length);
    return out;
}

}  // namespace clipbundle::profile::utf16
