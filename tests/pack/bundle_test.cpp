// The bundle writer on real files: the layout for each size that matters, and
// what it reports when a source falls short or the bundle cannot be written.
#include "pack/bundle.h"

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

// Sources opened for a test, kept open for its length.
struct Opened {
    std::vector<platform::File> files;
    const platform::File* open(const std::string& path) {
        // Needed by open_source but not passed on: each test states its clip length itself, which
        // lets it disagree with the file.
        std::int64_t size = 0;
        // With room for four taken up front, later calls leave earlier pointers valid; a fifth
        // open could move the files and leave the clips dangling.
        files.reserve(4);  // the clips point into the vector
        files.push_back(platform::open_source(path, size));
        return &files.back();
    }
};

// A replacement of wav.bin, as the run begins it, or of path.
struct Bundle {
    platform::Replacement replacement;
    explicit Bundle(const std::string& path = "wav.bin") {
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(replacement.begin(path, {true, true, true, true})) << path;
    }
};

struct LayoutCase {
    const char* what;
    // Whole file sizes, the 44 header bytes included. One or two entries: the test reads
    // sources[1] whenever there is not exactly one.
    std::vector<std::size_t> sizes;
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
        // The cast to 16 bits loses nothing for these sizes: the largest, 65579, gives 65579 - 44
        // = 65535.
        clips.push_back({files.open(name), static_cast<std::uint16_t>(clip_length(c.sizes[i]))});
    }
    Bundle bundle;
    EXPECT_EQ(write_bundle(bundle.replacement, clips.data(), clips.size()).kind, BundleResult::written) << c.what;
    // The result is read back under its final name, so the replacement must be committed first.
    EXPECT_EQ(bundle.replacement.commit(), platform::Replacement::Result::done) << c.what;

    const std::string written = read_file("wav.bin").value_or("");
    const std::string expected =
        sources.size() == 1 ? expected_bundle(sources[0]) : expected_bundle(sources[0], sources[1]);
    // Compared with bytes spelled out in the table, so the header is checked apart from what
    // expected_bundle builds.
    EXPECT_EQ(written.substr(0, c.header.size()), c.header) << c.what;
    std::size_t size = 1;  // the count byte, a length field and the data per clip
    // For 100 and 50 bytes: 1 + (2 + 56) + (2 + 6) = 67.
    for (const std::size_t source : c.sizes) size += 2 + clip_length(source);
    EXPECT_EQ(written.size(), size) << c.what;
    EXPECT_EQ(written, expected) << c.what;
}

// Sizes of 44 and below all give length 0, and 45 is the first to give a data byte. 300 bytes give
// 256, stored as 01 00, which shows the high byte comes first. The headers are built with explicit
// lengths because they contain zero bytes, at which a plain literal would end.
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

// The clip's length rules, not the file's present size: bytes 44 to 99 are copied and the 100 that
// follow are left out.
TEST(BundleTest, CopiesExactlyTheMeasuredLength) {
    Scratch scratch;
    const std::string source = source_bytes(200);
    write_file("grew.wav", source);
    Opened files;
    Bundle bundle;
    // Measured at 100 bytes; the file has grown to 200 since.
    const Clip grew[] = {{files.open("grew.wav"), 56}};
    EXPECT_EQ(write_bundle(bundle.replacement, grew, 1).kind, BundleResult::written);
    EXPECT_EQ(bundle.replacement.commit(), platform::Replacement::Result::done);
    EXPECT_EQ(read_file("wav.bin"), expected_bundle(source.substr(0, 100)));
}

TEST(BundleTest, ReportsWhichSourceFellShort) {
    Scratch scratch;
    write_file("full.wav", source_bytes(100));
    write_file("shrunk.wav", source_bytes(60));
    Opened files;
    Bundle bundle;
    // Both clips claim 56 bytes. The first source has them, while the second holds only 60 - 44 =
    // 16, so the failure must carry the zero-based index 1 and not just the first clip's.
    const Clip clips[] = {{files.open("full.wav"), 56}, {files.open("shrunk.wav"), 56}};
    const BundleResult result = write_bundle(bundle.replacement, clips, 2);
    EXPECT_EQ(result.kind, BundleResult::read_failed);
    EXPECT_EQ(result.clip, 1u);
}

// The source ends inside the 44 bytes to be skipped, before any data. LayoutTest's 10-byte source
// is packed without error because its clip length is 0; here one byte is asked for, so the same
// shortness is a read failure.
TEST(BundleTest, ShortHeaderIsAShortRead) {
    Scratch scratch;
    write_file("tiny.wav", source_bytes(20));
    Opened files;
    Bundle bundle;
    const Clip tiny[] = {{files.open("tiny.wav"), 1}};
    const BundleResult result = write_bundle(bundle.replacement, tiny, 1);
    EXPECT_EQ(result.kind, BundleResult::read_failed);
    EXPECT_EQ(result.clip, 0u);
}

// On /dev/full every write fails for lack of space. With this small clip (1000 - 44 = 956 bytes)
// write_bundle still answers written and the failure shows only at commit, so a caller must check
// both results before reporting success.
TEST(BundleTest, ReportsAFullDisk) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    Scratch scratch;
    write_file("a.wav", source_bytes(1000));
    Opened files;
    Bundle bundle("/dev/full");
    const Clip clip[] = {{files.open("a.wav"), 956}};
    EXPECT_EQ(write_bundle(bundle.replacement, clip, 1).kind, BundleResult::written);
    EXPECT_EQ(bundle.replacement.commit(), platform::Replacement::Result::failed);
}

}  // namespace
}  // namespace clipbundle
