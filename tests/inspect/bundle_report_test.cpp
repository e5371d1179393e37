// clipbundle-inspect's check of a bundle in a scratch folder: the exact results,
// problems and exit status for each bundle a user may have, --budget, the sound
// checks and each clip judged by the source it was packed of.
#include "inspect/inspect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "inspect/command_line.h"
#include "inspect/inspected.h"
#include "inspect/wav_builder.h"
#include "support/scratch.h"
#include "version.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace clipbundle {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the WAV builder, Scratch and its files
using testing::inspect;
using testing::Inspected;

// One run of the inspector: the bytes to put in wav.bin, the arguments, and all that must come
// back. Both streams are compared whole, so a changed word, line order or checksum in the report
// fails a case here.
struct BundleCase {
    // Shown through PrintTo when the case fails; without that overload gtest would dump the raw
    // bytes of the struct.
    const char* what;
    // The whole file, byte for byte. Bytes may be 0x00, so literals that hold one are built with
    // an explicit length.
    std::string bundle;
    // What the user types after the program's name. An empty list still inspects wav.bin, as the
    // cases without arguments show.
    std::vector<std::string> arguments;
    // 0 when nothing is wrong, 1 when the bundle was read but has a problem, 2 when it could not
    // be read at all.
    int status;
    // Stays empty for a bundle that cannot be read or has no bytes; otherwise it starts with the
    // size and the count byte, even when the header is bad.
    std::string out;
    std::string err;
};

// Names a failing case by what it is about.
void PrintTo(const BundleCase& c, std::ostream* os) { *os << c.what; }

// Holds no state: the test body makes its own Scratch, so no case sees the files of another.
class BundleReportTest : public ::testing::TestWithParam<BundleCase> {};

// The scratch folder must exist before the bundle is written, since wav.bin is a relative name.
// Three separate EXPECTs let one failing run show the status and both streams.
TEST_P(BundleReportTest, SaysWhatTheBundleHolds) {
    const BundleCase& c = GetParam();
    Scratch scratch;
    // Written under the default name even when the arguments name something else, so "other.bin"
    // and "." fail for their own sake and not for want of a bundle.
    write_file("wav.bin", c.bundle);
    const Inspected got = inspect(scratch, c.arguments);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
}

// The smallest full bundle: count byte 1, then the clip's size as two bytes, high byte first
// (0x0010 = 16), then the 16 bytes of the ramp, 19 in all. The length 3 is needed because a string
// made from the pointer alone would stop at the 0x00.
const std::string one = std::string("\x01\x00\x10", 3) + ramp8();
// With two clips both sizes come before any data, so the header is 1 + 2 * 2 = 5 bytes. Clip 1
// starts at 5, clip 2 at 5 + 16 = 21, and the file ends at 25. Clip 2 is four bytes of 0x80, the
// centre of unsigned 8-bit samples, so it is silent.
const std::string two = std::string("\x02\x00\x10\x00\x04", 5) + ramp8() + std::string(4, '\x80');

// Sizes in the texts follow from the bytes. "data cut short" has 5 + 16 + 1 = 22 bytes, so clip 2
// has 1 of its 4; its CRC and that of the file are then left out, while bytes past the end keep
// both. "count 3" is a consistent file, three sizes of 1 and three bytes of data, yet is refused
// for its count. Without a format there is no duration, no levels and no sound check, which is why
// the same two clips give status 0 or 1. Empty clips are no problem and are not called silent.
INSTANTIATE_TEST_SUITE_P(Bundles, BundleReportTest, ::testing::Values(
    BundleCase{"one clip, format given: a ramp that ends at full scale", one, {"--format", "8000,8,1"}, 1,
               "wav.bin: 19 bytes, count byte 1\n"
               "clip 1: offset 3, 16 bytes, PCM 8-bit mono 8000 Hz (--format), 0.002 s\n"
               "  levels | ..::--==++**##@|\n  CRC-32 dda56a25\nwav.bin: CRC-32 2ba5f13a of all its bytes\n",
               "clipbundle-inspect: wav.bin: clip 1: a click at its end: its last sample is at 100% of full scale\n"
               "clipbundle-inspect: wav.bin: clip 1: a DC offset: its samples average 50% of full scale\n"},
    BundleCase{"two clips, format unknown", two, {}, 0,
               "wav.bin: 25 bytes, count byte 2\n"
               "clip 1: offset 5, 16 bytes, format unknown (give --format RATE,BITS,CHANNELS)\n  CRC-32 dda56a25\n"
               "clip 2: offset 21, 4 bytes, format unknown (give --format RATE,BITS,CHANNELS)\n  CRC-32 fb1369cc\n"
               "wav.bin: CRC-32 675aaf5b of all its bytes\n", ""},
    BundleCase{"two clips, silence shows blank", two, {"--format", "4,8,1", "wav.bin"}, 1,
               "wav.bin: 25 bytes, count byte 2\n"
               "clip 1: offset 5, 16 bytes, PCM 8-bit mono 4 Hz (--format), 4.000 s\n"
               "  levels | ..::--==++**##@|\n  CRC-32 dda56a25\n"
               "clip 2: offset 21, 4 bytes, PCM 8-bit mono 4 Hz (--format), 1.000 s\n"
               "  levels |    |\n  CRC-32 fb1369cc\nwav.bin: CRC-32 675aaf5b of all its bytes\n",
               "clipbundle-inspect: wav.bin: clip 1: a click at its end: its last sample is at 100% of full scale\n"
               "clipbundle-inspect: wav.bin: clip 1: a DC offset: its samples average 50% of full scale\n"
               "clipbundle-inspect: wav.bin: clip 2: silent: no sample reaches 0.1% of full scale\n"},
    BundleCase{"empty clips", std::string("\x02\x00\x00\x00\x00", 5), {"--format", "8000,16,2"}, 0,
               "wav.bin: 5 bytes, count byte 2\n"
               "clip 1: offset 5, 0 bytes, PCM 16-bit stereo 8000 Hz (--format), 0.000 s\n  CRC-32 00000000\n"
               "clip 2: offset 5, 0 bytes, PCM 16-bit stereo 8000 Hz (--format), 0.000 s\n  CRC-32 00000000\n"
               "wav.bin: CRC-32 bce2a47d of all its bytes\n", ""},
    BundleCase{"data cut short", std::string("\x02\x00\x10\x00\x04", 5) + ramp8() + "\x80", {}, 1,
               "wav.bin: 22 bytes, count byte 2\n"
               "clip 1: offset 5, 16 bytes, format unknown (give --format RATE,BITS,CHANNELS)\n  CRC-32 dda56a25\n"
               "clip 2: offset 21, 4 bytes, format unknown (give --format RATE,BITS,CHANNELS)\n",
               "clipbundle-inspect: wav.bin: clip 2 is cut short: 1 byte of 4 (3 bytes missing)\n"},
    BundleCase{"header cut short", std::string("\x02\x00\x10\x00", 4), {}, 1,
               "wav.bin: 4 bytes, count byte 2\n",
               "clipbundle-inspect: wav.bin: the header is cut short: 4 bytes of 5\n"},
    BundleCase{"bytes past the last clip", one + "tail", {}, 1,
               "wav.bin: 23 bytes, count byte 1\n"
               "clip 1: offset 3, 16 bytes, format unknown (give --format RATE,BITS,CHANNELS)\n  CRC-32 dda56a25\n"
               "wav.bin: CRC-32 286b0493 of all its bytes\n",
               "clipbundle-inspect: wav.bin: 4 bytes past the last clip\n"},
    BundleCase{"count 0", std::string("\x00\x00\x10", 3), {}, 1, "wav.bin: 3 bytes, count byte 0\n",
               "clipbundle-inspect: wav.bin: the count byte is 0: a write of it in place was interrupted "
               "(run clipbundle again)\n"},
    BundleCase{"count 3", std::string("\x03\x00\x01\x00\x01\x00\x01xyz", 10), {}, 1, "wav.bin: 10 bytes, count byte 3\n",
               "clipbundle-inspect: wav.bin: the count byte is 3; a bundle holds 1 or 2 clips\n"},
    BundleCase{"empty file", "", {}, 1, "",
               "clipbundle-inspect: wav.bin: empty: a bundle starts with its count byte\n"},
    BundleCase{"no such bundle", one, {"other.bin"}, 2, "",
               "clipbundle-inspect: other.bin: " + no_such_file + "\n"},
    BundleCase{"a folder for a bundle", one, {"."}, 2, "", "clipbundle-inspect: .: " + a_folder + "\n"}));

// A plain TEST under the fixture's name takes no parameter; the instantiated cases carry a prefix,
// as in Bundles/BundleReportTest, so the names do not clash.
TEST(BundleReportTest, LevelsInBlockCharactersForAUtf8Terminal) {
    Scratch scratch;
    // Nine samples give nine columns. 0x80 is the centre and shows blank; from there each step of
    // about 16, an eighth of the range above the centre, takes the next taller block, up to 0xFF,
    // which fills the column.
    write_file("wav.bin", std::string("\x01\x00\x09", 3) + std::string("\x80\x8F\xA0\xB0\xC0\xD0\xE0\xF0\xFF", 9));
    // The third argument asks for the block characters; the other tests leave it out and get the
    // ASCII scale. Only the output is checked here, as the ramp's sound problems are covered
    // above.
    const Inspected got = inspect(scratch, {"--format", "8000,8,1"}, true);
    EXPECT_EQ(got.out,
              "wav.bin: 12 bytes, count byte 1\n"
              "clip 1: offset 3, 9 bytes, PCM 8-bit mono 8000 Hz (--format), 0.001 s\n"
              "  levels | \u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588|\n"
              "  CRC-32 083bcc5e\nwav.bin: CRC-32 f257793a of all its bytes\n");
}

// One sample at full scale is neither silence nor clipping, and the clip's ends are at zero, so
// the stereo warning is the only problem. The 96 frames share 48 columns, two each; frame 50 falls
// in column 50 / 2 = 25, hence the 25 blanks before the mark. A peak in either channel must show,
// or this clip would look blank.
TEST(BundleReportTest, SixteenBitStereoPeaksPerSlice) {
    Scratch scratch;
    // 96 frames: silence, then a click at full scale in the right channel only.
    std::string data(96 * 4, '\0');
    // A frame is 4 bytes, so 50 * 4 finds frame 50 and + 2 skips its left sample. Samples are
    // little-endian: low byte 0x00, then high byte 0x80.
    data[50 * 4 + 2] = '\x00';
    data[50 * 4 + 3] = '\x80';  // -32768
    // The size bytes 0x01 0x80 are 384 = 96 * 4 and must be changed along with the number of
    // frames.
    write_file("wav.bin", std::string("\x01\x01\x80", 3) + data);
    const Inspected got = inspect(scratch, {"--format", "8000,16,2"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "clipbundle-inspect: wav.bin: clip 1: stereo: a mono device plays it at half speed\n");
    EXPECT_EQ(got.out,
              "wav.bin: 387 bytes, count byte 1\n"
              "clip 1: offset 3, 384 bytes, PCM 16-bit stereo 8000 Hz (--format), 0.012 s\n"
              "  levels |                         @                      |\n"
              "  CRC-32 0a5aff68\nwav.bin: CRC-32 42219545 of all its bytes\n");
}

// A value for --budget and what is said of the 19-byte bundle under it.
struct BudgetCase {
    // Passed on as typed, so the cases also cover how sizes are read: plain, hexadecimal, and with
    // K or M in either case.
    std::string budget;
    // Also picks the stream that is searched for the text below.
    int status;
    std::string said;  // the budget line on standard output, or the problem on standard error
};

class BudgetTest : public ::testing::TestWithParam<BudgetCase> {};

// Looks for the budget line within the output rather than comparing the whole, since the usual
// report is printed with it. No format is given, so the sound checks stay out of the status.
TEST_P(BudgetTest, TellsWhetherTheBundleFits) {
    Scratch scratch;
    write_file("wav.bin", one);  // 19 bytes
    const Inspected got = inspect(scratch, {"--budget", GetParam().budget});
    EXPECT_EQ(got.status, GetParam().status);
    // A budget that is kept is reported on standard output, one that is exceeded is a problem on
    // standard error. If the status is wrong, the search still uses the stream of the expected
    // one.
    const std::string& where = GetParam().status == 0 ? got.out : got.err;
    EXPECT_NE(where.find(GetParam().said), std::string::npos) << where;
}

// The limit is inclusive: 19 bytes fit a budget of 19 with 0 left. 1K is 1024, which leaves 1024 -
// 19 = 1005; 0x12 is 18, one byte too few, and gives the singular "1 byte". A budget of 0 is a
// real limit, not the lack of one.
INSTANTIATE_TEST_SUITE_P(Sizes, BudgetTest, ::testing::Values(
    BudgetCase{"19", 0, "wav.bin: fits the budget of 19 bytes, 0 bytes left\n"},
    BudgetCase{"1K", 0, "wav.bin: fits the budget of 1024 bytes, 1005 bytes left\n"},
    BudgetCase{"1m", 0, "wav.bin: fits the budget of 1048576 bytes, 1048557 bytes left\n"},
    BudgetCase{"0x12", 1, "clipbundle-inspect: wav.bin: does not fit the budget of 18 bytes: 1 byte over\n"},
    BudgetCase{"0", 1, "clipbundle-inspect: wav.bin: does not fit the budget of 0 bytes: 19 bytes over\n"}));

// One mono 16-bit clip at 8000 Hz and the single problem it must raise, if there is one.
struct SoundCase {
    const char* what;
    // Signed 16-bit values, -32768 to 32767, held as int and turned into bytes by pcm16.
    std::vector<int> samples;
    // Empty when the clip must pass without a word.
    std::string problems;  // the problem's words after "clipbundle-inspect: wav.bin: clip 1: "
};

// Names a failing case by what it is about.
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.what; }

class SoundCheckTest : public ::testing::TestWithParam<SoundCase> {};

// Standard error is compared whole, so a case also proves that no other check fires on the same
// samples: a clip made for clipping must not count as a click or a DC offset too.
TEST_P(SoundCheckTest, NamesWhatADeviceWouldPlayWrong) {
    Scratch scratch;
    const std::string data = pcm16(GetParam().samples);
    // The bundle is built by hand, without a source file, so the format can come from --format
    // alone. The size field has two bytes, which limits a case to 65535 bytes, or 32767 samples;
    // the longest here is 2400 samples, 4800 bytes.
    write_file("wav.bin", std::string("\x01", 1) + be(static_cast<std::uint32_t>(data.size()), 2) + data);
    const Inspected got = inspect(scratch, {"--format", "8000,16,1"});
    // An empty expectation gets no prefix, so it stands for an empty standard error and, below,
    // for status 0.
    const std::string expected =
        GetParam().problems.empty() ? "" : "clipbundle-inspect: wav.bin: clip 1: " + GetParam().problems + "\n";
    EXPECT_EQ(got.err, expected);
    EXPECT_EQ(got.status, expected.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, SoundCheckTest, ::testing::Values(
    SoundCase{"a clean tone", tone_with(), ""},
    SoundCase{"a click at the start", tone_with({{0, 16384}}), "a click at its start: its first sample is at 50% of full scale"},
    SoundCase{"a click at the end", tone_with({{199, -8192}}), "a click at its end: its last sample is at 25% of full scale"},
    SoundCase{"just below the click level", tone_with({{0, 3200}, {199, -3200}}), ""},
    SoundCase{"a DC offset", [] {
                  // Only samples 20 to 179 are raised, so both ends of the tone keep their values
                  // and no click joins the offset. The average over all 200 samples is 160 * 2000
                  // / 200 = 1600, and 1600 / 32767 is 4.9%.
                  std::vector<int> s = tone_with();
                  for (std::size_t i = 20; i < 180; ++i) s[i] += 2000;
                  return s;
              }(), "a DC offset: its samples average 4.9% of full scale"},
    SoundCase{"two samples at full scale are no clipping", tone_with({{100, 32767}, {101, 32767}}), ""},
    SoundCase{"three in a row are", tone_with({{100, 32767}, {101, 32767}, {102, -32768}}),
              "clipping: 3 samples in a row at full scale"},
    SoundCase{"the first sample just above 10%", tone_with({{0, 3400}}),
              "a click at its start: its first sample is at 10% of full scale"},
    SoundCase{"the last sample at 12%, below", tone_with({{199, -3932}}),
              "a click at its end: its last sample is at 12% of full scale"},
    SoundCase{"a tone that ends at its zero crossing", sine(160, 0.5, 20.0, 0.0), ""},
    SoundCase{"a tone cut mid-wave", sine(146, 0.5, 20.0, 0.0), "a click at its end: its last sample is at 50% of full scale"},
    SoundCase{"a high tone ending between samples, at its zero crossing", sine(200, 0.8, 4.0, 0.5), ""},
    SoundCase{"a DC offset just above 2%", shifted(tone_with(), 690), "a DC offset: its samples average 2.1% of full scale"},
    SoundCase{"a DC offset just above -2%", shifted(tone_with(), -690), "a DC offset: its samples average -2.1% of full scale"},
    SoundCase{"one just below 2%", shifted(tone_with(), 640), ""},
    SoundCase{"one just below -2%", shifted(tone_with(), -640), ""},
    SoundCase{"three isolated samples at full scale", tone_with({{50, 32767}, {100, -32768}, {150, 32767}}), ""},
    SoundCase{"a run at full scale broken in the middle", tone_with({{100, 32767}, {101, 32767}, {102, 32000},
                                                                    {103, 32767}, {104, 32767}}, 2000), ""},
    SoundCase{"a smooth peak at full scale: 5 samples at the rail", sine(2400, 1.0, 2400.0, 0.0), ""},
    SoundCase{"a flat top entered and left by 16 steps (0.05%)", tone_with({{99, 32751}, {100, 32767}, {101, 32767},
                                                                            {102, 32767}, {103, 32751}}, 2000), ""},
    SoundCase{"one entered by 17", tone_with({{99, 32750}, {100, 32767}, {101, 32767}, {102, 32767}, {103, 32751}}, 2000),
              "clipping: 3 samples in a row at full scale"},
    SoundCase{"one at the negative rail left by 17", tone_with({{99, -32752}, {100, -32768}, {101, -32768},
                                                                 {102, -32768}, {103, -32751}}, 2000),
              "clipping: 3 samples in a row at full scale"},
    SoundCase{"a driven sine", driven(161, 2.0, 20.0), "clipping: 7 samples in a row at full scale"},
    // Clipping turned into short runs by a conversion: crests beyond -1 dBFS that
    // reach the rail in two places; 3 such crests are clipping, 2 are not.
    SoundCase{"two crests that reach the rail twice", tone_with(crests(2, 29163), 2000), ""},
    SoundCase{"three crests that reach the rail twice", tone_with(crests(3, 29163), 2000),
              "clipping: 3 crests reach full scale in two places, as clipped sound does once it is resampled or filtered"},
    SoundCase{"three that dip below -1 dBFS between: six crests, each at the rail once",
              tone_with(crests(3, 29162), 2000), ""},
    SoundCase{"three at the negative rail", tone_with(crests(3, 29164, -1), 2000),
              "clipping: 3 crests reach full scale in two places, as clipped sound does once it is resampled or filtered"},
    SoundCase{"silence", std::vector<int>(200, 0), "silent: no sample reaches 0.1% of full scale"},
    SoundCase{"a hiss below -60 dBFS is silence", std::vector<int>(200, 30), "silent: no sample reaches 0.1% of full scale"}));

// A source file that is packed for real, so that the inspector can compare the clip with what it
// came from, and what it must then say.
struct JudgedCase {
    const char* what;
    std::string name;    // of the source, file1
    // The complete file with its headers, not only samples. Packing leaves out the first 44 bytes
    // whatever they hold, which is what most of these cases turn on.
    std::string source;
    // Without the line's end, which the test adds so that extra words after the expected ones fail
    // the case.
    std::string clip;    // the line that describes clip 1
    // Each problem must end with a newline, the last one too, because the test splits the text
    // there. Empty when nothing is wrong.
    std::string problems;  // on standard error, each after "clipbundle-inspect: wav.bin: clip 1: "
};

// Names a failing case by what it is about.
void PrintTo(const JudgedCase& c, std::ostream* os) { *os << c.what; }

class JudgedBySourceTest : public ::testing::TestWithParam<JudgedCase> {};

// A clean tone packed from a source whose header is not the canonical one: the
// header's bytes in the clip are named as what they are, and only the samples
// are judged as sound, in the source's format.
TEST_P(JudgedBySourceTest, NamesWhatTheHeaderPutInTheClip) {
    // The way is the user's own: a source, a setup.ini that names it, a pack, then an inspection
    // without --format. The format in the report can therefore only come from the source, as its
    // "(from a.wav)" says.
    const JudgedCase& c = GetParam();
    Scratch scratch;
    write_file(c.name, c.source);
    write_file("setup.ini", "[wavfiles]\nfile1=" + c.name + "\n");
    // ASSERT rather than EXPECT: without a bundle the checks below would only report follow-on
    // failures.
    ASSERT_EQ(pack(scratch), 0);
    const Inspected got = inspect(scratch, {});
    std::string expected;
    // Puts the program's prefix before each line of c.problems. The piece runs from at through the
    // newline, end + 1 - at characters, and the next starts just after it. A last line without a
    // newline would make find return npos, end + 1 wrap to 0 and the loop never end.
    for (std::size_t at = 0; at < c.problems.size();) {
        const std::size_t end = c.problems.find('\n', at);
        expected += "clipbundle-inspect: wav.bin: clip 1: " + c.problems.substr(at, end + 1 - at);
        at = end + 1;
    }
    EXPECT_EQ(got.err, expected);
    EXPECT_EQ(got.status, expected.empty() ? 0 : 1);
    // Searched for, not compared, as levels and checksums follow that this test leaves alone.
    EXPECT_NE(got.out.find(c.clip + "\n"), std::string::npos) << got.out;
}

// The numbers follow from where the samples start. A plain header is 12 + 24 + 8 = 44 bytes. The
// float source has 12 + 26 + 12 + 8 = 58, so 14 header bytes lead the clip, and as 14 is no
// multiple of 4 every sample is shifted. A 14-byte 'fmt ' gives 42, so the clip loses 2 bytes. The
// AIFF file has 8 + 446 = 454 bytes, leaving 410, and the FLAC one 42 + 400, leaving 398. With 201
// 8-bit samples the pad byte is the 202nd; 0x8D is 13 steps above the centre, 0x8C is 12, either
// side of 10%.
INSTANTIATE_TEST_SUITE_P(Sources, JudgedBySourceTest, ::testing::Values(
    JudgedCase{"canonical", "a.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", pcm16(tone_with()))}),
               "clip 1: offset 3, 400 bytes, PCM 16-bit mono 8000 Hz (from a.wav), 0.025 s", ""},
    JudgedCase{"a LIST chunk after the data", "a.wav",
               wave({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", pcm16(tone_with())), long_list}),
               "clip 1: offset 3, 532 bytes, PCM 16-bit mono 8000 Hz (from a.wav), 0.025 s",
               "it ends with 132 bytes of a.wav that are not samples ('LIST')\n"},
    JudgedCase{"a LIST chunk before the data", "a.wav",
               wave({chunk("fmt ", fmt(1, 1, 8000, 16)), long_list, chunk("data", pcm16(tone_with()))}),
               "clip 1: offset 3, 532 bytes, PCM 16-bit mono 8000 Hz (from a.wav), 0.025 s",
               "it starts with 132 bytes of a.wav's header, not samples ('LIST', 'data'); a copy without them: "
               "clipbundle-inspect --canonical DIR, or clipbundle-convert a.wav out.wav\n"},
    JudgedCase{"float behind an 18-byte 'fmt ' and a 'fact'", "a.wav",
               wave({chunk("fmt ", fmt(3, 1, 8000, 32, le(0, 2))), chunk("fact", le(200, 4)),
                     chunk("data", float32(tone_with()))}),
               "clip 1: offset 3, 814 bytes, float 32-bit mono 8000 Hz (from a.wav), 0.025 s",
               "it starts with 14 bytes of a.wav's header, not samples ('fact', 'data'); a copy without them: "
               "clipbundle-inspect --canonical DIR, or clipbundle-convert a.wav out.wav\n"
               "its samples are shifted by a header that is not 44 bytes: a device reads every sample from the wrong "
               "bytes\n"},
    JudgedCase{"a 14-byte 'fmt '", "a.wav",
               wave({chunk("fmt ", fmt(1, 1, 8000, 16).substr(0, 14)), chunk("data", pcm16(tone_with()))}),
               "clip 1: offset 3, 398 bytes, PCM 16-bit mono 8000 Hz (from a.wav), 0.025 s",
               "it lacks the first 2 bytes of a.wav's samples (its header is 42 bytes, not 44)\n"},
    JudgedCase{"big-endian samples, read as such: a DC offset of 4.9%, not 50%", "a.wav",
               rifx(pcm16_be(shifted(tone_with(), 1600))),
               "clip 1: offset 3, 400 bytes, PCM 16-bit big-endian mono 8000 Hz (from a.wav), 0.025 s",
               "its samples are big-endian (from a.wav, a RIFX file): a device that plays WAV samples takes them for "
               "noise\na DC offset: its samples average 4.9% of full scale\n"},
    // An odd number of 8-bit samples: the RIFF pad byte ends the clip. 0x00 plays
    // at -100% of full scale; one beyond 10% from the centre is a click, one
    // within it is only no sample.
    JudgedCase{"8-bit samples and the pad byte 0x00", "a.wav",
               wave({chunk("fmt ", fmt(1, 1, 8000, 8)), padded_data(pcm8(tone_with({}, 201)), '\x00')}),
               "clip 1: offset 3, 202 bytes, PCM 8-bit mono 8000 Hz (from a.wav), 0.025 s",
               pad_words + "0x00), which is no sample: a device plays it at -100% of full scale, a click at the "
               "clip's end (a copy without it: clipbundle-inspect --canonical DIR, or clipbundle-convert a.wav out.wav)\n"},
    JudgedCase{"the pad byte 0x8D: 10.2% from the centre", "a.wav",
               wave({chunk("fmt ", fmt(1, 1, 8000, 8)), padded_data(pcm8(tone_with({}, 201)), '\x8D')}),
               "clip 1: offset 3, 202 bytes, PCM 8-bit mono 8000 Hz (from a.wav), 0.025 s",
               pad_words + "0x8D), which is no sample: a device plays it at 10% of full scale, a click at the "
               "clip's end (a copy without it: clipbundle-inspect --canonical DIR, or clipbundle-convert a.wav out.wav)\n"},
    JudgedCase{"the pad byte 0x8C: 9.4%", "a.wav",
               wave({chunk("fmt ", fmt(1, 1, 8000, 8)), padded_data(pcm8(tone_with({}, 201)), '\x8C')}),
               "clip 1: offset 3, 202 bytes, PCM 8-bit mono 8000 Hz (from a.wav), 0.025 s",
               pad_words + "0x8C), which is no sample\n"},
    // Samples narrower than their containers are judged at their own full scale.
    JudgedCase{"12-bit samples in 16-bit containers", "a.wav", wave({narrow_fmt(12, 16), chunk("data", pcm12(tone_with()))}),
               "clip 1: offset 3, 400 bytes, PCM 12-bit mono 8000 Hz (from a.wav), 0.025 s", ""},
    JudgedCase{"12-bit silence", "a.wav", wave({narrow_fmt(12, 16), chunk("data", pcm12(std::vector<int>(200, 16)))}),
               "clip 1: offset 3, 400 bytes, PCM 12-bit mono 8000 Hz (from a.wav), 0.025 s",
               "silent: no sample reaches 0.1% of full scale\n"},
    JudgedCase{"12-bit clipping: 3 at 0x7FF0", "a.wav",
               wave({narrow_fmt(12, 16), chunk("data", pcm12(tone_with({{100, 0x7FF0}, {101, 0x7FF0}, {102, 0x7FF0}})))}),
               "clip 1: offset 3, 400 bytes, PCM 12-bit mono 8000 Hz (from a.wav), 0.025 s",
               "clipping: 3 samples in a row at full scale\n"},
    JudgedCase{"20-bit samples in 24-bit containers, a click at the start", "a.wav",
               wave({narrow_fmt(20, 24), chunk("data", [] {
                         std::string b;
                         // v * 256 moves a 16-bit sample to the top of a 24-bit container; the
                         // mask keeps 24 bits and clears the lowest 4, which leaves 20 that count.
                         // The cast gives negative samples their two's complement bits before le
                         // writes three bytes. 16384 becomes 0x400000, still 50% of full scale.
                         for (const int v : tone_with({{0, 16384}})) b += le(static_cast<std::uint32_t>(v * 256) & 0xFFFFF0, 3);
                         return b;
                     }())}),
               "clip 1: offset 3, 600 bytes, PCM 20-bit mono 8000 Hz (from a.wav), 0.025 s",
               "a click at its start: its first sample is at 50% of full scale\n"},
    JudgedCase{"A-law", "a.wav", wave({chunk("fmt ", fmt(6, 1, 8000, 8)), chunk("data", samples)}),
               "clip 1: offset 3, 400 bytes, A-law 8-bit mono 8000 Hz (from a.wav), 0.050 s",
               "its samples are A-law (from a.wav), not PCM or float: a device that plays PCM plays them as noise\n"},
    JudgedCase{"AIFF", "a.aiff",
               "FORM" + be(4 + 26 + 16 + 400, 4) + "AIFF" + "COMM" + be(18, 4) + be(1, 2) + be(200, 4) + be(16, 2) +
                   std::string("\x40\x0B\xFA\x00\x00\x00\x00\x00\x00\x00", 10) + "SSND" + be(408, 4) +
                   be(0, 4) + be(0, 4) + pcm16_be(tone_with()),
               "clip 1: offset 3, 410 bytes, not a WAV file but an AIFF file",
               "its source a.aiff is not a WAV file but an AIFF file: the clip holds its bytes from 44 on, not "
               "samples a device can play\n"},
    JudgedCase{"FLAC", "a.flac", "fLaC" + std::string("\x80\x00\x00\x22", 4) + std::string(34, '\x11') + samples,
               "clip 1: offset 3, 398 bytes, not a WAV file but a FLAC file",
               "its source a.flac is not a WAV file but a FLAC file: the clip holds its bytes from 44 on, not "
               "samples a device can play\n"}));

// The source may be named as the origin of the clip's bytes only while it still packs to that same
// clip. The status is not checked, because the LIST bytes, now taken for samples, may or may not
// trip a sound check.
TEST(JudgedBySourceTest, ASourceThatNoLongerPacksToTheClipIsNotJudged) {
    Scratch scratch;
    write_file("a.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", pcm16(tone_with())), long_list}));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    ASSERT_EQ(pack(scratch), 0);
    // Changes sample 5 alone, after the pack. Length, header and LIST stay as they were, so only a
    // comparison of the contents can tell that the clip is no longer this file's.
    write_file("a.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", pcm16(tone_with({{5, 99}}))), long_list}));
    const Inspected got = inspect(scratch, {});
    // Its format still holds; the LIST's bytes are judged as sound, as nothing says otherwise.
    EXPECT_EQ(got.err.find("not samples"), std::string::npos) << got.err;
    EXPECT_NE(got.out.find("(from a.wav)"), std::string::npos) << got.out;
}

// Two clips that are each packed properly but differ from one another. Rate and channels get a
// line each, after the problems of the single clips; both have 16 bits, so no line speaks of bits.
TEST(SoundCheckTest, ClipsOfDifferentFormatsAreNamedTogether) {
    Scratch scratch;
    const std::string a = wave({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", pcm16(tone_with()))});
    std::string stereo;
    // Writes each sample twice, left and right. The cast and mask keep the low 16 bits, so a
    // negative value becomes its two's complement: -1 is 0xFFFF.
    for (const int v : tone_with()) stereo += le(static_cast<std::uint32_t>(v) & 0xFFFF, 2) + le(static_cast<std::uint32_t>(v) & 0xFFFF, 2);
    const std::string b = wave({chunk("fmt ", fmt(1, 2, 22050, 16)), chunk("data", stereo)});
    write_file("a.wav", a);
    write_file("b.wav", b);
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n");
    ASSERT_EQ(pack(scratch), 0);
    const Inspected got = inspect(scratch, {});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err,
              "clipbundle-inspect: wav.bin: clip 2: stereo: a mono device plays it at half speed\n"
              "clipbundle-inspect: wav.bin: clips 1 and 2 differ in rate: 8000 Hz and 22050 Hz\n"
              "clipbundle-inspect: wav.bin: clips 1 and 2 differ in channels: 1 and 2\n");
}

#ifndef _WIN32
// Left out on Windows, where unistd.h and geteuid are not available. The expected reason comes
// from strerror, so the test holds whatever words the system uses for EACCES.
TEST(BundleReportTest, ABundleThatMayNotBeReadIsNamedWithTheSystemsReason) {
    // Permission bits do not stop root, so the file would open and the test would fail for no
    // fault of the program. GTEST_SKIP returns from the test at once.
    if (geteuid() == 0) GTEST_SKIP() << "root may read any file";
    Scratch scratch;
    write_file("wav.bin", one);
    // fs::permissions replaces all the bits by default, so none takes the right to read from the
    // owner as well.
    fs::permissions("wav.bin", fs::perms::none);
    const Inspected got = inspect(scratch, {});
    // Put back straight after the run, ahead of the checks, so the file is an ordinary one again
    // by the time Scratch goes out of scope.
    fs::permissions("wav.bin", fs::perms::owner_read | fs::perms::owner_write);
    // Status 2, as for a missing bundle: nothing was read, so nothing can be said about what it
    // holds.
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "clipbundle-inspect: wav.bin: " + std::string(std::strerror(EACCES)) + "\n");
}
#endif

}  // namespace
}  // namespace clipbundle
