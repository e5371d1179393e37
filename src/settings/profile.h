// Reading and writing single keys of INI ("profile") text the way the Windows
// profile functions do, so a setup.ini means the same on every platform.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/utf16.h"

namespace clipbundle::profile {

// Longest value a read returns; longer values are cut (the Windows API reads
// into a 2048-byte buffer that also holds the terminating zero).
constexpr std::size_t max_value_bytes = 2047;

// The value of key in the first section named section; nullopt when absent
// (or when the first line naming the key has no '=').
std::optional<std::string> read_value(std::string_view text, std::string_view section,
                                      std::string_view key);

// A change to a text: erase bytes from at on, then insert bytes there.
struct Edit {
    std::size_t at = 0;
    std::size_t erase = 0;
    std::string insert;
};

// A key set in a text: the edit of its bytes, and the same edit of the lines
// they are read as (the same for all but a UTF-16 text).
struct Change {
    Edit bytes;
    Edit lines;
};

// Reads the keys of one INI text, UTF-16 decoded once, each section found once:
// a run reads several keys of one section from one version of its file, and
// plans a key's write-back on what it found.
class Reader {
public:
    explicit Reader(std::string_view text);
    // As read_value on the text.
    std::optional<std::string> value(std::string_view section, std::string_view key);
    // As plan_value on the text, planned on its lines as read and the section found.
    std::optional<Change> plan(std::string_view section, std::string_view key, std::string_view value);
    // Makes change, the one this reader planned last, in text, the text it reads
    // (a std::string, a platform::Text), and reads the result from then on.
    template <class Text>
    void apply(Text& text, const Change& change) {
        // In place: the text and its decoded lines are each one buffer, and an
        // edit near the end moves only what follows it.
        text.replace(change.bytes.at, change.bytes.erase, change.bytes.insert);
        applied(text, change);
    }

private:
    // Reads text, the text with change made, from then on.
    void applied(std::string_view text, const Change& change);
    std::string_view lines() const { return utf16_ ? std::string_view(decoded_) : text_; }
    // Where the lines of the first section named section start; npos when there is none.
    std::size_t section_lines(std::string_view section);

    std::string_view text_;           // the text as read
    std::string decoded_;             // a UTF-16 text as UTF-8
    std::vector<utf16::Mark> marks_;  // where its characters come from, now and then
    utf16::Order order_ = utf16::Order::none;
    std::size_t start_ = 0;           // where the first line starts
    bool utf16_ = false;
    std::string section_;             // the section found last, and where its lines start
    std::size_t section_at_ = 0;
    bool section_found_ = false;
};

// The edit of text that sets key of section to value, every other byte kept (an
// empty one when text holds the value already); nullopt when the names or the
// value cannot be stored in INI text (line breaks, '=' in a key...).
std::optional<Edit> plan_value(std::string_view text, std::string_view section, std::string_view key,
                               std::string_view value);

// text with edit made.
std::string apply(std::string_view text, const Edit& edit);

// text with key of section set to value, as plan_value plans it.
std::optional<std::string> write_value(std::string_view text, std::string_view section,
                                       std::string_view key, std::string_view value);

}  // namespace clipbundle::profile
