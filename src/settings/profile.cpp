#include "settings/profile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "settings/utf16.h"

namespace clipbundle::profile {
namespace {

// What one line of INI text is.
enum class Kind { blank, comment, section, key };

// One line, as offsets into the text it was scanned from.
struct Line {
    std::size_t begin = 0;  // first byte of the line
    std::size_t end = 0;    // one past its line break (or the text's end)
    Kind kind = Kind::blank;
    std::string_view name;        // section or key name, trimmed (it ends at a NUL, if any)
    bool has_value = false;       // a key line holding '='
    std::size_t value_begin = 0;  // the trimmed value's span
    std::size_t value_end = 0;
};

// True for the bytes a line is trimmed of: white space and the DOS end-of-file mark.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a'; }

// s without blank bytes at either end.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// s up to its first NUL byte: names and values are C strings to the profile API.
std::string_view c_string(std::string_view s) {
    std::size_t length = 0;
    while (length < s.size() && s[length] != '\0') ++length;
    return s.substr(0, length);
}

// The offset of the last c in text from begin to end, or end when there is none.
std::size_t last_of(std::string_view text, std::size_t begin, std::size_t end, char c) {
    for (std::size_t at = end; at > begin; --at)
        if (text[at - 1] == c) return at - 1;
    return end;
}

// The offset of the first c in text from begin to end, or end when there is none.
std::size_t first_of(std::string_view text, std::size_t begin, std::size_t end, char c) {
    while (begin < end && text[begin] != c) ++begin;
    return begin;
}

// c in ASCII lower case.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when name, up to a NUL if it holds one (names are C strings to the
// profile API), is wanted, which holds none, ASCII case ignored.
bool same_name(std::string_view name, std::string_view wanted) {
    if (name.size() < wanted.size() || (name.size() > wanted.size() && name[wanted.size()] != '\0')) return false;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (lower(name[i]) != lower(wanted[i])) return false;
    return true;
}

// Offset where the lines of a plain text start: past a UTF-8 byte-order mark,
// if any. (A decoded UTF-16 text starts at 0: a second mark there is text.)
std::size_t first_line(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

// The eight bytes at p as a number, the first in the lowest byte, whatever the
// machine's byte order.
std::uint64_t little_endian_word(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? __builtin_bswap64(word) : word;
}

// The bytes of word that are a CR or an LF, as their high bits, exact up to the
// first such byte (past it a borrow may mark others): each byte of word ^ c is
// zero where word has c, and (x - 0x01..) & ~x has its high bit set there.
std::uint64_t break_bits(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const std::uint64_t lf = word ^ (ones * '\n');
    const std::uint64_t cr = word ^ (ones * '\r');
    return (((lf - ones) & ~lf) | ((cr - ones) & ~cr)) & highs;
}

// The first CR or LF in text at or after at; the text's size when there is none.
// Eight bytes at a time: settings files can be megabytes of short lines.
std::size_t next_break(std::string_view text, std::size_t at) {
    for (; at + 8 <= text.size(); at += 8) {
        const std::uint64_t bits = break_bits(little_endian_word(text.data() + at));
        if (bits != 0) return at + static_cast<std::size_t>(__builtin_ctzll(bits) / 8);
    }
    while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
    return at;
}

// Where the line whose content ends at stop ends: past its break, CR LF counting as one.
std::size_t line_end(std::string_view text, std::size_t stop) {
    if (stop == text.size()) return stop;
    return stop + (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n' ? 2 : 1);
}

// The line starting at begin, classified; its break is LF, CR LF or a lone CR.
Line scan_line(std::string_view text, std::size_t begin) {
    Line line;
    line.begin = begin;
    const std::size_t stop = next_break(text, begin);
    line.end = line_end(text, stop);

    std::size_t first = begin;
    while (first < stop && is_blank(text[first])) ++first;
    if (first == stop) return line;  // blank
    if (text[first] == ';') {
        line.kind = Kind::comment;
        return line;
    }
    line.kind = Kind::key;
    std::size_t last = stop;  // the content is text from first to last
    while (is_blank(text[last - 1])) --last;
    const std::size_t close = text[first] == '[' ? last_of(text, first, last, ']') : last;  // "[a]b]" names "a]b"
    if (close < last) {
        line.kind = Kind::section;
        line.name = trim(text.substr(first + 1, close - first - 1));
        return line;
    }
    const std::size_t equals = first_of(text, first, last, '=');
    line.name = trim(text.substr(first, equals - first));
    line.has_value = equals < last;
    std::size_t value = line.has_value ? equals + 1 : last;
    while (value < last && is_blank(text[value])) ++value;
    line.value_begin = value;
    line.value_end = last;
    return line;
}

// value without one pair of matching outer quotes, if it has them.
std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The value a key line holds, unquoted but not yet cut to max_value_bytes.
std::string_view value_of(std::string_view text, const Line& line) {
    return unquote(c_string(text.substr(line.value_begin, line.value_end - line.value_begin)));
}

// Where a section and a key stand in the text; npos for what is not there.
struct Place {
    std::size_t section_line_end = std::string_view::npos;  // after the header line
    std::size_t last_key_end = std::string_view::npos;      // after the section's last key line
    bool key_found = false;
    Line key;
};

// True when the byte at at is the first non-blank one of its line, whose lines
// start at start.
bool starts_line(std::string_view text, std::size_t start, std::size_t at) {
    while (at > start && is_blank(text[at - 1])) --at;
    return at == start || text[at - 1] == '\n' || text[at - 1] == '\r';
}

// Where the lines of the first section named section start, from the line at
// start on; npos when there is none. Only the '[' that begin lines are looked at,
// found by memchr: most of a large file is keys and comments.
std::size_t find_section(std::string_view text, std::size_t start, std::string_view section) {
    // A name in the text ends at a NUL, so one asked for with a NUL in it is none of them.
    if (section.find('\0') != std::string_view::npos) return std::string_view::npos;
    for (std::size_t at = start; at < text.size();) {
        const void* found = std::memchr(text.data() + at, '[', text.size() - at);
        if (found == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        const std::size_t stop = next_break(text, at);
        if (starts_line(text, start, at)) {
            std::size_t last = stop;
            while (is_blank(text[last - 1])) --last;
            const std::size_t close = last_of(text, at, last, ']');  // "[a]b]" names "a]b"
            if (close < last && same_name(trim(text.substr(at + 1, close - at - 1)), section))
                return line_end(text, stop);
        }
        at = stop;  // the next '[' that can begin a section is on a later line
    }
    return std::string_view::npos;
}

// The first key named key in the section whose lines start at lines_at, and
// where that section's last key line ends.
void find_key(std::string_view text, std::size_t lines_at, std::string_view key, Place& place) {
    const bool nameable = key.find('\0') == std::string_view::npos;  // as for sections
    place.section_line_end = lines_at;
    for (std::size_t at = lines_at; at < text.size();) {
        const Line line = scan_line(text, at);
        at = line.end;
        if (line.kind == Kind::section) return;  // only the first section of a name counts
        if (line.kind != Kind::key) continue;
        place.last_key_end = line.end;
        if (nameable && same_name(line.name, key)) {
            place.key_found = true;
            place.key = line;
            return;
        }
    }
}

// The first line break in text from start on, or fallback when it has none.
std::string_view line_break_of(std::string_view text, std::size_t start, std::string_view fallback) {
    const std::size_t at = next_break(text, start);
    if (at == text.size()) return fallback;
    if (text[at] == '\n') return "\n";
    return text.substr(at + 1, 1) == "\n" ? "\r\n" : "\r";
}

// The edit that puts whole lines at offset at, a line's start or the text's end;
// after an unterminated last line (the lines starting at start), a line break goes first.
Edit insert_lines(std::string_view text, std::size_t start, std::size_t at, std::string_view lines,
                  std::string_view brk) {
    const bool unterminated = at > start && text[at - 1] != '\n' && text[at - 1] != '\r';
    return {at, 0, (unterminated ? std::string(brk) : std::string()) + std::string(lines)};
}

// True when none of s's bytes is one of bad.
bool free_of(std::string_view s, std::string_view bad) { return s.find_first_of(bad) == std::string_view::npos; }

// True when section, key and value read back as written once stored.
bool storable(std::string_view section, std::string_view key, std::string_view value) {
    return c_string(section) == section && c_string(key) == key && c_string(value) == value &&
           free_of(section, "\r\n]") && trim(section) == section && free_of(key, "\r\n=") &&
           !key.empty() && trim(key) == key && key.front() != ';' && key.front() != '[' &&
           free_of(value, "\r\n");
}

// The value a found key holds, not yet cut; nullopt when it is missing. A key line
// without '=' still counts as the key (a later one of that name is not looked
// at), but has no value: the caller's default stands, as with the API.
std::optional<std::string> value_found(std::string_view text, const Place& place) {
    if (!place.key_found || !place.key.has_value) return std::nullopt;
    return std::string(value_of(text, place.key));
}

// The edit of text, whose lines start at start and those of the first section
// named section at lines_at (npos when there is none), that sets key of section
// to value; its new lines end in the text's own line break (brk when it has
// none). Nothing to change when it holds the value already.
Edit plan_write(std::string_view text, std::size_t start, std::size_t lines_at, std::string_view section,
                std::string_view key, std::string_view value, std::string_view brk) {
    Place place;
    if (lines_at != std::string_view::npos) find_key(text, lines_at, key, place);
    brk = line_break_of(text, start, brk);
    const std::string key_line = std::string(key) + "=" + std::string(value) + std::string(brk);
    if (place.key_found) {
        const Line& line = place.key;
        if (line.has_value && value_of(text, line) == value) return {};
        return {line.value_begin, line.value_end - line.value_begin, (line.has_value ? "" : "=") + std::string(value)};
    }
    if (place.section_line_end != std::string_view::npos) {
        const std::size_t at = place.last_key_end != std::string_view::npos ? place.last_key_end
                                                                          : place.section_line_end;
        return insert_lines(text, start, at, key_line, brk);
    }
    return insert_lines(text, start, text.size(), "[" + std::string(section) + "]" + std::string(brk) + key_line, brk);
}

// value cut to at most max bytes, never inside a UTF-8 character.
std::string cut_at_character(std::string value, std::size_t max) {
    if (value.size() <= max) return value;
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    value.resize(cut);
    return value;
}

}  // namespace

Reader::Reader(std::string_view text) : text_(text), order_(utf16::order_of(text)) {
    utf16_ = order_ != utf16::Order::none;
    if (utf16_) {
        decoded_ = utf16::decode(text, order_, &marks_);
    } else {
        start_ = first_line(text);
    }
}

std::size_t Reader::section_lines(std::string_view section) {
    if (!(section_found_ && section_ == section)) {  // exactly: a NUL in a name asked for makes it none
        section_ = std::string(section);
        section_at_ = find_section(lines(), start_, section);
        section_found_ = true;
    }
    return section_at_;
}

std::optional<std::string> Reader::value(std::string_view section, std::string_view key) {
    const std::size_t lines_at = section_lines(section);
    if (lines_at == std::string_view::npos) return std::nullopt;
    Place place;
    find_key(lines(), lines_at, key, place);
    std::optional<std::string> value = value_found(lines(), place);
    if (value && utf16_) *value = cut_at_character(std::move(*value), max_value_bytes);
    if (value && !utf16_) value->resize(std::min(value->size(), max_value_bytes));
    return value;
}

std::optional<Change> Reader::plan(std::string_view section, std::string_view key, std::string_view value) {
    if (!storable(section, key, value)) return std::nullopt;
    const std::size_t lines_at = section_lines(section);
    if (!utf16_) {
        Edit edit = plan_write(text_, start_, lines_at, section, key, value, "\n");
        return Change{edit, edit};
    }
    // The edit is planned on the decoded text and made on the UTF-16 bytes, so
    // every byte outside it stays as it was, invalid ones included. A new line
    // takes the CR LF that Windows editors use, unless the file has its own.
    Edit lines = plan_write(decoded_, 0, lines_at, section, key, value, "\r\n");
    std::optional<std::string> insert = utf16::encode(lines.insert, order_);
    if (!insert) return std::nullopt;
    const auto [begin, end] = utf16::source_span(text_, order_, lines.at, lines.at + lines.erase, &marks_);
    return Change{Edit{begin, end - begin, std::move(*insert)}, std::move(lines)};
}

void Reader::applied(std::string_view text, const Change& change) {
    const Edit& bytes = change.bytes;
    const Edit& lines = change.lines;
    text_ = text;
    if (!utf16_) {
        start_ = first_line(text_);
    } else {
        decoded_.replace(lines.at, lines.erase, lines.insert);
        // Marks in what was erased are dropped; those after it move with the text.
        std::size_t out = 0;
        for (const utf16::Mark& mark : marks_) {
            if (mark.decoded > lines.at && mark.decoded < lines.at + lines.erase) continue;
            utf16::Mark moved = mark;
            if (mark.decoded > lines.at) {
                moved.decoded = mark.decoded - lines.erase + lines.insert.size();
                moved.source = mark.source - bytes.erase + bytes.insert.size();
            }
            marks_[out++] = moved;
        }
        marks_.resize(out);
    }
    // The section found last is the one planned on: the edit is in its lines or
    // after them, so they start where they did, unless the edit made the section.
    if (section_found_ && section_at_ == std::string_view::npos) section_found_ = false;
}

std::optional<std::string> read_value(std::string_view text, std::string_view section,
                                      std::string_view key) {
    return Reader(text).value(section, key);
}

std::optional<Edit> plan_value(std::string_view text, std::string_view section, std::string_view key,
                               std::string_view value) {
    std::optional<Change> change = Reader(text).plan(section, key, value);
    if (!change) return std::nullopt;
    return std::move(change->bytes);
}

std::string apply(std::string_view text, const Edit& edit) {
    std::string changed;
    changed.reserve(text.size() - edit.erase + edit.insert.size());
    changed.append(text.substr(0, edit.at)).append(edit.insert).append(text.substr(edit.at + edit.erase));
    return changed;
}

std::optional<std::string> write_value(std::string_view text, std::string_view section,
                                       std::string_view key, std::string_view value) {
    const std::optional<Edit> edit = plan_value(text, section, key, value);
    if (!edit) return std::nullopt;
    return apply(text, *edit);
}

}  // namespace clipbundle::profile
