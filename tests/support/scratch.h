// Helpers for tests that work on real files: a fresh directory to work in, and
// reading and writing whole files as bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace clipbundle::testing {

// A new empty directory, made the current one for the object's lifetime, with
// a spare file beside it (not in it) for captured output.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    // A path outside dir() for output the test captures.
    const std::filesystem::path& output_file() const { return output_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path base_;
    std::filesystem::path dir_;
    std::filesystem::path output_;
};

// The names in the current directory, sorted, for spotting strays.
std::vector<std::string> entries();

// Writes bytes to path, replacing what was there.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// The whole of the file at path, or nullopt when there is none.
std::optional<std::string> read_file(const std::filesystem::path& path);

// size bytes of stand-in WAV data; every byte value occurs, so CR, LF, 0x1A and
// NUL are among them, and seed makes two sources differ.
std::string source_bytes(std::size_t size, unsigned seed = 0);

// text as the bytes of a UTF-16 file in the given order, behind its byte-order
// mark unless told otherwise.
std::string utf16(std::u16string_view text, bool big_endian = false, bool mark = true);

// The bundle expected for one or two source files' contents.
std::string expected_bundle(const std::string& first, const std::optional<std::string>& second = {});

// The console line of a run that found no file1 in setup.ini.
inline const char settings_error[] = "Error: Please check content in setup.ini file\r\n\r";

// The console line of a run that wrote the bundle.
inline const char done_line[] = "Done. Written to file wav.bin.\r\n\r";

// The console line of a run that could not write or close the bundle.
inline const char write_error[] = "Error when writing file wav.bin.\r\n\r";

// The console line for a file that could not be opened.
inline std::string open_error(const std::string& name) { return "Error when opening file " + name + ".\r\n\r"; }

// Whether setup.ini holds what expected holds, byte for byte, with both shown
// when it does not.
::testing::AssertionResult settings_match(const std::optional<std::string>& actual,
                                          const std::optional<std::string>& expected);

// Runs the core in the current directory with output captured; its exit status.
int run_captured(const Scratch& scratch, std::string& output);

}  // namespace clipbundle::testing
