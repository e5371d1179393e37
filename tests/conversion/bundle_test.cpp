// The bundle writer on real streams: the layout for each size that matters, and
// what it reports when a source falls short or the bundle cannot be written.
#include "conversion/bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace clipbundle {
namespace {

using testing::expected_bundle;
using testing::read_file;
using testing::Scratch;
using testing::source_bytes;
using testing::write_file;

// Closes the streams it opened once a test ends, on a failed assertion too. A stream that could
// not be opened is handed back as null but not kept, so fclose never gets a null pointer. The
// tests declare it after Scratch, so the streams are closed before the scratch object goes.
struct Opened {
    std::vector<std::FILE*> streams;
    ~Opened() {
        for (std::FILE* stream : streams) std::fclose(stream);
    }
    std::FILE* open(const std::string& path, const char* mode) {
        std::FILE* stream = std::fopen(path.c_str(), mode);
        if (stream != nullptr) streams.push_back(stream);
        return stream;
    }
};

struct LayoutCase {
    const char* what;
    std::vector<std::size_t> sizes;
    // Built with an explicit length, since the length fields hold zero bytes that would end a
    // plain C string.
    std::string header;  // the expected count byte and length fields
};

// Names a failing case by what it is about.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, WritesHeaderThenClipData) {
    const LayoutCase& c = GetParam();
    Scratch scratch;
    Opened files;
    std::vector<Clip> clips;
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        sources.push_back(source_bytes(c.sizes[i], static_cast<unsigned>(i) * 101));
        const std::string name = "source" + std::to_string(i) + ".wav";
        write_file(name, sources.back());
        // The length is what follows the 44-byte WAV header: 56 for a source of 100 bytes, 0 for
        // one of 44 or fewer. 65579 gives 65535, the most a 16-bit length field holds.
        clips.push_back({files.open(name, "rb"), static_cast<std::uint16_t>(clip_length(c.sizes[i]))});
    }
    std::FILE* bundle = files.open("wav.bin", "wb");
    ASSERT_NE(bundle, nullptr);

    EXPECT_EQ(write_bundle(bundle, clips).kind, BundleResult::written) << c.what;
    // The stream stays open until files goes, so what stdio still buffers has to be pushed out
    // before the file is read back.
    std::fflush(bundle);

    const std::string written = read_file("wav.bin").value_or("");
    const std::string expected =
        sources.size() == 1 ? expected_bundle(sources[0]) : expected_bundle(sources[0], sources[1]);
    // The header is compared with bytes written out by hand, so the layout does not rest on
    // expected_bundle alone.
    EXPECT_EQ(written.substr(0, c.header.size()), c.header) << c.what;
    // For sources of 100 and 50 bytes: 1 + (2 + 56) + (2 + 6) = 67.
    std::size_t size = 1;  // the count byte, a length field and the data per clip
    for (const std::size_t source : c.sizes) size += 2 + clip_length(source);
    EXPECT_EQ(written.size(), size) << c.what;
    EXPECT_EQ(written, expected) << c.what;
}

// The length fields have their high byte first: 300 bytes leave 256 of data, written as 01 00.
INSTANTIATE_TEST_SUITE_P(Sizes, LayoutTest, ::testing::Values(
    LayoutCase{"100 bytes", {100}, std::string("\x01\x00\x38", 3)},
    LayoutCase{"header only", {44}, std::string("\x01\x00\x00", 3)},
    LayoutCase{"one data byte", {45}, std::string("\x01\x00\x01", 3)},
    LayoutCase{"empty source", {0}, std::string("\x01\x00\x00", 3)},
    LayoutCase{"shorter than a header", {10}, std::string("\x01\x00\x00", 3)},
    LayoutCase{"300 bytes", {300}, std::string("\x01\x01\x00", 3)},
    LayoutCase{"largest clip", {65579}, std::string("\x01\xFF\xFF", 3)},
    LayoutCase{"two clips of 100 and 50 bytes: 67", {100, 50}, std::string("\x02\x00\x38\x00\x06", 5)},
    LayoutCase{"two empty clips", {0, 44}, std::string("\x02\x00\x00\x00\x00", 5)},
    LayoutCase{"both largest", {65579, 65579}, std::string("\x02\xFF\xFF\xFF\xFF", 5)}));

TEST(BundleTest, CopiesExactlyTheMeasuredLength) {
    Scratch scratch;
    const std::string source = source_bytes(200);
    write_file("grew.wav", source);
    Opened files;
    std::FILE* bundle = files.open("wav.bin", "wb");
    // Measured at 100 bytes; the file has grown to 200 since.
    EXPECT_EQ(write_bundle(bundle, {{files.open("grew.wav", "rb"), 56}}).kind, BundleResult::written);
    std::fflush(bundle);
    // Length 56 after the 44-byte header reaches byte 100 of the source; the 100 bytes behind it
    // must not get into the bundle.
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(source.substr(0, 100)));
}

TEST(BundleTest, ReportsWhichSourceFellShort) {
    Scratch scratch;
    write_file("full.wav", source_bytes(100));
    write_file("shrunk.wav", source_bytes(60));
    Opened files;
    std::FILE* bundle = files.open("wav.bin", "wb");
    const BundleResult result =
        write_bundle(bundle, {{files.open("full.wav", "rb"), 56}, {files.open("shrunk.wav", "rb"), 56}});
    EXPECT_EQ(result.kind, BundleResult::read_failed);
    // Clips are counted from 0. The first source holds its full 56 bytes; the second has only 60 -
    // 44 = 16.
    EXPECT_EQ(result.clip, 1u);
}

TEST(BundleTest, ShortHeaderIsAShortRead) {
    Scratch scratch;
    write_file("tiny.wav", source_bytes(20));
    Opened files;
    // 20 bytes do not even fill the header that is skipped, so the read fails before the one byte
    // of data asked for.
    const BundleResult result = write_bundle(files.open("wav.bin", "wb"), {{files.open("tiny.wav", "rb"), 1}});
    EXPECT_EQ(result.kind, BundleResult::read_failed);
    EXPECT_EQ(result.clip, 0u);
}

TEST(BundleTest, ReportsAFullDisk) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    Scratch scratch;
    write_file("a.wav", source_bytes(1000));
    Opened files;
    const BundleResult result = write_bundle(files.open("/dev/full", "wb"), {{files.open("a.wav", "rb"), 956}});
    // The bundle is 1 + 2 + 956 = 959 bytes, which may all fit in stdio's buffer, so the error may
    // show only on a flush. The test does none, so write_bundle has to find it.
    EXPECT_EQ(result.kind, BundleResult::write_failed);
}

}  // namespace
}  // namespace clipbundle
