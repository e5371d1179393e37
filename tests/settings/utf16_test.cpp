// The UTF-16 decoder and encoder against a plain one-unit-at-a-time reading, on
// texts whose characters fall at every place of the decoder's steps and stretches.
#include "settings/utf16.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace clipbundle::profile::utf16 {
namespace {

// Appends code point c to out as UTF-8.
void append_utf8(char32_t c, std::string& out) {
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

// The text's units after the mark, read one at a time: pairs of surrogates
// joined, a lone one as U+FFFD, an odd last byte left out.
std::string plain_decode(const std::string& bytes, bool big_endian) {
    std::vector<char32_t> units;
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
        const auto a = static_cast<unsigned char>(bytes[at]);
        const auto b = static_cast<unsigned char>(bytes[at + 1]);
        units.push_back(static_cast<char32_t>(big_endian ? (a << 8) | b : a | (b << 8)));
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        append_utf8(c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c, out);
    }
    return out;
}

// Long ASCII runs with one other character each, at every offset of the steps
// (and across the stretches between the decoder's marks); with lone surrogates
// among them, or none.
std::vector<std::u16string> texts(bool lone_surrogates = true) {
    const std::u16string others[] = {u"\u00e9", u"\u20ac", u"\U0001F3B5", u"\u0080", u"\u0100", u"\u007f",
                                     std::u16string(1, u'\xD800'), std::u16string(1, u'\xDC00')};
    const std::size_t kinds = lone_surrogates ? 8 : 6;
    std::vector<std::u16string> all;
    for (std::size_t i = 0; i < 40; ++i) {
        std::u16string text;
        for (std::size_t run = 0; text.size() < 9000; ++run)
            text += std::u16string(run * 7 % 23 + i % 9, u'a' + static_cast<char16_t>(run % 26)) + others[(run + i) % kinds];
        all.push_back(text);
    }
    // A pair of surrogates on either side of a stretch's end.
    for (const std::size_t before : {std::size_t{4094}, std::size_t{4095}, std::size_t{4096}, std::size_t{8191}})
        all.push_back(std::u16string(before, u'x') + u"\U0001F3B5" + std::u16string(100, u'y'));
    return all;
}

TEST(Utf16Test, DecodesAsOneUnitAtATime) {
    for (const bool big_endian : {false, true}) {
        for (const std::u16string& text : texts()) {
            for (const bool odd : {false, true}) {
                std::string bytes = testing::utf16(text, big_endian);
                if (odd) bytes += 'A';
                const Order order = big_endian ? Order::big_endian : Order::little_endian;
                std::vector<Mark> marks;
                const std::string decoded = decode(bytes, order, &marks);
                ASSERT_TRUE(decoded == plain_decode(bytes, big_endian)) << "big-endian " << big_endian << ", odd " << odd;
                ASSERT_TRUE(decode(bytes, order) == decoded);
                // A span found from a mark is the span found from the start.
                for (std::size_t at = 0; at <= decoded.size(); at += 997)
                    ASSERT_EQ(source_span(bytes, order, at, at + 3, &marks), source_span(bytes, order, at, at + 3));
                EXPECT_EQ(source_span(bytes, order, decoded.size(), decoded.size(), &marks),
                          source_span(bytes, order, decoded.size(), decoded.size()));
            }
        }
    }
}

TEST(Utf16Test, EncodesWhatItDecodes) {
    for (const bool big_endian : {false, true}) {
        for (const std::u16string& text : texts(false)) {
            const std::string bytes = testing::utf16(text, big_endian);
            const Order order = big_endian ? Order::big_endian : Order::little_endian;
            ASSERT_TRUE(encode(decode(bytes, order), order) == bytes.substr(2)) << "big-endian " << big_endian;
        }
    }
    EXPECT_EQ(encode("a\xC3\xA9\xF0\x9F\x8E\xB5", Order::little_endian), std::string("a\0\xE9\0\x3C\xD8\xB5\xDF", 8));
    EXPECT_EQ(encode("a\xC3\xA9\xF0\x9F\x8E\xB5", Order::big_endian), std::string("\0a\0\xE9\xD8\x3C\xDF\xB5", 8));
    EXPECT_EQ(encode("a\xC3", Order::little_endian), std::nullopt);
}

}  // namespace
}  // namespace clipbundle::profile::utf16
