// The findings as the --html page shows them: each problem at its frame of the
// clip's bytes as the device plays them, the clips of a bundle the device plays,
// a source's player only with the source's bytes.
#include "inspect/html_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace clipbundle {
namespace {

// page_of: where on the clip's bytes, as the device plays them, each problem is.
struct PlacedCase {
    // Printed by PrintTo when a case fails, so each case needs words that tell it apart from the
    // others.
    const char* what;
    inspect::Format format;
    std::uint64_t samples_from;
    std::uint64_t samples_to;
    inspect::Code code;
    // Counted in whole frames from samples_from, not from the start of the clip. Empty for a
    // problem that has no frame of its own.
    std::optional<std::uint64_t> frame;
    std::optional<std::uint64_t> sample;  // expected
};

void PrintTo(const PlacedCase& c, std::ostream* os) { *os << c.what; }

class PlacedTest : public ::testing::TestWithParam<PlacedCase> {};

TEST_P(PlacedTest, AtTheFrameOfTheClipsBytes) {
    const PlacedCase& c = GetParam();
    inspect::Findings findings;
    // page_of gives clips just for a sound bundle, as PageOfTest checks with sound false; without
    // this line the size check below would stop the test.
    findings.bundle.sound = true;
    inspect::ClipFinding clip;
    clip.offset = 3;
    clip.length = 1200;
    clip.format = c.format;
    clip.samples_from = c.samples_from;
    clip.samples_to = c.samples_to;
    findings.bundle.clips.push_back(clip);
    findings.problems.push_back({c.code, "wav.bin", 1, c.frame, std::nullopt, "the words"});
    // Clip number 0 ties a problem to no clip, so this one is expected in the page's own list,
    // while problem_count counts both.
    findings.problems.push_back({inspect::Code::formats_differ, "wav.bin", 0, std::nullopt, std::nullopt, "of none"});
    // The clip's offset of 3 and length of 1200 end exactly here, at byte 1203.
    const std::string bytes(1203, '\x80');
    const inspect::PageBundle page = inspect::page_of(findings, bytes, std::nullopt);
    ASSERT_EQ(page.clips.size(), 1u);
    ASSERT_EQ(page.clips[0].problems.size(), 1u);
    EXPECT_EQ(page.clips[0].problems[0].sample, c.sample);
    EXPECT_EQ(page.clips[0].problems[0].words, "wav.bin: the words");
    EXPECT_EQ(page.clips[0].bytes.size(), 1200u);
    ASSERT_EQ(page.problems.size(), 1u);
    EXPECT_EQ(page.problems[0].code, "formats_differ");
    EXPECT_EQ(page.problem_count, 2u);
}

inspect::Format format(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels) {
    inspect::Format f;
    f.rate = rate;
    f.bits = bits;
    f.channels = channels;
    return f;
}

// A frame is turned into bytes, moved by samples_from and divided by the frame size of the format.
// Frame 3 of 16-bit stereo behind 2 bytes starts at 2 + 3 * 4 = 14, and 14 / 4 rounds down to 3.
// Header bytes are placed at 0 and a pad byte at samples_to, here 1199.
INSTANTIATE_TEST_SUITE_P(
    Problems, PlacedTest,
    ::testing::Values(
        PlacedCase{"a click at the first sample", format(8000, 8, 1), 0, 1200, inspect::Code::click, 0, 0},
        PlacedCase{"a click behind 26 header bytes", format(8000, 8, 1), 26, 1200, inspect::Code::click, 0, 26},
        PlacedCase{"stereo frames behind a 2-byte shift", format(8000, 16, 2), 2, 1198, inspect::Code::clipping, 3,
                   3},
        PlacedCase{"header bytes at the start", format(8000, 16, 1), 26, 1200, inspect::Code::header_in_clip,
                   std::nullopt, 0},
        PlacedCase{"a pad byte after an odd count", format(8000, 8, 1), 0, 1199, inspect::Code::bytes_after_samples,
                   std::nullopt, 1199},
        PlacedCase{"a pad byte that plays as a click", format(8000, 8, 1), 0, 1199, inspect::Code::pad_click,
                   std::nullopt, 1199},
        PlacedCase{"a DC offset is nowhere", format(8000, 8, 1), 0, 1200, inspect::Code::dc_offset, std::nullopt,
                   std::nullopt}));

TEST(PageOfTest, ABundleTheDevicePlaysNothingOfHasNoClipsAndASourceNeedsItsBytes) {
    inspect::Findings findings;
    findings.bundle.sound = false;
    findings.bundle.clips.resize(1);
    findings.problems.push_back({inspect::Code::truncated, "wav.bin", 1, std::nullopt, std::nullopt, "cut short"});
    inspect::PageBundle page = inspect::page_of(findings, "", std::nullopt);
    EXPECT_TRUE(page.clips.empty());
    ASSERT_EQ(page.problems.size(), 1u);
    EXPECT_FALSE(page.plays);

    // Clears the truncated problem and the unsound flag, so that nothing of the first half reaches
    // the second page.
    findings = {};
    findings.bundle.sound = true;
    inspect::ClipFinding clip;
    clip.offset = 3;
    clip.length = 2;
    clip.source = "a.wav";
    clip.judged_by_source = true;
    findings.bundle.clips = {clip, clip};
    // Both clips name a.wav and are judged by it, but just the first carries bytes of it, so just
    // the first may show a source_name.
    findings.bundle.clips[0].source_head = std::string(44, 'h');
    findings.bundle.clips[1].offset = 5;
    page = inspect::page_of(findings, "\x02....", std::nullopt);
    ASSERT_EQ(page.clips.size(), 2u);
    EXPECT_EQ(page.clips[0].source_name, "a.wav");
    EXPECT_EQ(page.clips[1].source_name, std::nullopt);
    EXPECT_EQ(page.clips[0].format_text, "format unknown, played as PCM 8-bit mono 8000 Hz (give --format RATE,BITS,CHANNELS)");
}

}  // namespace
}  // namespace clipbundle
