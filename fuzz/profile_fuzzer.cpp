// Fuzz target for the profile reader and writer, on INI text in memory: each
// input as it stands, behind a UTF-16 mark as raw code units, and widened to
// UTF-16 character by character. Beyond not crashing, every text must keep these
// promises:
//  - a read never returns more than 2047 bytes;
//  - after a key is written, it reads back as written, and every other section
//    and key reads back as before;
//  - the bytes outside the written line are unchanged (for UTF-16, the
//    characters: the text as it is read);
//  - writing the same value again changes nothing;
//  - a reader that has read the text writes the same bytes, and then reads
//    every key as a new reader of the result does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/profile.h"
#include "settings/utf16.h"

namespace {

namespace utf16 = clipbundle::profile::utf16;
using clipbundle::profile::max_value_bytes;
using clipbundle::profile::read_value;
using clipbundle::profile::write_value;

// Stops the run, naming the promise that was broken.
void require(bool kept, const char* promise) {
    if (kept) return;
    std::fprintf(stderr, "broken: %s\n", promise);
    std::abort();
}

// s in ASCII lower case.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// s without spaces and tabs at the ends (a rough cut: names only need to be likely).
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Section and key names worth reading back: those the text seems to hold, and ours.
void collect_names(std::string_view text, std::vector<std::string>& sections, std::vector<std::string>& keys) {
    sections = {"wavfiles", "other", ""};
    keys = {"file1", "file2", "x"};
    std::size_t at = 0;
    while (at < text.size() && sections.size() < 12 && keys.size() < 12) {
        std::size_t stop = text.find_first_of("\r\n", at);
        if (stop == std::string_view::npos) stop = text.size();
        const std::string_view line = trimmed(text.substr(at, stop - at));
        const std::size_t close = line.rfind(']');
        if (!line.empty() && line.front() == '[' && close != std::string_view::npos)
            sections.emplace_back(trimmed(line.substr(1, close - 1)));
        else if (line.find('=') != std::string_view::npos)
            keys.emplace_back(trimmed(line.substr(0, line.find('='))));
        at = stop + 1;
    }
}

// True when old and changed differ only inside one line of old: what old loses
// between their common start and common end holds no line break.
bool changes_one_line(std::string_view old, std::string_view changed) {
    std::size_t head = 0;
    while (head < old.size() && head < changed.size() && old[head] == changed[head]) ++head;
    std::size_t tail = 0;
    while (tail < old.size() - head && tail < changed.size() - head &&
           old[old.size() - 1 - tail] == changed[changed.size() - 1 - tail])
        ++tail;
    return old.substr(head, old.size() - head - tail).find_first_of("\r\n") == std::string_view::npos;
}

// text as its lines are read: UTF-16 decoded, anything else as it stands.
std::string lines_of(std::string_view text) {
    const utf16::Order order = utf16::order_of(text);
    return order == utf16::Order::none ? std::string(text) : utf16::decode(text, order);
}

// text widened to UTF-16, one code unit per byte, behind the mark of its order.
std::string widened(std::string_view text, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : text) {
        out += big_endian ? '\0' : c;
        out += big_endian ? c : '\0';
    }
    return out;
}

// Checks every promise on text; choice picks what is written.
void check(std::string_view text, std::size_t choice) {
    const char* const sections[] = {"wavfiles", "WavFiles"};
    const char* const keys[] = {"file1", "file2", "FILE1", "key"};
    const char* const values[] = {"", "a.wav"};
    const std::string section = sections[choice % 2];
    const std::string key = keys[(choice / 2) % 4];
    const std::string value = values[(choice / 8) % 2];

    std::vector<std::string> names, key_names;
    collect_names(lines_of(text), names, key_names);
    for (const std::string& s : names)
        for (const std::string& k : key_names)
            require(read_value(text, s, k).value_or("").size() <= max_value_bytes, "a read fits 2047 bytes");

    const std::optional<std::string> written = write_value(text, section, key, value);
    require(written.has_value(), "a storable key is written");
    require(read_value(*written, section, key) == value, "the written key reads back");
    for (const std::string& s : names)
        for (const std::string& k : key_names)
            if (lower(s) != lower(section) || lower(k) != lower(key))
                require(read_value(*written, s, k) == read_value(text, s, k), "other keys read as before");
    // In UTF-16 a byte 0A or 0D may be half of any character: there the text as
    // read is what must keep its lines.
    require(changes_one_line(lines_of(text), lines_of(*written)), "bytes outside the written line are kept");
    require(write_value(*written, section, key, value) == written, "writing again changes nothing");

    // A reader that has read the text plans and makes the same write, and then
    // reads what a new reader of the result reads.
    std::string edited(text);
    clipbundle::profile::Reader reader(edited);
    (void)reader.value(names[choice % names.size()], "file1");
    const std::optional<clipbundle::profile::Change> change = reader.plan(section, key, value);
    require(change.has_value(), "a reader plans a storable key");
    reader.apply(edited, *change);
    require(edited == *written, "a reader writes what write_value writes");
    for (const std::string& s : names)
        for (const std::string& k : key_names)
            require(reader.value(s, k) == read_value(edited, s, k), "a reader reads on from what it wrote");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The input's size picks what is written, so every seed file is plain INI text.
    check(text, size);
    check("\xFF\xFE" + std::string(text), size);
    check(widened(text, size % 3 == 0), size);
    return 0;
}
