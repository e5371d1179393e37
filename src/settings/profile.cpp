#include "settings/profile.h"

#include <algorithm>
#include <vector>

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
    std::string_view name;        // section or key name, trimmed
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
std::string_view c_string(std::string_view s) { return s.substr(0, s.find('\0')); }

// c in ASCII lower case.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when a and b are the same name, ASCII case ignored.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Offset where the lines start: past a UTF-8 byte-order mark, if any.
std::size_t first_line(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

// The line starting at begin, classified; its break is LF, CR LF or a lone CR.
Line scan_line(std::string_view text, std::size_t begin) {
    Line line;
    line.begin = begin;
    std::size_t stop = text.find_first_of("\r\n", begin);
    if (stop == std::string_view::npos) stop = text.size();
    const bool has_break = stop < text.size();
    line.end = stop + (has_break ? 1 : 0);
    if (has_break && text[stop] == '\r' && line.end < text.size() && text[line.end] == '\n') ++line.end;

    const std::string_view content = trim(text.substr(begin, stop - begin));
    const std::size_t content_at = content.empty() ? begin : static_cast<std::size_t>(content.data() - text.data());
    const std::size_t close = content.rfind(']');  // "[a]b]" names section "a]b"
    if (content.empty()) {
        line.kind = Kind::blank;
    } else if (content.front() == ';') {
        line.kind = Kind::comment;
    } else if (content.front() == '[' && close != std::string_view::npos) {
        line.kind = Kind::section;
        line.name = c_string(trim(content.substr(1, close - 1)));
    } else {
        line.kind = Kind::key;
        const std::size_t equals = content.find('=');
        line.name = c_string(trim(content.substr(0, equals)));
        line.has_value = equals != std::string_view::npos;
        const std::string_view value = line.has_value ? trim(content.substr(equals + 1)) : std::string_view();
        line.value_begin = line.has_value && !value.empty()
                               ? static_cast<std::size_t>(value.data() - text.data())
                               : content_at + content.size();
        line.value_end = line.value_begin + value.size();
    }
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

// Finds the first section named section and, in it, the first key named key.
Place locate(std::string_view text, std::string_view section, std::string_view key) {
    Place place;
    bool inside = false;
    for (std::size_t at = first_line(text); at < text.size();) {
        const Line line = scan_line(text, at);
        at = line.end;
        if (line.kind == Kind::section) {
            if (inside) break;  // only the first section of a name counts
            inside = same_name(line.name, section);
            if (inside) place.section_line_end = line.end;
        } else if (inside && line.kind == Kind::key) {
            place.last_key_end = line.end;
            if (same_name(line.name, key)) {
                place.key_found = true;
                place.key = line;
                return place;
            }
        }
    }
    return place;
}

// The first line break in text, or fallback when it has none.
std::string_view line_break_of(std::string_view text, std::string_view fallback) {
    const std::size_t at = text.find_first_of("\r\n");
    if (at == std::string_view::npos) return fallback;
    if (text[at] == '\n') return "\n";
    return text.substr(at + 1, 1) == "\n" ? "\r\n" : "\r";
}

// A change to a text: erase bytes from at on, then insert bytes there.
struct Edit {
    std::size_t at = 0;
    std::size_t erase = 0;
    std::string insert;
};

// The edit that puts whole lines at offset at, a line's start or the text's end;
// after an unterminated last line, a line break goes first.
Edit insert_lines(std::string_view text, std::size_t at, std::string_view lines, std::string_view brk) {
    const bool unterminated = at > first_line(text) && text[at - 1] != '\n' && text[at - 1] != '\r';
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

// The value of key in section of text read as it stands, not yet cut.
std::optional<std::string> find_value(std::string_view text, std::string_view section, std::string_view key) {
    const Place place = locate(text, section, key);
    // A key line without '=' still counts as the key (a later one of that name is
    // not looked at), but has no value: the caller's default stands, as with the API.
    if (!place.key_found || !place.key.has_value) return std::nullopt;
    return std::string(value_of(text, place.key));
}

// The edit of text that sets key of section to value, whose new lines end in the
// text's own line break (brk when it has none); nothing to change when it holds
// the value already.
Edit plan_write(std::string_view text, std::string_view section, std::string_view key, std::string_view value,
                std::string_view brk) {
    const Place place = locate(text, section, key);
    brk = line_break_of(text.substr(first_line(text)), brk);
    const std::string key_line = std::string(key) + "=" + std::string(value) + std::string(brk);
    if (place.key_found) {
        const Line& line = place.key;
        if (line.has_value && value_of(text, line) == value) return {};
        return {line.value_begin, line.value_end - line.value_begin, (line.has_value ? "" : "=") + std::string(value)};
    }
    if (place.section_line_end != std::string_view::npos) {
        const std::size_t at = place.last_key_end != std::string_view::npos ? place.last_key_end
                                                                          : place.section_line_end;
        return insert_lines(text, at, key_line, brk);
    }
    return insert_lines(text, text.size(), "[" + std::string(section) + "]" + std::string(brk) + key_line, brk);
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

std::optional<std::string> read_value(std::string_view text, std::string_view section,
                                      std::string_view key) {
    const utf16::Order order = utf16::order_of(text);
    if (order == utf16::Order::none) {
        std::optional<std::string> value = find_value(text, section, key);
        if (value) value->resize(std::min(value->size(), max_value_bytes));
        return value;
    }
    std::optional<std::string> value = find_value(utf16::decode(text, order), section, key);
    if (value) *value = cut_at_character(std::move(*value), max_value_bytes);
    return value;
}

std::optional<std::string> write_value(std::string_view text, std::string_view section,
                                       std::string_view key, std::string_view value) {
    if (!storable(section, key, value)) return std::nullopt;
    const utf16::Order order = utf16::order_of(text);
    if (order == utf16::Order::none) {
        const Edit edit = plan_write(text, section, key, value, "\n");
        return std::string(text).replace(edit.at, edit.erase, edit.insert);
    }
    // The edit is planned on the decoded text and made on the UTF-16 bytes, so
    // every byte outside it stays as it was, invalid ones included. A new line
    // takes the CR LF that Windows editors use, unless the file has its own.
    std::vector<std::size_t> origin;
    const Edit edit = plan_write(utf16::decode(text, order, &origin), section, key, value, "\r\n");
    const std::optional<std::string> insert = utf16::encode(edit.insert, order);
    if (!insert) return std::nullopt;
    const std::size_t begin = origin[edit.at];
    return std::string(text).replace(begin, origin[edit.at + edit.erase] - begin, *insert);
}

}  // namespace clipbundle::profile
