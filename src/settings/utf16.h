// UTF-16 settings files, as Windows editors save them ("Unicode"): known by their
// byte-order mark, read as UTF-8 and written back in their own byte order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clipbundle::profile::utf16 {

enum class Order { none, little_endian, big_endian };

// The byte order that text's mark gives (FF FE or FE FF); none without a mark.
Order order_of(std::string_view text);

// A place where a character starts, in the decoded text and in the UTF-16 bytes.
struct Mark {
    std::size_t decoded = 0;
    std::size_t source = 0;
};

// The UTF-16 text after its mark, as UTF-8; a lone surrogate reads as U+FFFD, and
// an odd last byte is left out. A second mark is a character, U+FEFF. With marks,
// a place every few thousand characters goes there, in order, so that source_span
// need not decode from the start.
std::string decode(std::string_view text, Order order, std::vector<Mark>* marks = nullptr);

// Where the bytes begin to end of decode(text, order) come from in text: the
// offsets of the characters they start in (the end of what decodes, for the size
// of the decoded text). Found by decoding again from the last of marks (as decode
// made them) at or before begin, or from the start.
std::pair<std::size_t, std::size_t> source_span(std::string_view text, Order order, std::size_t begin,
                                                std::size_t end, const std::vector<Mark>* marks = nullptr);

// utf8 as UTF-16 code units in order; nullopt when it is no valid UTF-8.
std::optional<std::string> encode(std::string_view utf8, Order order);

}  // namespace clipbundle::profile::utf16
