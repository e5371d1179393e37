/*
 * Sets up a private directory for a test, makes sample bytes and the bundle expected from them,
 * and runs the core inside the test process. The constructor changes the current directory of the
 * whole process, on which relative paths depend, so Scratch objects must be destroyed in the
 * reverse order of their making. Captured output goes beside the working directory and so stays
 * out of its listing.
 */
#include "support/scratch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "pack/run.h"

#ifdef _WIN32
#include <io.h>
#endif

namespace clipbundle::testing {

namespace fs = std::filesystem;

Scratch::Scratch() : previous_(fs::current_path()) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // create_directory returns false for a directory that is already there, and the next n is
    // tried; other failures throw, which ends the loop.
    for (unsigned n = 0;; ++n) {
        base_ = fs::path(::testing::TempDir()) /
                ("clipbundle-" + std::to_string(stamp) + "-" + std::to_string(n));
        if (fs::create_directory(base_)) break;
    }
    dir_ = base_ / "work";
    output_ = base_ / "output";
    fs::create_directory(dir_);
    fs::current_path(dir_);
}

Scratch::~Scratch() {
    std::error_code ignored;
    // The process has to leave the directory first, as Windows will not remove a current one. The
    // error_code forms keep failures from throwing out of the destructor.
    fs::current_path(previous_, ignored);
    fs::remove_all(base_, ignored);
}

std::vector<std::string> entries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) ADD_FAILURE() << "cannot write " << path;
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string source_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // 7 is odd, so i * 7 takes all 256 byte values in 256 steps; shorter results lack some. Seed 1
    // starts 1, 8, 15.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return bytes;
}

std::string utf16(std::u16string_view text, bool big_endian, bool mark) {
    std::string bytes;
    const std::u16string units = (mark ? std::u16string(1, u'\xFEFF') : std::u16string()) + std::u16string(text);
    // "A" behind the mark gives FF FE 41 00, or FE FF 00 41 when big-endian.
    for (const char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? high : low;
        bytes += big_endian ? low : high;
    }
    return bytes;
}

// The clip cut from a source's contents: all after its 44-byte header.
static std::string clip_of(const std::string& source) { return source.size() > 44 ? source.substr(44) : ""; }

// The two big-endian bytes of a clip's length field.
static std::string length_field(std::size_t length) {
    // 300 is 0x012C and gives 01 2C; a length above 65535 keeps just its low 16 bits.
    return {static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
}

std::string expected_bundle(const std::string& first, const std::optional<std::string>& second) {
    // Sources of 46 and 47 bytes leave clips of 2 and 3, so the bundle is 02 00 02 00 03 and then
    // 5 clip bytes. A source of 44 bytes or fewer still counts, with length 0.
    const std::string clip1 = clip_of(first);
    const std::string clip2 = second ? clip_of(*second) : "";
    std::string bundle(1, static_cast<char>(second ? 2 : 1));
    bundle += length_field(clip1.size());
    if (second) bundle += length_field(clip2.size());
    return bundle + clip1 + clip2;
}

::testing::AssertionResult settings_match(const std::optional<std::string>& actual,
                                          const std::optional<std::string>& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "setup.ini holds\n" << actual.value_or("<no file>")
                                         << "\nexpected\n" << expected.value_or("<no file>");
}

int run_captured(const Scratch& scratch, std::string& output) {
    std::FILE* out = std::fopen(scratch.output_file().string().c_str(), "wb");
    if (out == nullptr) {
        ADD_FAILURE() << "cannot open " << scratch.output_file();
        return -1;
    }
#ifdef _WIN32
    const platform::Output to{static_cast<std::intptr_t>(_get_osfhandle(_fileno(out)))};
#else
    const platform::Output to{fileno(out)};
#endif
    // The core is handed the descriptor or handle under the FILE, so the file must stay open until
    // run returns.
    const int status = clipbundle::run(to);
    std::fclose(out);
    output = read_file(scratch.output_file()).value_or("");
    return status;
}

}  // namespace clipbundle::testing
