// clipbundle-inspect in a scratch folder: for each bundle and each source header
// a user may have, the exact results, problems and exit status; and the round
// trip from a bundle to WAV files and back through clipbundle itself.
#include "inspect/inspect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "conversion/run.h"
#include "inspect/command_line.h"
#include "version.h"
#include "inspect/inspected.h"
#include "support/scratch.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace clipbundle {
namespace {

namespace fs = std::filesystem;
using testing::expected_bundle;
using testing::read_file;
using testing::Scratch;
using testing::source_bytes;
using testing::write_file;

// The system's words for a failure: strerror's of posix, FormatMessage's of windows.
std::string system_words(int posix, unsigned long windows) {
#ifdef _WIN32
    (void)posix;
    // A fixed buffer on the stack. FormatMessageA returns the count of characters it stored, and
    // that count, not a search for the end, sets the length of the string made from it.
    char text[512];
    // IGNORE_INSERTS is needed because no arguments are passed: a system message with a
    // placeholder such as %1 would otherwise make the call look for a value to put there.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, windows,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    std::string words(text, length);
    // Windows ends its messages with a full stop and a line break, which the expected lines of
    // these tests don't have. The empty check comes first because back() on an empty string is
    // undefined, and a failed lookup gives length 0.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' || words.back() == ' '))
        words.pop_back();
    return words;
#else
    (void)windows;
    // The words depend on the C library and the locale, so the tests ask for them at run time
    // instead of spelling them out.
    return std::strerror(posix);
#endif
}
// ENOENT and 2 are the same failure on the two systems; one of the two numbers is used in a build
// and the other is ignored.
const std::string no_such_file = system_words(ENOENT, 2);   // ERROR_FILE_NOT_FOUND
// The two systems refuse a folder opened as a file for different reasons: POSIX says that it is a
// directory, Windows says that access is denied. Tests that open or write a folder compare with
// this string on both.
const std::string a_folder = system_words(EISDIR, 5);       // ERROR_ACCESS_DENIED

using testing::inspect;
using testing::Inspected;

// The little-endian bytes of value, size of them (up to 8).
std::string le(std::uint64_t value, int size) {
    // Built by shifting and not by copying memory, so the result doesn't depend on the byte order
    // of the machine. le(400, 4) gives 0x90 0x01 0x00 0x00. The value is 64 bits wide, so size
    // must not pass 8: a shift by 64 is undefined.
    std::string bytes;
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A RIFF chunk: its id, size and body, padded to an even size.
std::string chunk(const std::string& id, const std::string& body) {
    // The size field counts the body without its pad byte, as RIFF wants. A body of 3 bytes gives
    // a chunk of 12 bytes, 4 + 4 + 3 + 1, whose size field says 3. Cases that need a chunk without
    // its pad byte, or with a false size, have to build it by hand.
    return id + le(static_cast<std::uint32_t>(body.size()), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// The body of a 'fmt ' chunk; extra bytes (a cbSize and more) follow the 16.
std::string fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                const std::string& extra = "") {
    // The bytes of one frame, in whole-number division: 16-bit stereo gives 4 and 24-bit stereo 6,
    // while 4-bit mono and a count of 0 channels give 0. The byte rate follows from it, so cases
    // with a block that does not match the bits write the fields themselves or use narrow_fmt.
    const std::uint32_t block = channels * bits / 8u;
    return le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * block, 4) + le(block, 2) + le(bits, 2) + extra;
}

// A RIFF WAVE file of chunks; its size field as given, else the true one.
std::string wave(const std::vector<std::string>& chunks, std::optional<std::uint32_t> riff_size = std::nullopt) {
    // The form type counts towards the RIFF size, so it goes into the body first. With a 16-byte
    // 'fmt ' and 400 samples the body is 4 + 24 + 408 = 436 bytes and the file 8 more, 444. That
    // is also why a given riff_size of 1000 is reported as 1008 bytes.
    std::string body = "WAVE";
    for (const std::string& c : chunks) body += c;
    return "RIFF" + le(riff_size.value_or(static_cast<std::uint32_t>(body.size())), 4) + body;
}

// The sub-format GUID tail of WAVE_FORMAT_EXTENSIBLE after its first two bytes.
const std::string guid_tail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);

// The big-endian bytes of value, size of them.
std::string be(std::uint32_t value, int size) {
    // The counterpart of le for RIFX and AIFF fields and for the clip lengths in a bundle's
    // header. It goes from the highest byte down: be(400, 2) gives 0x01 0x90. The value has 32
    // bits here, so size must not pass 4.
    std::string bytes;
    for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A RIFX (big-endian) file: a 16-bit mono 8000 Hz 'fmt ' and samples.
std::string rifx(const std::string& samples) {
    // Tag 1, 1 channel, 8000 Hz, 16000 bytes a second, a block of 2 and 16 bits. The sizes and
    // fields are big-endian, but the samples are taken as they come: a caller that wants real
    // sound passes them through pcm16_be first. No pad byte is added, so the samples should have
    // an even size.
    const std::string body = be(1, 2) + be(1, 2) + be(8000, 4) + be(16000, 4) + be(2, 2) + be(16, 2);
    const std::string chunks = "fmt " + be(16, 4) + body + "data" + be(static_cast<std::uint32_t>(samples.size()), 4) + samples;
    // The 4 is the form type WAVE. With 400 bytes of samples the file is 444 bytes, the same
    // layout as a canonical little-endian file.
    return "RIFX" + be(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

// An RF64 (or BW64) file: its sizes in a 'ds64' chunk, 0xFFFFFFFF where they
// would be; after the samples, the chunks of after.
std::string rf64(const std::string& samples, const std::string& container = "RF64", const std::string& after = "") {
    // Fixed at 8-bit mono 8000 Hz, so a byte is a frame and the sizes in the expected reports can
    // be read straight from the length of the samples.
    const std::string fmt_chunk = chunk("fmt ", fmt(1, 1, 8000, 8));
    // Each part behind the first 8 bytes: WAVE, the 'ds64' chunk of 8 + 28, the 'fmt ' chunk of
    // 24, the 'data' header of 8, the samples and what follows them. For 400 samples that is 472
    // in a file of 480 bytes, with the samples from byte 80.
    const std::uint64_t riff = 4 + 36 + fmt_chunk.size() + 8 + samples.size() + after.size();
    // The body is the RIFF size, the data size and the sample count at 8 bytes each, then a table
    // length of 4 bytes: 28 in all. The two sizes are written as a low half and a high half of 0,
    // which is enough for the small files made here.
    const std::string ds64 = "ds64" + le(28, 4) + le(static_cast<std::uint32_t>(riff), 4) + le(0, 4) +
                             le(static_cast<std::uint32_t>(samples.size()), 4) + le(0, 4) + le(0, 8) + le(0, 4);
    return container + le(0xFFFFFFFF, 4) + "WAVE" + ds64 + fmt_chunk + "data" + le(0xFFFFFFFF, 4) + samples + after;
}

// A Sony Wave64 file: GUID chunk ids, 64-bit sizes that count their 24-byte header.
std::string wave64(const std::string& samples, const std::string& format = fmt(1, 1, 8000, 8)) {
    // A GUID's last 12 bytes, shared by the chunk ids and by the wave id in the file header. The
    // length is given because the bytes hold a zero, at which a plain literal would end.
    const std::string tail("\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 12);
    // Makes one chunk: a 16-byte id, an 8-byte size and the body. The size counts the 24 bytes
    // before the body but not the padding after it.
    const auto w64_chunk = [&](const std::string& id, const std::string& body) {
        std::string c = id + tail + le(static_cast<std::uint32_t>(24 + body.size()), 4) + le(0, 4) + body;
        // Chunks start at multiples of 8 here, not of 2 as in RIFF. An 18-byte body makes 42 bytes
        // and gets 6 more; the outer remainder turns the 8 that a full chunk would get into 0. The
        // size field was written before this, so it still says 42.
        return c + std::string((8 - c.size() % 8) % 8, '\0');
    };
    const std::string chunks = w64_chunk("fmt ", format) + w64_chunk("data", samples);
    const std::string riff_guid("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16);
    // The file's size counts its own 40-byte header, unlike RIFF's. With 400 samples it is 40 + 40
    // + 424 = 504, and the samples start at 40 + 40 + 24 = 104, which is 60 bytes past the 44 that
    // clipbundle drops.
    return riff_guid + le(static_cast<std::uint32_t>(40 + chunks.size()), 4) + le(0, 4) + "wave" + tail + chunks;
}

// 16 samples that rise from silence to full scale in 8-bit PCM: every level once.
std::string ramp8() {
    // Silence is 128 in unsigned 8-bit PCM. The division rounds down, so i = 1 gives 128 + 8 = 136
    // and i = 15 gives 255, the highest value. The steep end and the one-sided values are what the
    // cases below report as a click and a DC offset.
    std::string samples;
    for (int i = 0; i < 16; ++i) samples += static_cast<char>(128 + (i * 127) / 15);
    return samples;
}

// 400 bytes are whole frames at 1, 2 and 4 bytes each, so one string serves 8-bit and 16-bit, mono
// and stereo cases. At 8000 Hz they last 0.050 s as 8-bit mono and 0.025 s as 16-bit mono. Many
// expected sizes below rest on this length.
const std::string samples = source_bytes(400, 5);
// The text has 27 characters and a closing zero, which make the 28 of its size field. With the 12
// bytes before it the body is 40 bytes and the whole chunk 48, the figure that the reports about
// this chunk give.
const std::string list_chunk = chunk("LIST", "INFOISFT" + le(28, 4) + std::string("Lavf58.76.100 and a comment") + std::string(1, '\0'));

// One run of the tool on one bundle. The output and the errors are compared whole, so a line added
// to the report changes the expected text of many cases.
struct BundleCase {
    const char* what;
    std::string bundle;
    std::vector<std::string> arguments;
    // 0 when nothing is wrong, 1 when the bundle has a problem, and 2 when the tool could not do
    // its work, as with a bundle that can't be opened.
    int status;
    std::string out;
    std::string err;
};

// Names a failing case by what it is about.
void PrintTo(const BundleCase& c, std::ostream* os) { *os << c.what; }

// The TEST_P cases run under the name Bundles/BundleReportTest, with the prefix of their
// instantiation, which keeps them apart from the plain TEST cases that use the same suite name.
// The other suites here that have both kinds work the same way.
class BundleReportTest : public ::testing::TestWithParam<BundleCase> {};

TEST_P(BundleReportTest, SaysWhatTheBundleHolds) {
    const BundleCase& c = GetParam();
    Scratch scratch;
    // The name the tool takes when no bundle is given. The file is written in each case, also in
    // those that name another bundle, so those show that the argument counts and not the default.
    write_file("wav.bin", c.bundle);
    const Inspected got = inspect(scratch, c.arguments);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
}

// The smallest kind of bundle: the count byte, one big-endian length of 0x0010 = 16, and the clip
// from offset 3. It has 19 bytes in all, a number that the budget and C array tests use too.
const std::string one = std::string("\x01\x00\x10", 3) + ramp8();
// A second length moves the first clip to offset 5. The lengths are 16 and 4, so clip 2 starts at
// 21 and the file ends at 25. The four bytes of 0x80 are silence in 8-bit PCM.
const std::string two = std::string("\x02\x00\x10\x00\x04", 5) + ramp8() + std::string(4, '\x80');

// Without a format the sound is not judged, so the ramp gives no problem until --format names it.
// Its last sample is 127 of 128, shown as 100%, and its mean is close to half of full scale. A
// clip that is cut short is listed but gets no CRC-32, and neither does the file; bytes past the
// last clip still leave both. A header that is cut short or has a bad count lists no clip at all.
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

// The third argument of inspect turns the block characters on. The first sample is silence and
// stays blank, and the eight after it climb to full scale so that each of the eight block heights
// shows up once.
TEST(BundleReportTest, LevelsInBlockCharactersForAUtf8Terminal) {
    Scratch scratch;
    // Nine samples, so the length is 0x0009, and 9 / 8000 s is shown rounded as 0.001 s.
    write_file("wav.bin", std::string("\x01\x00\x09", 3) + std::string("\x80\x8F\xA0\xB0\xC0\xD0\xE0\xF0\xFF", 9));
    const Inspected got = inspect(scratch, {"--format", "8000,8,1"}, true);
    EXPECT_EQ(got.out,
              "wav.bin: 12 bytes, count byte 1\n"
              "clip 1: offset 3, 9 bytes, PCM 8-bit mono 8000 Hz (--format), 0.001 s\n"
              "  levels | \u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588|\n"
              "  CRC-32 083bcc5e\nwav.bin: CRC-32 f257793a of all its bytes\n");
}

// Shows that a column of the level display is the largest value of its slice over both channels.
// 96 frames fill 48 columns of 2 frames each, so frame 50 falls in column 25, counted from 0.
TEST(BundleReportTest, SixteenBitStereoPeaksPerSlice) {
    Scratch scratch;
    // 96 frames: silence, then a click at full scale in the right channel only.
    std::string data(96 * 4, '\0');
    // A frame is 4 bytes, the left sample first, so + 2 is the right channel of frame 50.
    data[50 * 4 + 2] = '\x00';
    data[50 * 4 + 3] = '\x80';  // -32768
    // 96 frames of 4 bytes are 384 = 0x0180, written high byte first.
    write_file("wav.bin", std::string("\x01\x01\x80", 3) + data);
    const Inspected got = inspect(scratch, {"--format", "8000,16,2"});
    EXPECT_EQ(got.status, 1);
    // A single frame at full scale in the middle is no clipping and no click at an end, and its
    // mean over the clip is far below the level of a DC offset. That leaves the stereo format as
    // the one problem.
    EXPECT_EQ(got.err, "clipbundle-inspect: wav.bin: clip 1: stereo: a mono device plays it at half speed\n");
    EXPECT_EQ(got.out,
              "wav.bin: 387 bytes, count byte 1\n"
              "clip 1: offset 3, 384 bytes, PCM 16-bit stereo 8000 Hz (--format), 0.012 s\n"
              "  levels |                         @                      |\n"
              "  CRC-32 0a5aff68\nwav.bin: CRC-32 42219545 of all its bytes\n");
}

// A command line that can't be run. The same suite is instantiated again further down for --budget
// and --c-array, each time under another prefix, which has to be unique within the suite.
struct UsageCase {
    std::vector<std::string> arguments;
    std::string problem;  // the one line that names it, before the pointer to --help
};

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

// The comparison covers both lines of standard error, so a second message or a missing pointer to
// --help fails the test.
TEST_P(UsageTest, IsOneLineAndThePointerToHelpWithStatus2) {
    // No bundle is written into the folder. The expected text names the argument and not a missing
    // wav.bin, which shows that the command line is refused before a bundle is looked for.
    Scratch scratch;
    const Inspected got = inspect(scratch, GetParam().arguments);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "clipbundle-inspect: " + GetParam().problem +
                           "\nTry 'clipbundle-inspect --help' for more information.\n");
}

// One text for whatever is wrong with a format, so a change to the formats the tool takes has to
// be made here once.
const std::string format_usage =
    "--format takes [N:]RATE,BITS,CHANNELS, such as 8000,8,1 or 2:44100,32f,2 (N the clip, 1 or 2; BITS 8, 16, 24 "
    "or 32, or 32f and 64f for float; a rate and channels above 0)";

// 65544 is 65536 + 8: cut down to 16 bits it would pass for a valid 8, so this case shows that the
// range is checked before the value is narrowed. After "--" the word --json is a bundle name,
// hence the complaint about two bundles. An option with "=" is named without its value when it is
// unknown, but with it when it takes none.
INSTANTIATE_TEST_SUITE_P(Errors, UsageTest, ::testing::Values(
    UsageCase{{"--frobnicate"}, "unknown option: --frobnicate"},
    UsageCase{{"--frobnicate=1"}, "unknown option: --frobnicate"},
    UsageCase{{"-x"}, "unknown option: -x"},
    UsageCase{{"--extract"}, "--extract is missing its value: --extract DIR"},
    UsageCase{{"--c-array"}, "--c-array is missing its value: --c-array NAME"},
    UsageCase{{"--json=yes"}, "--json takes no value: --json=yes"},
    UsageCase{{"--format=8000,12,1"}, format_usage},
    UsageCase{{"--verify", "--extract", "out"}, "one mode at a time: --verify and --extract"},
    UsageCase{{"--sources", "--verify"}, "one mode at a time: --sources and --verify"},
    UsageCase{{"--c-array", "a", "--c-header", "a"}, "one mode at a time: --c-array and --c-header"},
    UsageCase{{"--extract", "a", "--extract", "b"}, "one mode at a time: --extract and --extract"},
    UsageCase{{"--", "a.bin", "--json"}, "one bundle at a time: --json"},
    UsageCase{{"a.bin", "b.bin"}, "one bundle at a time: b.bin"},
    UsageCase{{"-", "-"}, "one bundle at a time: -"},
    UsageCase{{"--format", "8000,12,1"}, format_usage},
    UsageCase{{"--format", "8000,8"}, format_usage},
    UsageCase{{"--format", "0,8,1"}, format_usage},
    UsageCase{{"--format", "8000,16,0"}, format_usage},
    UsageCase{{"--format", "8000,65544,1"}, format_usage},
    UsageCase{{"--format", "8000,16f,1"}, format_usage},
    UsageCase{{"--format", "3:8000,8,1"}, format_usage},
    UsageCase{{"--format", "8000,,1"}, format_usage},
    UsageCase{{"--format", "8000,8,1,"}, format_usage},
    UsageCase{{"--json", "--extract", "out"}, "--json goes with the bundle check, --sources and --verify"},
    UsageCase{{"--align", "4"}, "--align and --section go with --c-array"},
    UsageCase{{"--sources", "wav.bin"}, "--sources reads setup.ini and takes no bundle or format"}));

// Help and version, in their long and short forms, go to standard output.
struct HelpCase {
    // The sole argument of the run. The long and the short form each get a case with the same
    // expected text.
    std::string option;
    std::string out;
};

class HelpTest : public ::testing::TestWithParam<HelpCase> {};

// There is no wav.bin in the folder, so status 0 also shows that neither option tries to read a
// bundle.
TEST_P(HelpTest, GoesToStandardOutputWithStatus0) {
    Scratch scratch;
    const Inspected got = inspect(scratch, {GetParam().option});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, GetParam().out);
    EXPECT_EQ(got.err, "");
}

// A long option's value after "=", and "--" before a bundle whose name starts
// with "-", mean what they do spelled the other way.
TEST(OptionFormsTest, EqualsAndDoubleDashAreTaken) {
    // Runs one bundle with values after a space and after "=", and compares the two outputs with
    // each other instead of with a fixed text.
    Scratch scratch;
    // One clip of two samples, 0x80 and 0x81. The second is 1/128 = 0.8% of full scale: above the
    // 0.1% of silence and below the levels of a click and a DC offset, so the sound checks find
    // nothing and the status can be 0.
    write_file("wav.bin", std::string("\x01\x00\x02\x80\x81", 5));
    write_file("-odd.bin", std::string("\x01\x00\x02\x80\x81", 5));
    const Inspected spaced = inspect(scratch, {"--format", "8000,8,1", "--budget", "64K"});
    EXPECT_EQ(spaced.status, 0);
    const Inspected joined = inspect(scratch, {"--format=8000,8,1", "--budget=64K"});
    EXPECT_EQ(joined.out, spaced.out);
    EXPECT_EQ(joined.status, 0);
    // Without "--" the leading dash would make the name an unknown option, as the -x case of
    // UsageTest shows.
    const Inspected dashed = inspect(scratch, {"--format=8000,8,1", "--budget=64K", "--", "-odd.bin"});
    EXPECT_EQ(dashed.status, 0);
    // The first 10 characters are the 8 of the name and the ": " after it, enough to tell which
    // bundle was read.
    EXPECT_EQ(dashed.out.substr(0, 10), "-odd.bin: ");
}

// The help is compared with the program's own constant and the version with the build's macro, so
// neither has to be changed here when its text changes.
INSTANTIATE_TEST_SUITE_P(Options, HelpTest, ::testing::Values(
    HelpCase{"--help", inspect::usage_text},
    HelpCase{"-h", inspect::usage_text},
    HelpCase{"--version", std::string("clipbundle-inspect ") + CLIPBUNDLE_VERSION + "\n"},
    HelpCase{"-V", std::string("clipbundle-inspect ") + CLIPBUNDLE_VERSION + "\n"}));

// One source file and the whole report on it. file2 isn't set, so a case is about a single source.
struct SourceCase {
    const char* what;
    std::string file;  // the contents of a.wav, named as file1
    int status;
    // The test puts the first line in front itself; the cases hold just what depends on the
    // contents.
    std::string out;   // what follows the "file1: a.wav" line
    std::string err;
};

// Names a failing case by what it is about.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.what; }

class SourceReportTest : public ::testing::TestWithParam<SourceCase> {};

// The tool needs no bundle for this report: it reads setup.ini and the source and tells what
// packing would do.
TEST_P(SourceReportTest, SaysHowTheSourceWillPack) {
    const SourceCase& c = GetParam();
    Scratch scratch;
    const std::string setup = "[wavfiles]\nfile1=a.wav\n";
    write_file("setup.ini", setup);
    write_file("a.wav", c.file);
    // The name of the source is the same in each case, so what differs in the reports comes from
    // the bytes of the file.
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, "file1: a.wav\n" + c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(read_file("setup.ini"), setup);  // read, never written
}

// The start of each complaint about a.wav. A case with two problems repeats it, one line for each,
// in the order in which the tool prints them.
const std::string problem = "clipbundle-inspect: a.wav: ";
// The layout that the 44 bytes stand for: 12 bytes of RIFF header, a 'fmt ' chunk of 8 + 16 at 12
// and the 'data' header at 36. Cases with another chunk, size or order write their own line.
const std::string canonical_chunks = "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (400 bytes)\n";

// The clip is the file without its first 44 bytes, so the figures follow from where the samples
// start. An 18-byte 'fmt ' puts them at 46, and 2 bytes of header get into the clip; a 14-byte one
// puts them at 42, and the first 2 bytes of the samples are lost. A file of 12 bytes gives a clip
// of 0 and not a negative size. Notes on a false RIFF or 'data' size leave the status at 0 as long
// as the clip holds nothing but samples.
INSTANTIATE_TEST_SUITE_P(Headers, SourceReportTest, ::testing::Values(
    SourceCase{"canonical 8-bit mono", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples)}), 0,
               "  444 bytes, a clip of 400 bytes\n  format: PCM 8-bit mono 8000 Hz\n" + canonical_chunks +
               "  header: canonical, 44 bytes, 0.050 s\n", ""},
    SourceCase{"canonical 16-bit stereo", wave({chunk("fmt ", fmt(1, 2, 44100, 16)), chunk("data", samples)}), 0,
               "  444 bytes, a clip of 400 bytes\n  format: PCM 16-bit stereo 44100 Hz\n" + canonical_chunks +
               "  header: canonical, 44 bytes, 0.002 s\n", ""},
    SourceCase{"canonical 16-bit mono", wave({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", samples)}), 0,
               "  444 bytes, a clip of 400 bytes\n  format: PCM 16-bit mono 8000 Hz\n" + canonical_chunks +
               "  header: canonical, 44 bytes, 0.025 s\n", ""},
    SourceCase{"canonical 8-bit stereo", wave({chunk("fmt ", fmt(1, 2, 8000, 8)), chunk("data", samples)}), 0,
               "  444 bytes, a clip of 400 bytes\n  format: PCM 8-bit stereo 8000 Hz\n" + canonical_chunks +
               "  header: canonical, 44 bytes, 0.025 s\n", ""},
    SourceCase{"'fmt ' of 18 bytes", wave({chunk("fmt ", fmt(1, 1, 8000, 16, le(0, 2))), chunk("data", samples)}), 1,
               "  446 bytes, a clip of 402 bytes\n  format: PCM 16-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (18 bytes), 'data' at 38 (400 bytes)\n"
               "  header: not canonical: a 'fmt ' chunk of 18 bytes\n  samples: 400 bytes from byte 46\n",
               problem + "its clip would start with 2 bytes that are not samples\n"},
    SourceCase{"LIST before the data",
               wave({chunk("fmt ", fmt(1, 1, 8000, 16)), list_chunk, chunk("data", samples)}), 1,
               "  492 bytes, a clip of 448 bytes\n  format: PCM 16-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (16 bytes), 'LIST' at 36 (40 bytes), 'data' at 84 (400 bytes)\n"
               "  header: not canonical: 'LIST' before the data\n  samples: 400 bytes from byte 92\n",
               problem + "its clip would start with 48 bytes that are not samples\n"},
    SourceCase{"LIST after the data",
               wave({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", samples), list_chunk}), 1,
               "  492 bytes, a clip of 448 bytes\n  format: PCM 16-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (400 bytes), 'LIST' at 444 (40 bytes)\n"
               "  header: not canonical: 48 bytes after the data\n  samples: 400 bytes from byte 44\n",
               problem + "its clip would end with 48 bytes that are not samples\n"},
    SourceCase{"extensible 24-bit",
               wave({chunk("fmt ", fmt(0xFFFE, 2, 48000, 24, le(22, 2) + le(24, 2) + le(3, 4) + le(1, 2) + guid_tail)),
                     chunk("fact", le(66, 4)), chunk("data", samples)}), 1,
               "  480 bytes, a clip of 436 bytes\n  format: PCM 24-bit stereo 48000 Hz\n"
               "  chunks: 'fmt ' at 12 (40 bytes), 'fact' at 60 (4 bytes), 'data' at 72 (400 bytes)\n"
               "  header: not canonical: WAVE_FORMAT_EXTENSIBLE (a 'fmt ' chunk of 40 bytes), 'fact' before the data\n"
               "  samples: 400 bytes from byte 80\n",
               problem + "its clip would start with 36 bytes that are not samples\n"},
    SourceCase{"float with a 'fact' chunk",
               wave({chunk("fmt ", fmt(3, 1, 8000, 32, le(0, 2))), chunk("fact", le(100, 4)), chunk("data", samples)}), 1,
               "  458 bytes, a clip of 414 bytes\n  format: float 32-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (18 bytes), 'fact' at 38 (4 bytes), 'data' at 50 (400 bytes)\n"
               "  header: not canonical: a 'fmt ' chunk of 18 bytes, 'fact' before the data\n"
               "  samples: 400 bytes from byte 58\n",
               problem + "its clip would start with 14 bytes that are not samples\n"},
    SourceCase{"wrong RIFF size", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples)}, 1000), 0,
               "  444 bytes, a clip of 400 bytes\n  format: PCM 8-bit mono 8000 Hz\n" + canonical_chunks +
               "  note: the RIFF header says 1008 bytes, the file holds 444 bytes\n"
               "  header: canonical, 44 bytes, 0.050 s\n", ""},
    SourceCase{"'data' size past the end: the clip is still all samples",
               wave({chunk("fmt ", fmt(1, 1, 8000, 8)), "data" + le(1000, 4) + samples}), 0,
               "  444 bytes, a clip of 400 bytes\n  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (1000 bytes)\n"
               "  note: its 'data' size says 1000 bytes, past the file's end: a program streaming to a pipe wrote it, "
               "or the file was cut short\n"
               "  header: not canonical: a 'data' size past the file's end\n  samples: 400 bytes from byte 44\n", ""},
    SourceCase{"an MP3 file under a .wav name", "ID3" + samples, 1, "  403 bytes, a clip of 359 bytes\n"
               "  not a WAV file: an MP3 file; its first 44 bytes are dropped, the rest is packed as it is\n",
               problem + "not a WAV file but an MP3 file\n"},
    SourceCase{"header only", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", "")}), 0,
               "  44 bytes, a clip of 0 bytes\n  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (0 bytes)\n"
               "  header: canonical, 44 bytes, 0.000 s\n", ""},
    SourceCase{"shorter than a header", std::string("RIFF\x04\x00\x00\x00WAVE", 12), 1,
               "  12 bytes, a clip of 0 bytes\n  chunks: none\n  header: not canonical: no 'fmt ' chunk it can read, no 'data' chunk\n",
               problem + "no 'data' chunk: the clip holds no known samples\n"},
    SourceCase{"A-law laid out in exactly 44 bytes", wave({chunk("fmt ", fmt(6, 1, 8000, 8)), chunk("data", samples)}), 1,
               "  444 bytes, a clip of 400 bytes\n  format: A-law 8-bit mono 8000 Hz\n" + canonical_chunks +
               "  header: canonical, 44 bytes\n",
               problem + "its clip holds A-law bytes, not PCM or float samples\n"},
    SourceCase{"IMA ADPCM with a 'fmt ' of 20 bytes",
               wave({chunk("fmt ", fmt(0x11, 1, 8000, 4, le(2, 2) + le(505, 2))), chunk("data", samples)}), 1,
               "  448 bytes, a clip of 404 bytes\n  format: IMA ADPCM 4-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (20 bytes), 'data' at 40 (400 bytes)\n"
               "  header: not canonical: a 'fmt ' chunk of 20 bytes\n  samples: 400 bytes from byte 48\n",
               problem + "its clip holds IMA ADPCM bytes, not PCM or float samples\n" + problem +
               "its clip would start with 4 bytes that are not samples\n"},
    SourceCase{"an unknown format tag", wave({chunk("fmt ", fmt(0x1234, 1, 8000, 8)), chunk("data", samples)}), 1,
               "  444 bytes, a clip of 400 bytes\n  format: format tag 0x1234 8-bit mono 8000 Hz\n" + canonical_chunks +
               "  header: canonical, 44 bytes\n",
               problem + "its clip holds format tag 0x1234 bytes, not PCM or float samples\n"},
    SourceCase{"RIFX: big-endian samples", rifx(samples), 1,
               "  444 bytes, a clip of 400 bytes\n  file: RIFX WAVE (big-endian)\n  format: PCM 16-bit big-endian mono 8000 Hz\n" +
                   canonical_chunks + "  header: not canonical: the container is RIFX WAVE (big-endian)\n"
               "  samples: 400 bytes from byte 44\n",
               problem + "its samples are big-endian (RIFX): a device that plays WAV samples takes them for noise\n"},
    SourceCase{"RF64 with its sizes in 'ds64'", rf64(samples), 1,
               "  480 bytes, a clip of 436 bytes\n  file: RF64 WAVE (sizes in its 'ds64' chunk)\n"
               "  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'ds64' at 12 (28 bytes), 'fmt ' at 48 (16 bytes), 'data' at 72 (400 bytes)\n"
               "  header: not canonical: the container is RF64 WAVE (sizes in its 'ds64' chunk), 'ds64' before the data\n"
               "  samples: 400 bytes from byte 80\n",
               problem + "its clip would start with 36 bytes that are not samples\n"},
    SourceCase{"Sony Wave64", wave64(samples), 1,
               "  504 bytes, a clip of 460 bytes\n  file: Sony Wave64\n  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 40 (16 bytes), 'data' at 80 (400 bytes)\n"
               "  header: not canonical: the container is Sony Wave64\n  samples: 400 bytes from byte 104\n",
               problem + "its clip would start with 60 bytes that are not samples\n"},
    SourceCase{"BW64, a LIST after its samples: their size from 'ds64'", rf64(samples, "BW64", list_chunk), 1,
               "  528 bytes, a clip of 484 bytes\n  file: BW64 WAVE (sizes in its 'ds64' chunk)\n"
               "  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'ds64' at 12 (28 bytes), 'fmt ' at 48 (16 bytes), 'data' at 72 (400 bytes), 'LIST' at 480 "
               "(40 bytes)\n"
               "  header: not canonical: the container is BW64 WAVE (sizes in its 'ds64' chunk), 'ds64' before the "
               "data, 48 bytes after the data\n"
               "  samples: 400 bytes from byte 80\n",
               problem + "its clip would start with 36 bytes that are not samples\n" + problem +
                   "its clip would end with 48 bytes that are not samples\n"},
    SourceCase{"Sony Wave64, an 18-byte 'fmt ' padded to 8", wave64(samples, fmt(1, 1, 8000, 8, le(0, 2))), 1,
               "  512 bytes, a clip of 468 bytes\n  file: Sony Wave64\n  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 40 (18 bytes), 'data' at 88 (400 bytes)\n"
               "  header: not canonical: the container is Sony Wave64, a 'fmt ' chunk of 18 bytes\n"
               "  samples: 400 bytes from byte 112\n",
               problem + "its clip would start with 68 bytes that are not samples\n"},
    SourceCase{"RIFX, extensible: named by its sub-format",
               [] {
                   // A 'fmt ' body of 40 bytes with its fields written high byte first: the 16
                   // usual ones, an extension size of 22, 16 valid bits, the channel mask, and the
                   // sub-format, whose first 4 bytes hold the real tag, 1 for PCM. It is made by
                   // hand because fmt() writes little-endian fields.
                   const std::string body = be(0xFFFE, 2) + be(1, 2) + be(8000, 4) + be(16000, 4) + be(2, 2) +
                                            be(16, 2) + be(22, 2) + be(16, 2) + be(4, 4) + be(1, 4) +
                                            std::string("\x00\x10\x00\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
                   // The samples start at 12 + 8 + 40 + 8 = 68, which is 24 past the 44 that are
                   // dropped: the figure in this case's second problem.
                   const std::string chunks = "fmt " + be(40, 4) + body + "data" + be(400, 4) + samples;
                   return "RIFX" + be(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
               }(), 1,
               "  468 bytes, a clip of 424 bytes\n  file: RIFX WAVE (big-endian)\n"
               "  format: PCM 16-bit big-endian mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (40 bytes), 'data' at 60 (400 bytes)\n"
               "  header: not canonical: the container is RIFX WAVE (big-endian), WAVE_FORMAT_EXTENSIBLE (a 'fmt ' "
               "chunk of 40 bytes)\n"
               "  samples: 400 bytes from byte 68\n",
               problem + "its samples are big-endian (RIFX): a device that plays WAV samples takes them for noise\n" +
                   problem + "its clip would start with 24 bytes that are not samples\n"},
    SourceCase{"a 'fmt ' of 14 bytes: no bits field", wave({chunk("fmt ", fmt(1, 1, 8000, 16).substr(0, 14)),
                                                           chunk("data", samples)}), 1,
               "  442 bytes, a clip of 398 bytes\n  format: PCM 16-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (14 bytes), 'data' at 34 (400 bytes)\n"
               "  header: not canonical: a 'fmt ' chunk of 14 bytes, shorter than 16: no bits field (16 taken from its "
               "block size)\n  samples: 400 bytes from byte 42\n",
               problem + "its clip would miss the first 2 bytes of the samples\n"},
    SourceCase{"a 'fmt ' of 12 bytes", wave({chunk("fmt ", fmt(1, 1, 8000, 16).substr(0, 12)), chunk("data", samples)}), 1,
               "  440 bytes, a clip of 396 bytes\n"
               "  chunks: 'fmt ' at 12 (12 bytes), 'data' at 32 (400 bytes)\n"
               "  header: not canonical: a 'fmt ' chunk of 12 bytes, too short to read\n  samples: 400 bytes from byte 40\n",
               problem + "its clip would miss the first 4 bytes of the samples\n"},
    SourceCase{"an odd chunk without its pad byte", wave({chunk("fmt ", fmt(1, 1, 8000, 8)),
                                                         "LIST" + le(3, 4) + "abc", chunk("data", samples)}), 1,
               "  455 bytes, a clip of 411 bytes\n  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (16 bytes), 'LIST' at 36 (3 bytes), 'data' at 47 (400 bytes)\n"
               "  header: not canonical: no pad byte after the odd-sized 'LIST' (the next chunk is one byte early), "
               "'LIST' before the data\n  samples: 400 bytes from byte 55\n",
               problem + "its clip would start with 11 bytes that are not samples\n"},
    SourceCase{"an AIFF file under a .wav name", "FORM" + be(400, 4) + "AIFF" + samples, 1,
               "  412 bytes, a clip of 368 bytes\n"
               "  not a WAV file: an AIFF file; its first 44 bytes are dropped, the rest is packed as it is\n",
               problem + "not a WAV file but an AIFF file\n"},
    SourceCase{"a FLAC file under a .wav name", "fLaC" + samples, 1,
               "  404 bytes, a clip of 360 bytes\n"
               "  not a WAV file: a FLAC file; its first 44 bytes are dropped, the rest is packed as it is\n",
               problem + "not a WAV file but a FLAC file\n"},
    SourceCase{"'fmt ' after the data", wave({chunk("data", samples), chunk("fmt ", fmt(1, 1, 8000, 8))}), 1,
               "  444 bytes, a clip of 400 bytes\n  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'data' at 12 (400 bytes), 'fmt ' at 420 (16 bytes)\n"
               "  header: not canonical: 'fmt ' after the data, 24 bytes after the data\n"
               "  samples: 400 bytes from byte 20\n",
               problem + "its clip would miss the first 24 bytes of the samples\n" + problem +
               "its clip would end with 24 bytes that are not samples\n"},
    SourceCase{"a second 'fmt '",
               wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("fmt ", fmt(1, 2, 44100, 16)), chunk("data", samples)}), 1,
               "  468 bytes, a clip of 424 bytes\n  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (16 bytes), 'fmt ' at 36 (16 bytes), 'data' at 60 (400 bytes)\n"
               "  note: a second 'fmt ' chunk; the first one counts\n"
               "  header: not canonical: a second 'fmt ' chunk\n  samples: 400 bytes from byte 68\n",
               problem + "its clip would start with 24 bytes that are not samples\n"},
    SourceCase{"sizes a pipe left unknown",
               "RIFF" + le(0xFFFFFFFF, 4) + "WAVE" + chunk("fmt ", fmt(1, 1, 8000, 8)) + "data" + le(0xFFFFFFFF, 4) + samples, 0,
               "  444 bytes, a clip of 400 bytes\n  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (4294967295 bytes)\n"
               "  note: its sizes say 0xFFFFFFFF or 0: a program streaming to a pipe wrote it; the samples are taken "
               "to run to the end\n"
               "  header: not canonical: a 'data' size left unknown\n  samples: 400 bytes from byte 44\n", ""},
    SourceCase{"a chunk id that is not printable, and a pad byte",
               wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk(std::string("\x01\xFFid", 4), "odd"), chunk("data", samples)}), 1,
               "  456 bytes, a clip of 412 bytes\n  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (16 bytes), '\\x01\\xFFid' at 36 (3 bytes), 'data' at 48 (400 bytes)\n"
               "  header: not canonical: '\\x01\\xFFid' before the data\n  samples: 400 bytes from byte 56\n",
               problem + "its clip would start with 12 bytes that are not samples\n"},
    // The RIFF pad byte after an odd number of 8-bit samples: a canonical header,
    // and a byte at the clip's end that an 8-bit device plays at -100%.
    SourceCase{"an odd 'data' chunk: its pad byte after it", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples.substr(1))}), 1,
               "  444 bytes, a clip of 400 bytes\n  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (399 bytes)\n"
               "  header: canonical, 44 bytes, 0.050 s\n",
               problem + "its clip would end with the pad byte after its odd-sized 'data' chunk (0x00), which is no "
                         "sample: a device plays it at -100% of full scale, a click at the clip's end (a copy without "
                         "it: clipbundle-inspect --canonical DIR, or clipbundle-convert a.wav out.wav)\n"},
    SourceCase{"an odd 'data' chunk of 16-bit samples: its pad byte is half a sample",
               wave({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", samples.substr(1))}), 1,
               "  444 bytes, a clip of 400 bytes\n  format: PCM 16-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (399 bytes)\n"
               "  header: canonical, 44 bytes, 0.025 s\n",
               problem + "its clip would end with the pad byte after its odd-sized 'data' chunk (0x00), which is no "
                         "sample\n"},
    SourceCase{"a block align that does not fit", wave({chunk("fmt ", le(1, 2) + le(2, 2) + le(8000, 4) + le(32000, 4) +
                                                                          le(2, 2) + le(16, 2)),
                                                         chunk("data", samples)}), 1,
               "  444 bytes, a clip of 400 bytes\n  format: PCM 16-bit stereo 8000 Hz\n" + canonical_chunks +
               "  header: canonical, 44 bytes, 0.013 s\n",
               problem + "its 'fmt ' chunk gives a block of 2 bytes, where 2 channel(s) of 16 bits take 4 bytes\n"},
    SourceCase{"no channels", wave({chunk("fmt ", fmt(1, 0, 8000, 16)), chunk("data", samples)}), 1,
               "  444 bytes, a clip of 400 bytes\n  format: PCM 16-bit 0 channels 8000 Hz\n" + canonical_chunks +
               "  header: canonical, 44 bytes\n",
               problem + "its 'fmt ' chunk gives 0 channels: no valid format\n"},
    SourceCase{"empty file", "", 1, "  0 bytes, a clip of 0 bytes\n"
               "  not a WAV file; its first 44 bytes are dropped, the rest is packed as it is\n",
               problem + "not a WAV file\n"}));

// Both sources have a problem, and both are named: the first does not end the check. The statuses
// in the messages are those clipbundle would stop with, while the tool itself ends with 1.
TEST(SourceReportTest, MissingOrTooLongSourcesAreNamedWithClipbundlesStatus) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=big.wav\nfile2=gone.wav\n");
    // 70000 bytes of samples are more than the two length bytes in a bundle's header can say. The
    // source is still described in full, with 70000 / 8000 = 8.750 s.
    write_file("big.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", source_bytes(70000))}));
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out,
              "file1: big.wav\n  70044 bytes, a clip of 70000 bytes\n  format: PCM 8-bit mono 8000 Hz\n"
              "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (70000 bytes)\n"
              "  header: canonical, 44 bytes, 8.750 s\n"
              "file2: gone.wav\n");
    EXPECT_EQ(got.err,
              "clipbundle-inspect: big.wav: its clip is longer than 65535 bytes (clipbundle stops with status 5)\n"
              "clipbundle-inspect: gone.wav: cannot be opened: " + no_such_file + " (clipbundle stops with status 4)\n");
}

// Pins the limit from both sides: a clip of 65535 bytes, the largest 16-bit number, gives no error
// line, and one of 65536 does.
TEST(SourceReportTest, TheLargestSourceIsNoProblemAndOneByteMoreIs) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=largest.wav\nfile2=larger.wav\n");
    // An odd 'data' chunk of 65535 bytes, as programs write it, with no pad byte after it.
    const std::string largest = wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", std::string(65535, '\x80'))});
    // chunk() adds a pad byte after an odd body, which would make the clip 65536 bytes. Dropping
    // the last byte leaves 44 + 65535 = 65579, so the limit is met exactly.
    write_file("largest.wav", largest.substr(0, largest.size() - 1));
    write_file("larger.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", std::string(65536, '\x80'))}));
    const Inspected got = inspect(scratch, {"--sources"});
    // Just the sizes matter here, so the rest of the report isn't compared; it is printed when the
    // text isn't found.
    EXPECT_NE(got.out.find("file1: largest.wav\n  65579 bytes, a clip of 65535 bytes\n"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("file2: larger.wav\n  65580 bytes, a clip of 65536 bytes\n"), std::string::npos) << got.out;
    EXPECT_EQ(got.err,
              "clipbundle-inspect: larger.wav: its clip is longer than 65535 bytes (clipbundle stops with status 5)\n");
}

// A 'data' size has 32 bits, so a true size of 4 GiB + 100 bytes is stored as 100. The tool has to
// tell this from a short chunk with other bytes after it.
TEST(SourceReportTest, ADataSizeThatWrappedAt4GiBIsNamed) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=long.wav\n");
    write_file("long.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", std::string(100, '\x80'))}));
    // The file gets 4294967296 + 144 bytes. Without the 44 of the header that is 4294967396, whose
    // remainder at 4 GiB is exactly the 100 in the size field.
    std::filesystem::resize_file("long.wav", (std::uint64_t{1} << 32) + 144);  // sparse
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out,
              "file1: long.wav\n  4294967440 bytes, a clip of 4294967396 bytes\n  format: PCM 8-bit mono 8000 Hz\n"
              "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (100 bytes)\n"
              "  note: its 'data' size is 100: the true size wrapped at 4 GiB; the samples are taken to run to the end\n"
              "  header: not canonical: a 'data' size that wrapped at 4 GiB\n"
              "  samples: 4294967396 bytes from byte 44\n");
    EXPECT_EQ(got.err, "clipbundle-inspect: long.wav: its clip is longer than 65535 bytes (clipbundle stops with status 5)\n");
}

// However many chunks come before the samples, they are found: the first 4096
// are listed, the rest counted.
TEST(SourceReportTest, ManyChunksBeforeTheDataHideNoData) {
    // An empty chunk takes 8 bytes, so 5000 of them push the samples from byte 44 to 40044.
    Scratch scratch;
    std::vector<std::string> chunks{chunk("fmt ", fmt(1, 1, 8000, 8))};
    for (int i = 0; i < 5000; ++i) chunks.push_back(chunk("junk", ""));
    chunks.push_back(chunk("data", samples));
    write_file("a.wav", wave(chunks));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, 1);
    // The 'fmt ' chunk is the first of the 4096 listed, so the last one shown is the 4095th
    // 'junk', at 36 + 4094 * 8 = 32788. There are 5002 chunks in all, and 5002 - 4096 = 906 are
    // counted.
    EXPECT_NE(got.out.find("'junk' at 32788 (0 bytes), and 906 more\n"), std::string::npos) << got.out.substr(0, 300);
    // The 'data' chunk is among those not listed, and its samples still have to be found.
    EXPECT_NE(got.out.find("  samples: 400 bytes from byte 40044\n"), std::string::npos);
    EXPECT_EQ(got.err, problem + "its clip would start with 40000 bytes that are not samples\n");
}

// A program writing to a pipe leaves the RIFF and 'data' sizes of what it had
// written when it wrote them: the samples after them are samples. A chunk or a
// tag after a true RIFF size is not.
struct StaleCase {
    // The three cases have the same file up to byte 444 and differ in what follows it, which alone
    // decides how the rest is read.
    const char* what;
    std::string after;  // what follows the 'data' chunk of 400 bytes that RIFF's size ends with
    int status;
    // A part of the report, not the whole: the test looks for it anywhere in standard output.
    std::string lines;
    std::string err;
};

// Without this, gtest would print a failing case as its raw bytes, since it does not know the
// type.
void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.what; }

class StaleSizeTest : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleSizeTest, SamplesPastAStaleSizeAreSamples) {
    Scratch scratch;
    // The extra bytes are added outside wave(), so the RIFF size still ends with the 'data' chunk.
    // That makes it a stale size in one case and a true one in the others.
    write_file("a.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples)}) + GetParam().after);
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, GetParam().status);
    EXPECT_NE(got.out.find(GetParam().lines), std::string::npos) << got.out;
    EXPECT_EQ(got.err, GetParam().err);
}

// Plain bytes after the stated end are taken for samples: 400 + 600 = 1000, and no problem. A
// chunk or an ID3 tag there is known by how it starts, so its 16 or 24 bytes are not samples and
// would end up at the end of the clip.
INSTANTIATE_TEST_SUITE_P(Sizes, StaleSizeTest, ::testing::Values(
    StaleCase{"600 more samples", source_bytes(600, 3), 0,
              "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (400 bytes)\n"
              "  note: the RIFF header says 444 bytes, the file holds 1044 bytes: a stale size, left by a program "
              "writing to a pipe; the samples are taken to run to the end\n"
              "  header: not canonical: a stale 'data' size\n  samples: 1000 bytes from byte 44\n", ""},
    StaleCase{"a LIST chunk appended", chunk("LIST", "INFOabcd"), 1,
              "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (400 bytes)\n"
              "  note: the RIFF header says 444 bytes, the file holds 460 bytes\n"
              "  header: not canonical: 16 bytes after the data\n",
              problem + "its clip would end with 16 bytes that are not samples\n"},
    StaleCase{"an ID3 tag appended", "ID3\x03" + std::string(20, '\0'), 1,
              "  header: not canonical: 24 bytes after the data\n",
              problem + "its clip would end with 24 bytes that are not samples\n"}));

// An empty file1 counts as none, and file2 is then not looked at.
TEST(SourceReportTest, File2WithoutFile1IsNoSource) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=\nfile2=b.wav\n");
    // A well-formed source that could be packed, so that the refusal can come from nothing but the
    // empty file1.
    write_file("b.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples)}));
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "clipbundle-inspect: setup.ini: names no file1 (clipbundle stops with status 1)\n");
}

// A lone 0xE4 before "n" is no valid UTF-8, and 0x01 is a control character. Both are written as
// \x and two digits, on standard output and standard error alike, so that the raw bytes don't
// reach a terminal.
TEST(SourceReportTest, NamesThatAreNoUtf8AreEscaped) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=kl\xE4ng\x01.wav\n");
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "file1: kl\\xE4ng\\x01.wav\n");
    // Windows takes no control character in a name: ERROR_INVALID_NAME.
    EXPECT_EQ(got.err, "clipbundle-inspect: kl\\xE4ng\\x01.wav: cannot be opened: " + system_words(ENOENT, 123) +
                           " (clipbundle stops with status 3)\n");
}

// clipbundle itself writes a setup.ini when there is none. The tool tells that it would, but must
// leave the folder as it was.
TEST(SourceReportTest, NoSetupIniIsSaidAsSuchAndNotCreated) {
    Scratch scratch;
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "clipbundle-inspect: setup.ini: not here: clipbundle writes one with an empty file1 and file2 "
                       "to fill in, and stops with status 1\n");
    EXPECT_FALSE(fs::exists("setup.ini"));
}

// No file1: a section name one edit from [wavfiles] (a letter added, dropped or
// changed) is named; two edits away, or with [wavfiles] there, none is.
struct SectionCase {
    // The whole of setup.ini. In these cases no file1 stands in a [wavfiles] section, so the first
    // half of the message is the same for all.
    std::string setup;
    // What follows the message, with its leading ": ", or empty when no section comes close enough
    // to be named.
    std::string hint;
};

class SectionHintTest : public ::testing::TestWithParam<SectionCase> {};

// setup.ini is compared afterwards as well: the tool points at the section but does not correct
// it.
TEST_P(SectionHintTest, NamesASectionOneEditAway) {
    Scratch scratch;
    write_file("setup.ini", GetParam().setup);
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "clipbundle-inspect: setup.ini: names no file1 (clipbundle stops with status 1)" +
                           GetParam().hint + "\n");
    EXPECT_EQ(read_file("setup.ini"), GetParam().setup);
}

// The three named sections have a letter dropped, changed and added; the changed one is also
// indented and ends in \r\n, and neither shows in the message. [wavfil] lacks two letters. When
// [wavfiles] itself is there, a near miss beside it is not named, even if it holds the file1.
INSTANTIATE_TEST_SUITE_P(Sections, SectionHintTest, ::testing::Values(
    SectionCase{"[wavfile]\nfile1=a.wav\n", ": its section [wavfile] is one letter away from [wavfiles]"},
    SectionCase{"[other]\n  [wavfilez]\r\nfile1=a.wav\n", ": its section [wavfilez] is one letter away from [wavfiles]"},
    SectionCase{"[wavvfiles]\nfile1=a.wav\n", ": its section [wavvfiles] is one letter away from [wavfiles]"},
    SectionCase{"[wavfil]\nfile1=a.wav\n", ""},
    SectionCase{"[wavfiles]\nfile2=a.wav\n[wavfile]\nfile1=a.wav\n", ""},
    SectionCase{"file1=a.wav\n", ""}));

// Packs setup.ini's sources with clipbundle itself; its status.
int pack(const Scratch& scratch) {
    // What clipbundle prints is thrown away: callers want its status and the wav.bin it leaves in
    // the folder.
    std::string output;
    return testing::run_captured(scratch, output);
}

// The round trip: sources to bundle, bundle to WAV files, and those to a bundle again. One clip is
// 8-bit mono and the other 16-bit stereo, so a format taken from the wrong source would change the
// bytes of the extracted headers.
TEST(ExtractTest, ExtractedClipsPackIntoTheSameBundle) {
    Scratch scratch;
    const std::string a = wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", source_bytes(1000, 1))});
    const std::string b = wave({chunk("fmt ", fmt(1, 2, 22050, 16)), chunk("data", source_bytes(800, 2))});
    write_file("a.wav", a);
    write_file("b.wav", b);
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n");
    ASSERT_EQ(pack(scratch), 0);
    const std::string bundle = read_file("wav.bin").value_or("");
    // Compares the first bundle with one put together by the test support. Without this, packing
    // twice in the same wrong way would pass the final comparison.
    ASSERT_EQ(bundle, expected_bundle(a, b));

    // No --format is given: the rate, bits and channels for the new headers come from the sources
    // that setup.ini names.
    const Inspected got = inspect(scratch, {"--extract", "out"});
    EXPECT_NE(got.status, 2) << got.err;  // stand-in samples: the sound checks find faults
    EXPECT_EQ(read_file("out/clip1.wav"), a);  // canonical sources come back byte for byte
    EXPECT_EQ(read_file("out/clip2.wav"), b);
    write_file("setup.ini", "[wavfiles]\nfile1=out/clip1.wav\nfile2=out/clip2.wav\n");
    // Removed so that the last comparison reads a bundle made from the extracted files and not the
    // first one, left lying there.
    fs::remove("wav.bin");
    ASSERT_EQ(pack(scratch), 0);
    EXPECT_EQ(read_file("wav.bin"), bundle);
}

// clipbundle drops 44 bytes from whatever it is given, so a raw file can be packed, but then
// nothing tells how its clip should be played.
TEST(ExtractTest, FormatGivenForSourcesThatAreNoWavFiles) {
    Scratch scratch;
    const std::string raw = source_bytes(600, 3);
    write_file("raw.bin", raw);
    write_file("setup.ini", "[wavfiles]\nfile1=raw.bin\n");
    ASSERT_EQ(pack(scratch), 0);
    const std::string bundle = read_file("wav.bin").value_or("");

    // The format is asked for before the folder is made, so a refused run leaves nothing behind.
    Inspected got = inspect(scratch, {"--extract", "out"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "clipbundle-inspect: clip 1: its format is not known: give --format RATE,BITS,CHANNELS or "
                       "--format 1:RATE,BITS,CHANNELS (setup.ini names no source whose 'fmt ' chunk tells it)\n");
    EXPECT_FALSE(fs::exists("out"));

    // The bundle may follow the options and be named even when it is the default one.
    got = inspect(scratch, {"--extract", "out", "--format", "11025,16,1", "wav.bin"});
    EXPECT_NE(got.status, 2) << got.err;  // stand-in samples: the sound checks find faults
    const std::string clip = read_file("out/clip1.wav").value_or("");
    // 600 bytes of the raw file less the 44 that were dropped are 556, and the new header adds 44
    // again.
    ASSERT_EQ(clip.size(), 44u + 556u);
    // Compares the header alone; the samples are checked by packing the file again and comparing
    // the bundles.
    EXPECT_EQ(clip.substr(0, 44), wave({chunk("fmt ", fmt(1, 1, 11025, 16)), chunk("data", raw.substr(44))}).substr(0, 44));
    write_file("setup.ini", "[wavfiles]\nfile1=out/clip1.wav\n");
    fs::remove("wav.bin");
    ASSERT_EQ(pack(scratch), 0);
    // The added header is exactly the 44 bytes that clipbundle drops, so the clip comes back
    // unchanged although the source was no WAV file.
    EXPECT_EQ(read_file("wav.bin"), bundle);
}

// Clip 1 is whole and is written, at 44 + 4 = 48 bytes. Clip 2 lacks bytes, so no file is made for
// it, and the status tells of the problem.
TEST(ExtractTest, ACutShortBundleLeavesNoHalfClip) {
    Scratch scratch;
    // The lengths are 4 and 8, but just 3 bytes follow clip 1. The text is joined with + because
    // in one literal the hex escape \x08 would run on into the letters a to d.
    write_file("wav.bin", std::string("\x02\x00\x04\x00\x08", 5) + "abcdxyz");
    const Inspected got = inspect(scratch, {"--extract", "out", "--format", "8000,8,1"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(read_file("out/clip1.wav").value_or("").size(), 48u);
    EXPECT_FALSE(fs::exists("out/clip2.wav"));
}

// Three sources of a format, from weakest to strongest: a plain --format, the source's 'fmt '
// chunk, and --format with a clip number.
TEST(ClipFormatTest, EachClipTakesItsOwnSourcesFormatAndNColonSetsOne) {
    Scratch scratch;
    // An 8-bit clip from a canonical source, and a 16-bit one behind an 18-byte 'fmt '
    // (its clip starts with 2 bytes of header: the format still holds for the rest).
    const std::string a = wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", std::string(16, '\x80'))});
    // The 18-byte 'fmt ' puts 2 header bytes in front of the 8 bytes of samples, which makes a
    // clip of 10 bytes. The level display still has two columns, for the two 4-byte frames behind
    // them.
    const std::string b = wave({chunk("fmt ", fmt(1, 2, 44100, 16, le(0, 2))), chunk("data", std::string(8, '\0'))});
    write_file("a.wav", a);
    write_file("b.wav", b);
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n");
    ASSERT_EQ(pack(scratch), 0);
    // A format without a clip number gives way to what the sources say: neither clip is shown at
    // 22050 Hz.
    Inspected got = inspect(scratch, {"--format", "22050,16,1"});
    EXPECT_EQ(got.out,
              "wav.bin: 31 bytes, count byte 2\n"
              "clip 1: offset 5, 16 bytes, PCM 8-bit mono 8000 Hz (from a.wav), 0.002 s\n"
              "  levels |                |\n  CRC-32 e482b26c\n"
              "clip 2: offset 21, 10 bytes, PCM 16-bit stereo 44100 Hz (from b.wav), 0.000 s\n"
              "  levels |  |\n  CRC-32 e38a6876\nwav.bin: CRC-32 ea4aca1d of all its bytes\n");
    // With "2:" the given format wins over b.wav's. The CRC-32 values stay as they were, since a
    // format changes how the bytes are read and not the bytes.
    got = inspect(scratch, {"--format", "2:8000,32f,1"});
    EXPECT_EQ(got.out.substr(got.out.find("clip 2")),
              "clip 2: offset 21, 10 bytes, float 32-bit mono 8000 Hz (--format 2:), 0.000 s\n  levels |  |\n"
              "  CRC-32 e38a6876\nwav.bin: CRC-32 ea4aca1d of all its bytes\n");
}

// A format that is no PCM can be written when a WAV header describes it in full, as with A-law.
// IMA ADPCM is refused unless the user asks for its bytes as PCM.
TEST(ExtractTest, ASourcesALawIsWrittenAsSuchAndADPCMAsksForAFormat) {
    Scratch scratch;
    write_file("a.wav", wave({chunk("fmt ", fmt(6, 1, 8000, 8)), chunk("data", samples)}));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    ASSERT_EQ(pack(scratch), 0);
    Inspected got = inspect(scratch, {"--extract", "out"});
    EXPECT_EQ(got.status, 1) << got.err;  // the clip holds A-law: a problem, and still written
    // The file isn't canonical: it has an 18-byte 'fmt ' with an extension size of 0, and a 'fact'
    // chunk that counts 400 frames, one for each byte of A-law.
    EXPECT_EQ(read_file("out/clip1.wav"),
              wave({chunk("fmt ", fmt(6, 1, 8000, 8, le(0, 2))), chunk("fact", le(400, 4)), chunk("data", samples)}));

    write_file("a.wav", wave({chunk("fmt ", fmt(0x11, 1, 8000, 4)), chunk("data", samples)}));
    ASSERT_EQ(pack(scratch), 0);
    // Another folder than before, since "out" exists by now and could not show that the refused
    // run made none.
    got = inspect(scratch, {"--extract", "out2"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "clipbundle-inspect: clip 1: its samples are IMA ADPCM (from a.wav), which --extract does not "
                       "write: give --format 1:RATE,BITS,CHANNELS to write its bytes as PCM\n");
    EXPECT_FALSE(fs::exists("out2"));
}

TEST(ExtractTest, AFloatClipIsExtractedAsAFloatWavFile) {
    Scratch scratch;
    std::string samples;
    // Values that a float holds exactly, silence, both signs and full scale among them. The vector
    // of bytes is named samples and hides the one of the whole file.
    for (const float f : {0.0f, 0.5f, -0.25f, 1.0f}) {
        char bytes[4];
        // Copies the bytes of the float instead of reading it through another pointer type, which
        // C++ does not allow for integers.
        std::memcpy(bytes, &f, sizeof bytes);
        samples.append(bytes, sizeof bytes);  // little-endian on the machines these tests run on
    }
    // Four floats of 4 bytes give the length of 16 = 0x0010.
    write_file("wav.bin", std::string("\x01\x00\x10", 3) + samples);
    const Inspected got = inspect(scratch, {"--extract", "out", "--format", "8000,32f,1"});
    EXPECT_NE(got.status, 2) << got.err;  // stand-in samples: the sound checks find faults
    // An 18-byte 'fmt ' of tag 3 with a cbSize of 0, and a 'fact' chunk of the frames.
    EXPECT_EQ(read_file("out/clip1.wav"),
              wave({chunk("fmt ", fmt(3, 1, 8000, 32, le(0, 2))), chunk("fact", le(4, 4)), chunk("data", samples)}));
}

// Goes through the things that may stand at a clip's name: links to other files, a folder, the
// bundle itself, and at last a target folder that can't be made.
TEST(ExtractTest, NeverWritesThroughALinkAFolderOrTheBundleItReads) {
    Scratch scratch;
    // Clips of 4 and 2 bytes, so the files to come have 48 and 46 bytes and can't be mistaken for
    // each other.
    write_file("wav.bin", std::string("\x02\x00\x04\x00\x02", 5) + "abcdef");
    fs::create_directory("out");
    write_file("elsewhere.wav", "someone's");
    write_file("master.wav", "the master take");
    // The form of create_symlink with an error code doesn't throw. Where links can't be made the
    // names stay free, and the checks below still hold.
    std::error_code no_links;
    // A relative target is read from the folder the link is in, so "../" leads from out back to
    // the scratch folder.
    fs::create_symlink("../elsewhere.wav", "out/clip1.wav", no_links);  // where the system has them
    fs::create_symlink("../master.wav", "out/clip2.wav", no_links);
    Inspected got = inspect(scratch, {"--extract", "out", "--format", "8000,8,1"});
    EXPECT_NE(got.status, 2) << got.err;  // stand-in samples: the sound checks find faults
    // The links are replaced by plain files and not followed; following them would have put WAV
    // files over the two takes checked below.
    EXPECT_FALSE(fs::is_symlink("out/clip1.wav"));
    EXPECT_FALSE(fs::is_symlink("out/clip2.wav"));
    EXPECT_EQ(read_file("elsewhere.wav"), "someone's");
    EXPECT_EQ(read_file("master.wav"), "the master take");
    EXPECT_EQ(read_file("out/clip1.wav").value_or("").size(), 48u);
    EXPECT_EQ(read_file("out/clip2.wav").value_or("").size(), 46u);
    // One clip from here on, so that clip1.wav is the one name the later runs want to write.
    write_file("wav.bin", std::string("\x01\x00\x04", 3) + "abcd");

    // Joined by the library, so the path in the expected message has the separator of the system.
    const std::string clip1 = (fs::path("out") / "clip1.wav").string();
    fs::remove("out/clip1.wav");
    // A folder can't be replaced the way a link is: the run fails with the system's words and
    // leaves it there.
    fs::create_directory("out/clip1.wav");
    got = inspect(scratch, {"--extract", "out", "--format", "8000,8,1"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "clipbundle-inspect: " + clip1 + ": cannot be written: " + a_folder + "\n");
    EXPECT_TRUE(fs::is_directory("out/clip1.wav"));

    // The bundle now has the very name that --extract gives its first clip. Writing it would
    // destroy the input, so the run is refused, and the bundle is compared byte for byte
    // afterwards.
    fs::rename("wav.bin", "clip1.wav");
    got = inspect(scratch, {"--extract", ".", "--format", "8000,8,1", "clip1.wav"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "clipbundle-inspect: " + (fs::path(".") / "clip1.wav").string() +
                           ": is the bundle being read; it is not written over\n");
    EXPECT_EQ(read_file("clip1.wav"), std::string("\x01\x00\x04", 3) + "abcd");

    got = inspect(scratch, {"--extract", "no/such/folder", "--format", "8000,8,1", "clip1.wav"});
    EXPECT_EQ(got.status, 2);
    // The first 52 characters are the 20 of the tool's name, the 14 of the folder and the 18 of ":
    // cannot be made: ". The reason after them comes from the system and isn't compared.
    EXPECT_EQ(got.err.substr(0, 52), "clipbundle-inspect: no/such/folder: cannot be made: ");
    // Not even the first of the missing folders is made.
    EXPECT_FALSE(fs::exists("no"));
}

// A size limit for the bundle and what the tool says about it.
struct BudgetCase {
    std::string budget;
    int status;
    // The status tells where to look: a budget that is met is reported on standard output, one
    // that is not is a problem on standard error.
    std::string said;  // the budget line on standard output, or the problem on standard error
};

class BudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(BudgetTest, TellsWhetherTheBundleFits) {
    Scratch scratch;
    write_file("wav.bin", one);  // 19 bytes
    // No format is given, so the sound isn't judged, and the status depends on the budget alone.
    // With --format the ramp would give status 1 for its click.
    const Inspected got = inspect(scratch, {"--budget", GetParam().budget});
    EXPECT_EQ(got.status, GetParam().status);
    const std::string& where = GetParam().status == 0 ? got.out : got.err;
    EXPECT_NE(where.find(GetParam().said), std::string::npos) << where;
}

// The bundle has 19 bytes. A budget of the same size fits with 0 left; 1K leaves 1024 - 19 = 1005;
// the suffix may be a small letter; and 0x12 = 18 is one byte too few. A budget of 0 is taken as a
// number like the others and not as "no limit".
INSTANTIATE_TEST_SUITE_P(Sizes, BudgetTest, ::testing::Values(
    BudgetCase{"19", 0, "wav.bin: fits the budget of 19 bytes, 0 bytes left\n"},
    BudgetCase{"1K", 0, "wav.bin: fits the budget of 1024 bytes, 1005 bytes left\n"},
    BudgetCase{"1m", 0, "wav.bin: fits the budget of 1048576 bytes, 1048557 bytes left\n"},
    BudgetCase{"0x12", 1, "clipbundle-inspect: wav.bin: does not fit the budget of 18 bytes: 1 byte over\n"},
    BudgetCase{"0", 1, "clipbundle-inspect: wav.bin: does not fit the budget of 0 bytes: 19 bytes over\n"}));

// The text for a size that can't be read; a missing size has its own message.
const std::string budget_usage = "--budget takes a size in bytes, such as 65536, 64K, 1M or 0x10000";

// Each value fails in another way: a suffix that doesn't exist, a hex prefix without digits, and a
// suffix without a number.
INSTANTIATE_TEST_SUITE_P(BudgetErrors, UsageTest, ::testing::Values(
    UsageCase{{"--budget", "12Q"}, budget_usage},
    UsageCase{{"--budget", "0x"}, budget_usage},
    UsageCase{{"--budget", "K"}, budget_usage},
    UsageCase{{"--budget"}, "--budget is missing its value: --budget SIZE"}));

// The whole output is compared because it is meant to be compiled as it is. 19 bytes make one row
// of 12 and one of 7, and the last value has no comma after it.
TEST(CArrayTest, PrintsTheBundleAsCSourceTwelveBytesALine) {
    Scratch scratch;
    write_file("wav.bin", one);
    const Inspected got = inspect(scratch, {"--c-array", "clips"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    // The declarations come first for the sake of C++, where a const object at namespace scope is
    // otherwise private to its file. Declared extern "C" beforehand, the array can be used from
    // other files, in C and C++ alike.
    EXPECT_EQ(got.out,
              "#ifdef __cplusplus\nextern \"C\" {\n#endif\n"
              "extern const unsigned char clips[];\nextern const unsigned int clips_len;\n"
              "#ifdef __cplusplus\n}\n#endif\n\n"
              "const unsigned char clips[] = {\n"
              "  0x01, 0x00, 0x10, 0x80, 0x88, 0x90, 0x99, 0xa1, 0xaa, 0xb2, 0xbb, 0xc3,\n"
              "  0xcc, 0xd4, 0xdd, 0xe5, 0xee, 0xf6, 0xff\n"
              "};\n"
              "const unsigned int clips_len = 19;\n");
}

// A bundle and whether a C array may be made from it.
struct CArrayCase {
    const char* what;
    std::string bundle;
    int status;
    // Goes with the status: the cases with status 0 expect the array, those with 1 expect nothing
    // at all on standard output, so a build that takes the output can't get half an array.
    bool array;       // whether the array is printed
    std::string err;
};

// Names a failing case by what it is about.
void PrintTo(const CArrayCase& c, std::ostream* os) { *os << c.what; }

class CArrayTest : public ::testing::TestWithParam<CArrayCase> {};

// A build takes the array whatever the sound is like; a bundle that is not
// sound itself gives none.
TEST_P(CArrayTest, GivesTheArrayForEverySoundBundleAndNoneForABrokenOne) {
    const CArrayCase& c = GetParam();
    Scratch scratch;
    write_file("wav.bin", c.bundle);
    // A plain format for both clips and another for clip 2, so that the case with two clips has
    // different rates. The one for clip 2 does no harm in a bundle that has a single clip.
    const Inspected got = inspect(scratch, {"--c-array", "bank2", "--format", "8000,8,1", "--format", "2:16000,8,1"});
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.err, c.err);
    // The length line is enough to show that the array is there; its full text is compared in the
    // test above.
    if (c.array)
        EXPECT_NE(got.out.find("const unsigned int bank2_len = " + std::to_string(c.bundle.size()) + ";\n"),
                  std::string::npos);
    else
        EXPECT_EQ(got.out, "");
}

// A difference in rate goes to standard error but leaves the status at 0, so a build would go on.
// The broken bundles each fail in another part: bytes too many, the count byte (the letter R is
// 82), the clip, the header, and an empty file. Cutting the bundle at 10 bytes leaves 10 - 3 = 7
// of the clip's 16.
INSTANTIATE_TEST_SUITE_P(Bundles, CArrayTest, ::testing::Values(
    // Only the structure is checked for C: the sound (a click, a DC offset) is not.
    CArrayCase{"a click and a DC offset are not looked for", one, 0, true, ""},
    CArrayCase{"two clips of different formats are a warning", two + "", 0, true,
               "clipbundle-inspect: wav.bin: clips 1 and 2 differ in rate: 8000 Hz and 16000 Hz\n"},
    CArrayCase{"a byte past the last clip", one + "x", 1, false,
               "clipbundle-inspect: wav.bin: 1 byte past the last clip\n"},
    CArrayCase{"a count byte of 82", "R" + one.substr(1), 1, false,
               "clipbundle-inspect: wav.bin: the count byte is 82; a bundle holds 1 or 2 clips\n"},
    CArrayCase{"a clip cut short", one.substr(0, 10), 1, false,
               "clipbundle-inspect: wav.bin: clip 1 is cut short: 7 bytes of 16 (9 bytes missing)\n"},
    CArrayCase{"the header cut short", std::string("\x02\x00", 2), 1, false,
               "clipbundle-inspect: wav.bin: the header is cut short: 2 bytes of 5\n"},
    CArrayCase{"empty", "", 1, false, "clipbundle-inspect: wav.bin: empty: a bundle starts with its count byte\n"}));

#ifndef _WIN32
// Needs a cc and a c++ on the path and is left out on Windows. The commands name their files
// without a folder, as the rest of this test does.
TEST(CArrayTest, CompilesCleanlyAsC99AndCpp17) {
    Scratch scratch;
    write_file("wav.bin", std::string("\x02\x00\x10\x00\x04", 5) + ramp8() + std::string(4, '\x80'));
    const Inspected got = inspect(scratch, {"--c-array", "clips"});
    ASSERT_EQ(got.status, 0);
    // The program checks the first byte, the count 2, and the length, 5 + 16 + 4 = 25, and returns
    // 0 when both are right. The array and main share one file, so nothing has to be linked to it.
    write_file("clips.c", got.out + "\nint main(void) { return clips[0] == 2 && clips_len == 25 ? 0 : 1; }\n");
    write_file("clips.cpp", got.out + "\nint main() { return clips[0] == 2 && clips_len == 25 ? 0 : 1; }\n");
    // With -Werror a single warning makes the command fail. The program runs after && and so just
    // when it was compiled; a system() result of 0 means that both steps went well.
    EXPECT_EQ(std::system("cc -std=c99 -Wall -Wextra -pedantic -Werror -o c_clips clips.c && ./c_clips"), 0);
    EXPECT_EQ(std::system("c++ -std=c++17 -Wall -Wextra -pedantic -Werror -o cpp_clips clips.cpp && ./cpp_clips"), 0);
}
#endif

// The refused name follows the text, so each case adds its own; for an empty name the message ends
// after the colon.
const std::string c_name_usage =
    "--c-array takes a name for C: letters, digits and _, not first a digit, no keyword, no _ and a capital first "
    "and no __ (C and C++ reserve those): ";

// One name for each rule. char8_t became a keyword with C++20 and _Atomic with C11, so the list of
// refused names goes beyond the C99 and C++17 that the array is compiled as above.
INSTANTIATE_TEST_SUITE_P(CArrayErrors, UsageTest, ::testing::Values(
    UsageCase{{"--c-array", "2clips"}, c_name_usage + "2clips"},
    UsageCase{{"--c-array", "int"}, c_name_usage + "int"},
    UsageCase{{"--c-array", "my-clips"}, c_name_usage + "my-clips"},
    UsageCase{{"--c-array", ""}, c_name_usage + ""},
    UsageCase{{"--c-array", "_Atomic"}, c_name_usage + "_Atomic"},
    UsageCase{{"--c-array", "__LINE__"}, c_name_usage + "__LINE__"},
    UsageCase{{"--c-array", "my__clips"}, c_name_usage + "my__clips"},
    UsageCase{{"--c-array", "char8_t"}, c_name_usage + "char8_t"}));

// The other side of the rules: an underscore first is fine before a small letter, and single
// underscores may stand inside or at the end. These names must not be caught by the checks for
// reserved ones.
TEST(CArrayTest, NamesC99AndCpp17LeaveFreeAreTaken) {
    Scratch scratch;
    write_file("wav.bin", one);
    for (const std::string name : {"_bank", "_b_", "a_b", "clips2"})
        EXPECT_EQ(inspect(scratch, {"--c-array", name}).status, 0) << name;
}

// Something that happens to the folder between packing and checking, and what --verify makes of
// it.
struct VerifyCase {
    const char* what;
    // A plain function pointer, so the lambdas of the cases can capture nothing. They work on the
    // files in the current folder.
    void (*change)();  // what happens after clipbundle made wav.bin
    int status;
    std::string out;
    std::string err;
};

// Names a failing case by what it is about.
void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.what; }

class VerifyTest : public ::testing::TestWithParam<VerifyCase> {};

// Packs two sources, lets the case change something, and then asks whether the bundle is still
// what clipbundle would make. Clip 1 has 100 bytes from offset 5 and clip 2 has 60 from 105, so
// the bundle ends at 165.
TEST_P(VerifyTest, ComparesWithWhatClipbundleWouldMakeNow) {
    Scratch scratch;
    write_file("a.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", source_bytes(100, 1))}));
    write_file("b.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", source_bytes(60, 2))}));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n");
    ASSERT_EQ(pack(scratch), 0);
    GetParam().change();
    // Read after the change and not before it, since one of the cases rewrites setup.ini itself.
    const std::string setup = read_file("setup.ini").value_or("");
    const Inspected got = inspect(scratch, {"--verify"});
    EXPECT_EQ(got.status, GetParam().status);
    EXPECT_EQ(got.out, GetParam().out);
    EXPECT_EQ(got.err, GetParam().err);
    EXPECT_EQ(read_file("setup.ini"), setup);  // read, never written
}

// The first difference is named by its offset and the part of the bundle it falls in. Bytes after
// a bundle that matches don't count as a difference: the status stays 0 and the message tells how
// many there are and whether they are all alike.
INSTANTIATE_TEST_SUITE_P(Changes, VerifyTest, ::testing::Values(
    VerifyCase{"nothing changed", [] {}, 0,
               "wav.bin: up to date: what clipbundle would make now from setup.ini and its sources\n", ""},
    VerifyCase{"a byte of the second clip", [] {
                   std::string b = read_file("wav.bin").value_or("");
                   // Offset 112 is 5 for the header, 100 for clip 1 and 7 into clip 2. Flipping
                   // one bit is sure to change the byte, whatever its value was.
                   b[5 + 100 + 7] ^= 1;
                   write_file("wav.bin", b);
               }, 1, "", "clipbundle-inspect: wav.bin: differs from what clipbundle would make now, from byte 112 "
                         "(in clip 2)\n"},
    VerifyCase{"a source that grew", [] {
                   // 101 samples are odd, so chunk() adds a pad byte and the clip grows to 102.
                   // The low byte of clip 1's length, at offset 2, goes from 100 to 102 and is the
                   // first to differ.
                   write_file("a.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", source_bytes(101, 1))}));
               }, 1, "", "clipbundle-inspect: wav.bin: differs from what clipbundle would make now, from byte 2 "
                         "(in the header)\n"},
    VerifyCase{"a bundle cut short", [] {
                   // What is left agrees with the bundle that would be made, so the difference is
                   // the end itself, at byte 50.
                   write_file("wav.bin", read_file("wav.bin").value_or("").substr(0, 50));
               }, 1, "", "clipbundle-inspect: wav.bin: differs from what clipbundle would make now, from byte 50 "
                         "(in clip 1): it ends there\n"},
    // A flash dump longer than the bundle: the bundle is compared, what follows told.
    VerifyCase{"a dump with erased flash after the bundle", [] {
                   write_file("wav.bin", read_file("wav.bin").value_or("") + std::string(4096, '\xff'));
               }, 0, "wav.bin: up to date: what clipbundle would make now from setup.ini and its sources; 4096 bytes "
                     "follow it, which a device's reader leaves alone (all 0xFF: erased flash)\n", ""},
    VerifyCase{"one byte 0x00 after the bundle", [] {
                   write_file("wav.bin", read_file("wav.bin").value_or("") + std::string(1, '\0'));
               }, 0, "wav.bin: up to date: what clipbundle would make now from setup.ini and its sources; 1 byte "
                     "follows it, which a device's reader leaves alone (0x00)\n", ""},
    VerifyCase{"bytes of all kinds after the bundle", [] {
                   // The odd byte comes last, after 9000 equal ones. Judging what follows by its
                   // first bytes would call it erased flash.
                   write_file("wav.bin", read_file("wav.bin").value_or("") + std::string(9000, '\xff') + "x");
               }, 0, "wav.bin: up to date: what clipbundle would make now from setup.ini and its sources; 9001 bytes "
                     "follow it, which a device's reader leaves alone\n", ""},
    VerifyCase{"a dump whose bundle differs", [] {
                   std::string b = read_file("wav.bin").value_or("");
                   // The difference lies in the bundle, so the bytes after it are not mentioned.
                   b[5] ^= 1;
                   write_file("wav.bin", b + std::string(100, '\xff'));
               }, 1, "", "clipbundle-inspect: wav.bin: differs from what clipbundle would make now, from byte 5 "
                         "(in clip 1)\n"},
    VerifyCase{"no bundle", [] { fs::remove("wav.bin"); }, 1, "",
               "clipbundle-inspect: wav.bin: not there: clipbundle has not made it yet\n"},
    VerifyCase{"a source gone", [] { fs::remove("b.wav"); }, 1, "",
               "clipbundle-inspect: setup.ini: clipbundle would stop with status 4: b.wav cannot be opened: " + no_such_file + "\n"},
    VerifyCase{"no file1", [] { write_file("setup.ini", "[wavfiles]\n"); }, 1, "",
               "clipbundle-inspect: setup.ini: clipbundle would stop with status 1: setup.ini names no file1\n"}));

// 16-bit samples as little-endian bytes.
std::string pcm16(const std::vector<int>& samples) {
    std::string bytes;
    // The cast gives a negative value its two's complement bits and the mask keeps the lower 16:
    // -1 becomes 0xFF 0xFF and -32768 becomes 0x00 0x80. Values outside the 16-bit range would
    // wrap here without a word, so callers have to stay inside it.
    for (const int v : samples) bytes += le(static_cast<std::uint32_t>(v) & 0xFFFF, 2);
    return bytes;
}

// 200 samples of a quiet tone (a tenth of full scale at most) that starts and
// ends in silence, with the given samples put in at their places.
std::vector<int> tone_with(const std::vector<std::pair<std::size_t, int>>& put = {}, std::size_t count = 200) {
    // The slow sine runs through half a wave over the whole length and is 0 at the first and the
    // last sample, which keeps clicks out. The fast one gives the tone. The highest value is below
    // 3000 of 32768, about 9%, so without put the sound checks have nothing to report.
    std::vector<int> samples(count);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int>(3000.0 * std::sin(static_cast<double>(i) * 3.14159265 / (static_cast<double>(count) - 1.0)) *
                                      std::sin(static_cast<double>(i) * 0.7));
    // Replaces samples and does not add to them. The places aren't checked against the length, so
    // they have to be below count.
    for (const auto& [at, value] : put) samples[at] = value;
    return samples;
}

// count samples of a sine of amplitude (a part of full scale) and period (in
// samples), from its phase (a part of the period); to the largest value at 1.
std::vector<int> sine(std::size_t count, double amplitude, double period, double phase) {
    // How such a tone ends decides about a click. sine(146, 0.5, 20, 0) stops at sample 145, after
    // 7.25 waves and so on a crest at 50%. sine(160, 0.5, 20, 0) stops at 159, one step before the
    // zero crossing at 160: its last sample is at 15%, and still no click is expected.
    std::vector<int> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int>(std::lround(32767.0 * amplitude *
                                                  std::sin(2 * 3.14159265358979 * (static_cast<double>(i) / period + phase))));
    return samples;
}

// A sine of amplitude beyond full scale, cut at the rails as an overdriven input is.
std::vector<int> driven(std::size_t count, double amplitude, double period) {
    std::vector<int> samples = sine(count, 1.0, period, 0.0);
    // Both rails are real 16-bit limits, so they differ by one. With amplitude 2 and period 20,
    // each sample whose sine is at least one half is cut: samples 2 to 8 of a wave, which are the
    // 7 in a row that the case expects.
    for (int& v : samples) v = static_cast<int>(std::max(-32768.0, std::min(32767.0, v * amplitude)));
    return samples;
}

// count crests at frames 400, 800 ...: the rail, dip, the rail again, each
// entered and left from 30000 (towards the negative rail when sign is -1).
std::vector<std::pair<std::size_t, int>> crests(std::size_t count, int dip, int sign = 1) {
    // Writes places and values for tone_with, five samples for each crest. The last crest ends at
    // 400 * count + 4, which has to lie inside the tone; the cases use 2000 samples and up to 3
    // crests.
    std::vector<std::pair<std::size_t, int>> put;
    for (std::size_t k = 1; k <= count; ++k) {
        const std::size_t at = 400 * k;
        // The negative rail is one step further from 0 than the positive one, so it can't be made
        // by turning the sign.
        const int rail = sign > 0 ? 32767 : -32768;
        // 30000 lies 2767 or 2768 steps below the rail, far more than a smooth peak would move in
        // one sample. The rail is touched for one sample at a time, so no run of three forms, and
        // just the test for crests can find it.
        put.insert(put.end(), {{at, sign * 30000}, {at + 1, rail}, {at + 2, sign * dip}, {at + 3, rail}, {at + 4, sign * 30000}});
    }
    return put;
}

// samples, each moved by offset.
std::vector<int> shifted(std::vector<int> samples, int offset) {
    // Nothing is clamped. The callers add at most 1600 to a tone below 3000, far from the limits
    // of 16 bits.
    for (int& v : samples) v += offset;
    return samples;
}

// A clip as 16-bit values, written in the tests as numbers so that the distance to a limit can be
// seen.
struct SoundCase {
    const char* what;
    std::vector<int> samples;
    // Empty for a clip without fault. The test adds the start of the line and its end, so a case
    // can expect one problem at most.
    std::string problems;  // the problem's words after "clipbundle-inspect: wav.bin: clip 1: "
};

// Names a failing case by what it is about.
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.what; }

class SoundCheckTest : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundCheckTest, NamesWhatADeviceWouldPlayWrong) {
    Scratch scratch;
    const std::string data = pcm16(GetParam().samples);
    // The count byte 1 and the length in bytes, high byte first. Two bytes hold the length, so a
    // case can have up to 32767 samples.
    write_file("wav.bin", std::string("\x01", 1) + be(static_cast<std::uint32_t>(data.size()), 2) + data);
    const Inspected got = inspect(scratch, {"--format", "8000,16,1"});
    const std::string expected =
        GetParam().problems.empty() ? "" : "clipbundle-inspect: wav.bin: clip 1: " + GetParam().problems + "\n";
    // Compares all of standard error, so a clean case fails on any complaint and a faulty one on a
    // second complaint.
    EXPECT_EQ(got.err, expected);
    EXPECT_EQ(got.status, expected.empty() ? 0 : 1);
}

// The cases sit close to the limits. For clicks, 3200 / 32768 is 9.8% and passes, 3400 is 10.4%
// and doesn't. For the DC offset, 640 is 1.95% and 690 is 2.1%. A run at the rail counts when it
// is entered or left by more than 16 steps. Between two touches of the rail, a dip to 29163 is
// just above 89% of 32767 and 29162 just below it. Silence is judged by the peak: 30 / 32768 is
// 0.09%.
INSTANTIATE_TEST_SUITE_P(Faults, SoundCheckTest, ::testing::Values(
    SoundCase{"a clean tone", tone_with(), ""},
    SoundCase{"a click at the start", tone_with({{0, 16384}}), "a click at its start: its first sample is at 50% of full scale"},
    SoundCase{"a click at the end", tone_with({{199, -8192}}), "a click at its end: its last sample is at 25% of full scale"},
    SoundCase{"just below the click level", tone_with({{0, 3200}, {199, -3200}}), ""},
    SoundCase{"a DC offset", [] {
                  std::vector<int> s = tone_with();
                  // The ends are left alone so that no click is reported with the offset. 2000 on
                  // 160 of 200 samples is 1600 on average, and 1600 / 32768 gives the 4.9%.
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

// 32-bit float samples as little-endian bytes, from 16-bit values.
std::string float32(const std::vector<int>& samples) {
    std::string bytes;
    for (const int v : samples) {
        // Dividing by a power of two loses nothing, so each 16-bit value has an exact float, from
        // -1.0 for -32768 to just below 1.0.
        const float f = static_cast<float>(v) / 32768.0f;
        std::uint32_t bits = 0;
        // Takes the bits of the float as a number, which le then writes low byte first on a
        // machine of any byte order.
        std::memcpy(&bits, &f, sizeof bits);
        bytes += le(bits, 4);
    }
    return bytes;
}

// 16-bit samples as big-endian bytes, as a RIFX file holds them.
std::string pcm16_be(const std::vector<int>& samples) {
    std::string bytes;
    // The mask works as in pcm16; just the order of the two bytes differs. Passed to rifx, the
    // result is sound when read as big-endian and noise when read as little-endian.
    for (const int v : samples) bytes += be(static_cast<std::uint32_t>(v) & 0xFFFF, 2);
    return bytes;
}

// 16-bit samples as 8-bit ones, unsigned, around 128.
std::string pcm8(const std::vector<int>& samples) {
    std::string bytes;
    // The division rounds towards 0, so a quiet value on either side comes out as 128. 3000 gives
    // 128 + 11 = 139 and -3000 gives 117; -32768 gives 0, the lowest value.
    for (const int v : samples) bytes += static_cast<char>(128 + v / 256);
    return bytes;
}

// A 'data' chunk of an odd number of samples and the pad byte after it.
std::string padded_data(const std::string& samples, char pad) {
    // Does what chunk() does for an odd body, but with a pad byte of the caller's choice, where
    // chunk() writes 0. The size field leaves the pad byte out. Nothing checks that the number of
    // samples is odd, so the callers pass 201.
    return "data" + le(samples.size(), 4) + samples + std::string(1, pad);
}

// The 'fmt ' chunk of PCM of bits bits in containers of container bits, mono 8000 Hz.
std::string narrow_fmt(std::uint16_t bits, std::uint16_t container) {
    // The block comes from the container and not from the bits, which is the difference to fmt():
    // 12 bits in 16 give a block of 2 and 16000 bytes a second, where fmt() would work out 12 / 8
    // = 1.
    const std::uint32_t block = container / 8u;
    return chunk("fmt ", le(1, 2) + le(1, 2) + le(8000, 4) + le(8000 * block, 4) + le(block, 2) + le(bits, 2));
}

// 16-bit samples as 12-bit ones in 16-bit containers: the low 4 bits 0.
std::string pcm12(std::vector<int> samples) {
    // The upper bits hold the sample and the lower 4 are cleared, so values move in steps of 16:
    // 99 becomes 96 and -1 becomes -16.
    for (int& v : samples) v &= ~0xF;
    return pcm16(samples);
}

// The start of the three messages about a pad byte; the value of the byte and what a device makes
// of it follow in each case.
const std::string pad_words = "it ends with the pad byte after a.wav's odd-sized 'data' chunk (";

// A LIST chunk of 124 bytes, as converters write one after the data.
const std::string long_list = chunk("LIST", "INFOISFT" + le(112, 4) + std::string(111, 'x') + std::string(1, '\0'));

// A source as it is packed, and what a look at the finished bundle says about its clip with that
// source at hand.
struct JudgedCase {
    const char* what;
    // Just the AIFF and FLAC cases use a name other than a.wav; it appears in their messages.
    std::string name;    // of the source, file1
    std::string source;
    std::string clip;    // the line that describes clip 1
    // Each problem has to end in a newline, since the test cuts the text into lines there.
    std::string problems;  // on standard error, each after "clipbundle-inspect: wav.bin: clip 1: "
};

// Names a failing case by what it is about.
void PrintTo(const JudgedCase& c, std::ostream* os) { *os << c.what; }

class JudgedBySourceTest : public ::testing::TestWithParam<JudgedCase> {};

// A clean tone packed from a source whose header is not the canonical one: the
// header's bytes in the clip are named as what they are, and only the samples
// are judged as sound, in the source's format.
TEST_P(JudgedBySourceTest, NamesWhatTheHeaderPutInTheClip) {
    const JudgedCase& c = GetParam();
    Scratch scratch;
    write_file(c.name, c.source);
    write_file("setup.ini", "[wavfiles]\nfile1=" + c.name + "\n");
    ASSERT_EQ(pack(scratch), 0);
    // Without arguments: the format and the place of the samples come from the source that
    // setup.ini names, not from the command line.
    const Inspected got = inspect(scratch, {});
    std::string expected;
    // Puts the tool's prefix before each line of problems. at moves to the character after each
    // newline, and an empty text gives no line at all. Without a closing newline, end + 1 would
    // wrap to 0 and the loop would start again from the front.
    for (std::size_t at = 0; at < c.problems.size();) {
        const std::size_t end = c.problems.find('\n', at);
        expected += "clipbundle-inspect: wav.bin: clip 1: " + c.problems.substr(at, end + 1 - at);
        at = end + 1;
    }
    EXPECT_EQ(got.err, expected);
    EXPECT_EQ(got.status, expected.empty() ? 0 : 1);
    // Just the line for clip 1 is looked for; levels and checksums are left to other tests.
    EXPECT_NE(got.out.find(c.clip + "\n"), std::string::npos) << got.out;
}

// A long LIST chunk takes 8 + 124 = 132 bytes, so 400 bytes of samples make a clip of 532. The
// float samples start at 58, which is 14 past 44; 14 is no multiple of 4, hence the second problem
// about shifted samples, which a shift by whole samples doesn't give. The pad byte 0x8D is 13 /
// 128 = 10.2% from the centre and a click, 0x8C is 12 / 128 = 9.4% and none. The value 16 is one
// step of 12 bits, 0.05%, and still silence.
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
               "it starts with 132 bytes of a.wav's header, not samples ('LIST', 'data')\n"},
    JudgedCase{"float behind an 18-byte 'fmt ' and a 'fact'", "a.wav",
               wave({chunk("fmt ", fmt(3, 1, 8000, 32, le(0, 2))), chunk("fact", le(200, 4)),
                     chunk("data", float32(tone_with()))}),
               "clip 1: offset 3, 814 bytes, float 32-bit mono 8000 Hz (from a.wav), 0.025 s",
               "it starts with 14 bytes of a.wav's header, not samples ('fact', 'data')\n"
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
                         // v * 256 moves a 16-bit value to the top of 24 bits, and the mask clears
                         // the lowest 4, which leaves 20. 16384 becomes 0x400000, half of
                         // 0x800000, so the click at the start is still given as 50%.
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

// 12-bit samples come out as they are stored, in 16-bit containers: a 16-bit
// WAV file of the same bytes; --canonical writes the same.
TEST(ExtractTest, NarrowSamplesAreWrittenAsTheirContainers) {
    Scratch scratch;
    const std::string data = pcm12(tone_with());
    // The source says 12 bits in a block of 2 bytes, a header of 44 bytes all the same, so the
    // clip is exactly its samples.
    write_file("a.wav", wave({narrow_fmt(12, 16), chunk("data", data)}));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    ASSERT_EQ(pack(scratch), 0);
    // The same bytes under a header that says 16 bits. The low 4 bits are 0, so a reader that
    // takes them for 16-bit samples gets the same levels.
    const std::string as16 = wave({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", data)});
    const Inspected got = inspect(scratch, {"--extract", "out"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(read_file("out/clip1.wav"), as16);
    // Reads the source and not the bundle, and keeps the source's name, where --extract calls its
    // files clip1.wav and clip2.wav.
    const Inspected copied = inspect(scratch, {"--canonical", "copies"});
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(read_file("copies/a.wav"), as16);
}

// The place of the samples in a source may be applied to a clip just when the clip still is what
// that source packs to.
TEST(JudgedBySourceTest, ASourceThatNoLongerPacksToTheClipIsNotJudged) {
    Scratch scratch;
    write_file("a.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", pcm16(tone_with())), long_list}));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    ASSERT_EQ(pack(scratch), 0);
    // One sample is changed and nothing else, so the file keeps its size and its chunks. Comparing
    // sizes or headers would not tell that the clip is older; it takes the bytes.
    write_file("a.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", pcm16(tone_with({{5, 99}}))), long_list}));
    const Inspected got = inspect(scratch, {});
    // Its format still holds; the LIST's bytes are judged as sound, as nothing says otherwise.
    EXPECT_EQ(got.err.find("not samples"), std::string::npos) << got.err;
    EXPECT_NE(got.out.find("(from a.wav)"), std::string::npos) << got.out;
}

// Two clips without a fault of their own except for the stereo one, so that the lines about the
// pair can be seen.
TEST(SoundCheckTest, ClipsOfDifferentFormatsAreNamedTogether) {
    Scratch scratch;
    const std::string a = wave({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", pcm16(tone_with()))});
    std::string stereo;
    // Each value goes to the left and the right, which makes 200 frames of 4 bytes. Both channels
    // start and end in silence, so no click is reported.
    for (const int v : tone_with()) stereo += le(static_cast<std::uint32_t>(v) & 0xFFFF, 2) + le(static_cast<std::uint32_t>(v) & 0xFFFF, 2);
    const std::string b = wave({chunk("fmt ", fmt(1, 2, 22050, 16)), chunk("data", stereo)});
    write_file("a.wav", a);
    write_file("b.wav", b);
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n");
    ASSERT_EQ(pack(scratch), 0);
    const Inspected got = inspect(scratch, {});
    EXPECT_EQ(got.status, 1);
    // Each property that differs gets a line of its own; the bits are 16 in both clips and aren't
    // mentioned. The lines about the pair come after those about a single clip.
    EXPECT_EQ(got.err,
              "clipbundle-inspect: wav.bin: clip 2: stereo: a mono device plays it at half speed\n"
              "clipbundle-inspect: wav.bin: clips 1 and 2 differ in rate: 8000 Hz and 22050 Hz\n"
              "clipbundle-inspect: wav.bin: clips 1 and 2 differ in channels: 1 and 2\n");
}

// A source and the copy that --canonical should make of it, or the reason for which it makes none.
struct CanonicalCase {
    const char* what;
    std::string source;   // the contents of a.wav
    // Being empty is the mark of a refusal: the test then expects status 1, the problem, and no
    // file.
    std::string copy;     // out/a.wav after, or empty when refused
    std::string problem;  // on standard error when refused
};

// Names a failing case by what it is about.
void PrintTo(const CanonicalCase& c, std::ostream* os) { *os << c.what; }

class CanonicalTest : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalTest, CopiesOnlyTheSamplesBehindTheCanonicalHeader) {
    const CanonicalCase& c = GetParam();
    Scratch scratch;
    write_file("a.wav", c.source);
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    const Inspected got = inspect(scratch, {"--canonical", "out"});
    // Checked before the two ways part, so it holds for sources that are copied and for those that
    // are refused.
    EXPECT_EQ(read_file("a.wav"), c.source);  // never touched
    if (c.copy.empty()) {
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, "clipbundle-inspect: a.wav: no canonical copy: " + c.problem + "\n");
        EXPECT_FALSE(fs::exists("out/a.wav"));
        return;
    }
    EXPECT_EQ(got.status, 0) << got.err;
    // Standard output is itself a setup.ini that names the copies, so it can be used for the next
    // packing. The path is joined by the library, to have the separator of the system.
    EXPECT_EQ(got.out, "[wavfiles]\nfile1=" + (fs::path("out") / "a.wav").string() + "\n");
    EXPECT_EQ(read_file("out/a.wav"), c.copy);
    // Packed, the copy's clip is its samples and nothing else.
    write_file("setup.ini", "[wavfiles]\nfile1=out/a.wav\n");
    ASSERT_EQ(pack(scratch), 0);
    // A bundle of one clip has a header of 3 bytes and the copy one of 44; what follows each must
    // be the same.
    EXPECT_EQ(read_file("wav.bin").value_or("").substr(3), c.copy.substr(44));
}

// The copy gets the plain 44-byte header: an extensible 'fmt ' becomes tag 1, a float one keeps
// tag 3 but loses its extension and its 'fact' chunk, which --extract would write. The 24-bit
// stereo case takes 396 bytes because its frames have 6: 66 of them, the number in its 'fact'.
INSTANTIATE_TEST_SUITE_P(Sources, CanonicalTest, ::testing::Values(
    CanonicalCase{"canonical already", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples)}),
                  wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples)}), ""},
    CanonicalCase{"an 18-byte 'fmt ' and a LIST",
                  wave({chunk("fmt ", fmt(1, 1, 8000, 16, le(0, 2))), list_chunk, chunk("data", samples)}),
                  wave({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", samples)}), ""},
    CanonicalCase{"extensible 24-bit",
                  wave({chunk("fmt ", fmt(0xFFFE, 2, 48000, 24, le(22, 2) + le(24, 2) + le(3, 4) + le(1, 2) + guid_tail)),
                        chunk("fact", le(66, 4)), chunk("data", samples.substr(0, 396))}),
                  wave({chunk("fmt ", fmt(1, 2, 48000, 24)), chunk("data", samples.substr(0, 396))}), ""},
    CanonicalCase{"float behind 'fact'",
                  wave({chunk("fmt ", fmt(3, 1, 8000, 32, le(0, 2))), chunk("fact", le(100, 4)), chunk("data", samples)}),
                  wave({chunk("fmt ", fmt(3, 1, 8000, 32)), chunk("data", samples)}), ""},
    CanonicalCase{"samples after the data left out", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples), list_chunk}),
                  wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples)}), ""},
    CanonicalCase{"A-law", wave({chunk("fmt ", fmt(6, 1, 8000, 8)), chunk("data", samples)}), "",
                  "its samples are A-law, not PCM or float"},
    CanonicalCase{"no data", wave({chunk("fmt ", fmt(1, 1, 8000, 8))}), "", "no 'data' chunk: no samples"},
    CanonicalCase{"big-endian", rifx(samples), "", "its samples are big-endian (RIFX)"},
    CanonicalCase{"no WAV file", "fLaC" + samples, "", "not a WAV file but a FLAC file"}));

#ifndef _WIN32
TEST(BundleReportTest, ABundleThatMayNotBeReadIsNamedWithTheSystemsReason) {
    // Permissions don't hold root back, so the failure that the test waits for would not come.
    if (geteuid() == 0) GTEST_SKIP() << "root may read any file";
    Scratch scratch;
    write_file("wav.bin", one);
    // The file exists but can't be opened, so the expected reason is EACCES and not ENOENT. The
    // permissions are given back right after the run, before anything is compared.
    fs::permissions("wav.bin", fs::perms::none);
    const Inspected got = inspect(scratch, {});
    fs::permissions("wav.bin", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(got.status, 2);
    // On POSIX the words come straight from strerror; the whole test is left out on Windows.
    EXPECT_EQ(got.err, "clipbundle-inspect: wav.bin: " + std::string(std::strerror(EACCES)) + "\n");
}

TEST(ExtractTest, AClipFileThatMayNotBeWrittenIsLeftAsItIs) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    Scratch scratch;
    write_file("wav.bin", std::string("\x01\x00\x04", 3) + "abcd");
    // The folder itself can be written, so its permissions would let a file in it be removed or
    // replaced. The tool still has to respect that the file is read-only, and its contents are
    // compared at the end.
    fs::create_directory("out");
    write_file("out/clip1.wav", "kept");
    fs::permissions("out/clip1.wav", fs::perms::owner_read);
    const Inspected got = inspect(scratch, {"--extract", "out", "--format", "8000,8,1"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "clipbundle-inspect: out/clip1.wav: cannot be written: " + std::string(std::strerror(EACCES)) + "\n");
    fs::permissions("out/clip1.wav", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file("out/clip1.wav"), "kept");
}
#endif

// A folder with files that must survive, a setup.ini and a target for the copies. The cases are
// about where a copy would land, not about what it holds.
struct CanonicalClashCase {
    const char* what;
    std::string setup;          // the [wavfiles] lines
    std::string directory;      // where the copies go
    // Runs when the files are there and before the tool starts. It makes the links that some of
    // the cases need; the others pass nothing.
    std::function<void()> prepare;
    int status;
    std::string err;
};

// Names a failing case by what it is about.
void PrintTo(const CanonicalClashCase& c, std::ostream* os) { *os << c.what; }

class CanonicalClashTest : public ::testing::TestWithParam<CanonicalClashCase> {};

// A copy never goes over another copy or a source (status 2, nothing written),
// nor through a symlink at its name (the link is replaced).
TEST_P(CanonicalClashTest, NoCopyGoesOverAnotherFile) {
    const CanonicalClashCase& c = GetParam();
    Scratch scratch;
    // Not canonical, with its 18-byte 'fmt ', so a copy differs from it: a.wav has 446 bytes and
    // the copy 444. Had the tool written over the source, the comparison below would show it.
    const std::string source = wave({chunk("fmt ", fmt(1, 1, 8000, 16, le(0, 2))), chunk("data", samples)});
    // Another format and other samples than a.wav, so that the two files of the same name can't be
    // confused.
    const std::string other = wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", ramp8())});
    write_file("a.wav", source);
    fs::create_directories("sub");
    fs::create_directories("out");
    write_file("sub/a.wav", other);
    write_file("master.wav", "the master take");
    write_file("setup.ini", "[wavfiles]\n" + c.setup);
    // After the sources and folders exist and before the run, since the links go into out.
    c.prepare();
    const Inspected got = inspect(scratch, {"--canonical", c.directory});
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.err, c.err);
    // The two sources and the master take are compared in each case, whatever its status.
    EXPECT_EQ(read_file("a.wav"), source);
    EXPECT_EQ(read_file("sub/a.wav"), other);
    EXPECT_EQ(read_file("master.wav"), "the master take");
    // A refused run prints no setup.ini lines either, so nothing names copies that were not made.
    if (c.status == 2) {
        EXPECT_EQ(got.out, "");
    } else {
        EXPECT_FALSE(fs::is_symlink("out/a.wav"));
        // 44 bytes of header and 400 of samples: a file of its own, in place of the link that
        // stood there.
        EXPECT_EQ(read_file("out/a.wav").value_or("").size(), 444u);
    }
}

const std::function<void()> nothing = [] {};

// With "." as the folder, a copy of a.wav has the name of a.wav itself. In the second case the
// copies of both sources would go there, and the message names the source that would be lost. In
// the third the target is free, but two sources share a file name. In the last two a link stands
// in the way and is replaced, so the run succeeds.
INSTANTIATE_TEST_SUITE_P(Copies, CanonicalClashTest, ::testing::Values(
    CanonicalClashCase{"the copy would be the source", "file1=a.wav\n", ".", nothing, 2,
                       "clipbundle-inspect: " + (fs::path(".") / "a.wav").string() +
                           ": is a.wav itself; nothing is written (give another folder)\n"},
    CanonicalClashCase{"the second copy would be the first source", "file1=sub/a.wav\nfile2=a.wav\n", ".", nothing, 2,
                       "clipbundle-inspect: " + (fs::path(".") / "a.wav").string() +
                           ": is a.wav itself; nothing is written (give another folder)\n"},
    CanonicalClashCase{"two sources of one name", "file1=a.wav\nfile2=sub/a.wav\n", "out", nothing, 2,
                       "clipbundle-inspect: " + (fs::path("out") / "a.wav").string() +
                           ": the copies of a.wav and sub/a.wav would both go there; nothing is written (rename one)\n"},
    CanonicalClashCase{"a symlink to a master take at the copy's name", "file1=a.wav\n", "out",
                       [] {
                           // Takes the error instead of throwing. Without links the name stays
                           // free, and the case then checks a plain copy.
                           std::error_code no_links;
                           fs::create_symlink("../master.wav", "out/a.wav", no_links);
                       }, 0, ""},
    CanonicalClashCase{"a symlink to the source at the copy's name", "file1=a.wav\n", "out",
                       [] {
                           std::error_code no_links;
                           // The target is read from out, so it leads back to the source. Writing
                           // through it would cut off the very file being copied.
                           fs::create_symlink("../a.wav", "out/a.wav", no_links);
                       }, 0, ""}));

// The size is known from the header, so the refusal needs no reading of the samples. The folder
// may be made by then, but no file is begun in it.
TEST(CanonicalTest, AClipTooLongIsRefusedBeforeAnyByteIsCopied) {
    Scratch scratch;
    // A sparse RF64 of 4.5 GB: its samples could never be one clip.
    const std::uint64_t data = (std::uint64_t{9} << 29) - 80;
    const std::string fmt_chunk = chunk("fmt ", fmt(1, 1, 8000, 16));
    // Here the sizes need their high halves, so they are written as 8 bytes each, unlike in
    // rf64(). The RIFF size is data + 72, the file without its first 8 bytes.
    const std::string ds64 = "ds64" + le(28, 4) + le(data + 72, 8) + le(data, 8) + le(0, 8) + le(0, 4);
    write_file("big.wav", "RF64" + le(0xFFFFFFFF, 4) + "WAVE" + ds64 + fmt_chunk + "data" + le(0xFFFFFFFF, 4));
    // Makes the file as long as its header says, so that the size and not a file cut short is the
    // reason for the refusal.
    fs::resize_file("big.wav", data + 80);
    write_file("setup.ini", "[wavfiles]\nfile1=big.wav\n");
    const Inspected got = inspect(scratch, {"--canonical", "out"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    // The number is printed in full, which shows that it was read from the 'ds64' chunk as 64 bits
    // and not cut down to 32.
    EXPECT_EQ(got.err, "clipbundle-inspect: big.wav: no canonical copy: its samples are " + std::to_string(data) +
                           " bytes, more than the 65535 a clip holds (clipbundle would stop with status 5)\n");
    EXPECT_TRUE(fs::is_empty("out"));
}

}  // namespace
}  // namespace clipbundle
