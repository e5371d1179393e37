// clipbundle-inspect --json: the document for a bundle, its sources and
// --verify, byte for byte; the code and clip of every kind of problem; and the
// errors that give no document.
#include "inspect/inspect.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "inspect/inspected.h"
#include "inspect/wav_builder.h"
#include "support/scratch.h"

namespace clipbundle {
namespace {

using namespace testing;  // the WAV builder, Scratch and its files

using testing::inspect;
using testing::Inspected;

// A canonical 8-bit mono WAV file of rate Hz holding samples.
std::string wav8(std::uint32_t rate, const std::string& samples) {
    // The one 'fmt ' body is 16 bytes, so the samples start at byte 44 (12 + 8 + 16 + 8). With the
    // six samples of quiet8 the file is 50 bytes, the size the sources test expects.
    return wave({chunk("fmt ", fmt(1, 1, rate, 8)), chunk("data", samples)});
}

// 8-bit samples near the middle: no click, offset, clipping or silence.
const std::string quiet8 = "\x80\x88\x78\x88\x78\x80";

TEST(JsonReportTest, TheBundleWithItsClipsSourcesAndProblems) {
    Scratch scratch;
    write_file("a.wav", wav8(8000, quiet8));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    // Count 2, then two big-endian 16-bit lengths, 6 and 2: five bytes of header, so the clips lie
    // at offsets 5 and 11 and the file is 13 bytes. The explicit length 5 keeps the literal's zero
    // bytes, where a plain C string would end at the first. Clip 1 repeats the samples of a.wav
    // and so takes its format, 6 / 8000 = 0.00075 s; nothing names a source for clip 2.
    write_file("wav.bin", std::string("\x02\x00\x06\x00\x02", 5) + quiet8 + "\x80\x80");
    // The "2:" gives the format to clip 2 alone. Its two bytes then make a single little-endian
    // sample, 0x8080 = -32640, about -100% of full scale: being first, last and average at once,
    // it brings two clicks and a DC offset. A budget of 12 is one less than the 13 bytes of the
    // file.
    const Inspected got = inspect(scratch, {"--json", "--format", "2:16000,16,1", "--budget", "12"});
    // The CRC-32s are zlib's for the same bytes.
    EXPECT_EQ(got.status, 1);
    // Problems belong in the document and the status, so the error stream stays empty even though
    // the run returns 1.
    EXPECT_EQ(got.err, "");
    // Compared as raw text, not parsed, so that the order of the keys, the indentation, the
    // spelling of numbers and the final newline are all held fixed. A change to any of them has to
    // be made here too.
    EXPECT_EQ(got.out, R"({
  "bundle": "wav.bin",
  "size": 13,
  "count": 2,
  "crc32": "becbcc24",
  "clips": [
    {
      "offset": 5,
      "length": 6,
      "crc32": "6517fcbd",
      "format": {
        "encoding": "pcm",
        "rate": 8000,
        "bits": 8,
        "channels": 1
      },
      "duration": 0.00075,
      "source": "a.wav"
    },
    {
      "offset": 11,
      "length": 2,
      "crc32": "97e20994",
      "format": {
        "encoding": "pcm",
        "rate": 16000,
        "bits": 16,
        "channels": 1
      },
      "duration": 6.25e-05,
      "source": null
    }
  ],
  "budget": {
    "bytes": 12,
    "fits": false
  },
  "problems": [
    {
      "code": "click",
      "clip": 2,
      "message": "wav.bin: clip 2: a click at its start: its first sample is at 100% of full scale"
    },
    {
      "code": "click",
      "clip": 2,
      "message": "wav.bin: clip 2: a click at its end: its last sample is at 100% of full scale"
    },
    {
      "code": "dc_offset",
      "clip": 2,
      "message": "wav.bin: clip 2: a DC offset: its samples average -100% of full scale"
    },
    {
      "code": "formats_differ",
      "clip": null,
      "message": "wav.bin: clips 1 and 2 differ in rate: 8000 Hz and 16000 Hz"
    },
    {
      "code": "formats_differ",
      "clip": null,
      "message": "wav.bin: clips 1 and 2 differ in bits: 8 and 16"
    },
    {
      "code": "over_budget",
      "clip": null,
      "message": "wav.bin: does not fit the budget of 12 bytes: 1 byte over"
    }
  ]
}
)");
}

// One damaged or odd bundle and what the report must say of it. The problems are listed in the
// order they are reported, since the test compares them by index; clips is the length of the
// "clips" array, which a cut-short bundle can still fill.
struct CodeCase {
    const char* what;
    std::string bundle;
    std::vector<std::string> options;
    std::vector<std::pair<std::string, int>> problems;  // code and clip (0: null)
    std::size_t clips;
};

// Names a failing case by what it is about.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.what; }

class JsonProblemTest : public ::testing::TestWithParam<CodeCase> {};

// Ties the exit status to the list: 1 when a case expects problems, 0 when it expects none.
TEST_P(JsonProblemTest, EachProblemHasItsCodeAndClip) {
    const CodeCase& c = GetParam();
    Scratch scratch;
    // No setup.ini is written, so a clip has no source here and its format can come only from a
    // case's --format.
    write_file("wav.bin", c.bundle);
    std::vector<std::string> arguments{"--json"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Inspected got = inspect(scratch, arguments);
    EXPECT_EQ(got.status, c.problems.empty() ? 0 : 1);
    EXPECT_EQ(got.err, "");
    const nlohmann::json json = nlohmann::json::parse(got.out);
    // Must be an ASSERT: json is const, and nlohmann's const operator[] does not check an index,
    // so the loop below may only run when the report has as many problems as the case.
    ASSERT_EQ(json["problems"].size(), c.problems.size()) << got.out;
    for (std::size_t i = 0; i < c.problems.size(); ++i) {
        EXPECT_EQ(json["problems"][i]["code"], c.problems[i].first) << got.out;
        // The table writes 0 for a problem of the whole bundle; the document must say null there,
        // as clips are numbered from 1.
        if (c.problems[i].second == 0) EXPECT_TRUE(json["problems"][i]["clip"].is_null()) << got.out;
        else EXPECT_EQ(json["problems"][i]["clip"], c.problems[i].second) << got.out;
    }
    EXPECT_EQ(json["clips"].size(), c.clips);
    // The size is the file's own, however little of it could be read as clips: 0 for the empty
    // file, 7 for the bundle whose clip 2 is cut short.
    EXPECT_EQ(json["size"], c.bundle.size());
}

// 0x80 is the middle of unsigned 8-bit samples, so these four are pure silence.
const std::string silent = std::string("\x01\x00\x04", 3) + std::string(4, '\x80');
// Both ends rest at the middle, which rules out a click. The four samples of 0xff between them are
// clipping, and they pull the average to 4 * 127 / 6, about 85 of 128 or 66% of full scale, hence
// the DC offset expected beside it.
const std::string loud = std::string("\x01\x00\x06", 3) + std::string("\x80\xff\xff\xff\xff\x80", 6);

// A count of 2 needs a 5-byte header, so four bytes give no clips at all. With lengths 1 and 2 the
// whole bundle would be 8 bytes; at 7 the header is complete, so both clips are listed and the
// problem is pinned on clip 2. Each string length is spelled out because the bytes hold zeros, and
// it must be changed along with the literal.
INSTANTIATE_TEST_SUITE_P(Codes, JsonProblemTest, ::testing::Values(
    CodeCase{"a sound bundle", std::string("\x01\x00\x01\x80", 4), {}, {}, 1},
    CodeCase{"an empty file", "", {}, {{"empty", 0}}, 0},
    CodeCase{"count byte 0", std::string("\x00\x00\x01\x80", 4), {}, {{"interrupted", 0}}, 0},
    CodeCase{"count byte 3", std::string("\x03\x00\x01\x80", 4), {}, {{"bad_count", 0}}, 0},
    CodeCase{"the header cut short", std::string("\x02\x00\x01\x00", 4), {}, {{"truncated", 0}}, 0},
    CodeCase{"clip 2 cut short", std::string("\x02\x00\x01\x00\x02\x80\x80", 7), {}, {{"truncated", 2}}, 2},
    CodeCase{"bytes past the last clip", std::string("\x01\x00\x01\x80\xff", 5), {}, {{"trailing_bytes", 0}}, 1},
    CodeCase{"silence", silent, {"--format", "8000,8,1"}, {{"silence", 1}}, 1},
    CodeCase{"clipping between quiet ends", loud, {"--format", "8000,8,1"}, {{"dc_offset", 1}, {"clipping", 1}}, 1},
    CodeCase{"stereo", std::string("\x01\x00\x04\x80\x81\x7f\x80", 7), {"--format", "8000,8,2"}, {{"channels", 1}}, 1},
    CodeCase{"three channels", std::string("\x01\x00\x03\x80\x81\x7f", 6), {"--format", "8000,8,3"}, {{"channels", 1}}, 1},
    CodeCase{"over the budget", std::string("\x01\x00\x01\x80", 4), {"--budget", "3"}, {{"over_budget", 0}}, 1}));

// A file larger than any bundle is named at once: no clips, no CRC-32 of bytes
// that were never read.
TEST(JsonReportTest, AFileLargerThanAnyBundle) {
    Scratch scratch;
    // The largest bundle has a 5-byte header and two clips of 65535 bytes, 131075 in all; this is
    // one byte more. Its first byte is a valid count, so it is the size that decides.
    write_file("wav.bin", std::string(131076, '\x01'));
    const Inspected got = inspect(scratch, {"--json"});
    EXPECT_EQ(got.status, 1);
    const nlohmann::json json = nlohmann::json::parse(got.out);
    EXPECT_EQ(json["size"], 131076);
    EXPECT_TRUE(json["crc32"].is_null()) << got.out;
    EXPECT_EQ(json["clips"].size(), 0u);
    ASSERT_EQ(json["problems"].size(), 1u) << got.out;
    EXPECT_EQ(json["problems"][0]["code"], "oversized");
    EXPECT_TRUE(json["problems"][0]["clip"].is_null());
}

// A RIFF WAVE file of a 'fmt ' chunk of body format and the chunks after it.
std::string riff(const std::string& format, const std::string& chunks) { return wave({chunk("fmt ", format), chunks}); }

// A 'fmt ' body of 8000 Hz: tag, channels, bits, and extra bytes after the 16.
std::string fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, const std::string& extra = "") {
    return fmt(tag, channels, 8000, bits, extra);
}

// A WAV or other file that setup.ini names, with the codes expected in the order they are
// reported. There are no options: the format and the problems both come from the source.
struct SourceCodeCase {
    const char* what;
    std::string source;
    std::vector<std::string> codes;  // each about clip 1
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct; otherwise a failing case would be shown as raw bytes.
void PrintTo(const SourceCodeCase& c, std::ostream* os) { *os << c.what; }

class JsonSourceProblemTest : public ::testing::TestWithParam<SourceCodeCase> {};

// A clip judged by the source it was packed of: each problem that source puts
// into it has its own code.
TEST_P(JsonSourceProblemTest, EachProblemOfAClipsSourceHasItsCode) {
    const SourceCodeCase& c = GetParam();
    Scratch scratch;
    write_file("a.wav", c.source);
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    // The clip is everything from byte 44 on, wherever the samples really begin. With a 4-byte
    // LIST chunk first, the 'data' samples start at byte 56, so the clip opens with 4 bytes of
    // LIST and the 8-byte 'data' header. A source must have at least 44 bytes or substr throws;
    // the one without a 'fmt ' chunk has exactly 44 and gives an empty clip.
    const std::string clip = c.source.substr(44);
    // Count 1 and the length, high byte first: a clip of 24 bytes gets 00 18, one of 300 would get
    // 01 2c.
    write_file("wav.bin", std::string(1, '\x01') + static_cast<char>(clip.size() >> 8) +
                              static_cast<char>(clip.size() & 0xFF) + clip);
    const Inspected got = inspect(scratch, {"--json"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "");
    const nlohmann::json json = nlohmann::json::parse(got.out);
    ASSERT_EQ(json["problems"].size(), c.codes.size()) << got.out;
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
        EXPECT_EQ(json["problems"][i]["code"], c.codes[i]) << got.out;
        EXPECT_EQ(json["problems"][i]["clip"], 1) << got.out;
    }
}

// Six little-endian samples: 0, 256, 512, 256, 0, -256. They stay under 2% of full scale and start
// and end near zero, so that a case reports the faults of its file's layout and not of its sound.
const std::string tone16 = std::string("\x00\x00\x00\x01\x00\x02\x00\x01\x00\x00\x00\xff", 12);

// The 18-byte 'fmt ' moves the samples to byte 46, so two header bytes enter the clip. A stereo
// 16-bit frame is 4 bytes, so those two also put the frames out of step: shifted_samples. The 12
// bytes that LIST brings in before mono samples are a whole number of 2-byte frames, and only
// header_in_clip is expected. One source can have several codes, and their order counts.
INSTANTIATE_TEST_SUITE_P(Codes, JsonSourceProblemTest, ::testing::Values(
    SourceCodeCase{"an AIFF source", "FORM" + std::string("\x00\x00\x00\x34", 4) + "AIFFCOMM" + std::string(48, '\0'),
                   {"not_wav"}},
    SourceCodeCase{"A-law samples", riff(fmt_body(6, 1, 8), chunk("data", std::string(8, '\xd5'))), {"not_pcm"}},
    SourceCodeCase{"a LIST chunk before the samples",
                   riff(fmt_body(1, 1, 16), chunk("LIST", std::string(4, 'x')) + chunk("data", tone16)),
                   {"header_in_clip"}},
    SourceCodeCase{"an 18-byte 'fmt ' of a stereo source",
                   riff(fmt_body(1, 2, 16, std::string(2, '\0')), chunk("data", tone16)),
                   {"header_in_clip", "shifted_samples", "channels"}},
    SourceCodeCase{"a LIST chunk after the samples",
                   riff(fmt_body(1, 1, 16), chunk("data", tone16) + chunk("LIST", std::string(4, 'x'))),
                   {"bytes_after_samples"}},
    SourceCodeCase{"no 'data' chunk", riff(fmt_body(1, 1, 16), chunk("LIST", std::string(12, 'x'))), {"no_data"}},
    SourceCodeCase{"no 'fmt ' chunk", "RIFF" + le(36, 4) + "WAVE" + chunk("LIST", std::string(24, 'x')),
                   {"no_format", "no_data"}},
    SourceCodeCase{"a RIFX source", rifx(tone16), {"big_endian"}}));

TEST(JsonReportTest, SourcesWithTheirProblems) {
    Scratch scratch;
    write_file("a.wav", wav8(8000, quiet8));
    // A RIFF file whose form is not WAVE, and nothing after it: 12 bytes, so there is no clip to
    // take and no format to show.
    write_file("b.wav", "RIFF" + le(4, 4) + "AIFF");
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n");
    const Inspected got = inspect(scratch, {"--sources", "--json"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "");
    // ordered_json keeps the keys as they stand in the text; plain json would sort them, and the
    // dump below could not check their order. The dump is compact, so indentation is not compared
    // here.
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(got.out);
    EXPECT_EQ(json["sources"].dump(), R"([{"key":"file1","name":"a.wav","size":50,"clip_length":6,)"
                                      R"("format":{"encoding":"pcm","rate":8000,"bits":8,"channels":1}},)"
                                      R"({"key":"file2","name":"b.wav","size":12,"clip_length":0,"format":null}])");
    ASSERT_EQ(json["problems"].size(), 1u) << got.out;
    EXPECT_EQ(json["problems"][0]["code"], "not_wav");
    // The clip number follows the key: file2 is clip 2, though it is the only source with a
    // problem.
    EXPECT_EQ(json["problems"][0]["clip"], 2);
}

TEST(JsonReportTest, SourcesThatAreMissingOrNotNamed) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=gone.wav\n");
    nlohmann::json json = nlohmann::json::parse(inspect(scratch, {"--sources", "--json"}).out);
    // A source that cannot be opened keeps its entry in the list, with a null size.
    EXPECT_EQ(json["sources"][0]["size"], nullptr);
    EXPECT_EQ(json["problems"][0]["code"], "cannot_open");
    EXPECT_EQ(json["problems"][0]["clip"], 1);
    // Replaces the file in the same folder. A key with an empty value counts as no source, so the
    // list is empty and not one entry with an empty name.
    write_file("setup.ini", "[wavfiles]\nfile1=\n");
    json = nlohmann::json::parse(inspect(scratch, {"--sources", "--json"}).out);
    EXPECT_EQ(json["sources"].size(), 0u);
    EXPECT_EQ(json["problems"][0]["code"], "no_file1");
}

TEST(JsonReportTest, VerifySaysWhetherTheBundleIsUpToDate) {
    Scratch scratch;
    write_file("a.wav", wav8(8000, quiet8));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    write_file("wav.bin", std::string("\x01\x00\x06", 3) + quiet8);
    Inspected got = inspect(scratch, {"--verify", "--json"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "{\n  \"bundle\": \"wav.bin\",\n  \"up_to_date\": true,\n  \"problems\": []\n}\n");
    // What follows the bundle (a flash dump's rest) is told, not compared.
    write_file("wav.bin", std::string("\x01\x00\x06", 3) + quiet8 + "\xff\xff");
    got = inspect(scratch, {"--verify", "--json"});
    EXPECT_EQ(got.status, 0);
    // Both extra bytes are 0xff, reported as a fill of 255. They leave the bundle up to date and
    // the status 0.
    EXPECT_EQ(got.out, "{\n  \"bundle\": \"wav.bin\",\n  \"up_to_date\": true,\n  \"after\": {\n    \"bytes\": 2,\n"
                       "    \"fill\": 255\n  },\n  \"problems\": []\n}\n");
    // The header still says 6 but the first sample is gone, so bytes 0 to 2 agree and byte 3 is
    // 0x88 instead of 0x80: the first difference, and the first byte of clip 1.
    write_file("wav.bin", std::string("\x01\x00\x06", 3) + quiet8.substr(1));
    got = inspect(scratch, {"--verify", "--json"});
    EXPECT_EQ(got.status, 1);
    const nlohmann::json json = nlohmann::json::parse(got.out);
    EXPECT_EQ(json["up_to_date"], false);
    ASSERT_EQ(json["problems"].size(), 1u);
    EXPECT_EQ(json["problems"][0]["code"], "differs");
    EXPECT_EQ(json["problems"][0]["message"],
              "wav.bin: differs from what clipbundle would make now, from byte 3 (in clip 1)");
    write_file("setup.ini", "[wavfiles]\nfile1=gone.wav\n");
    // With its source gone the bundle cannot be made anew for the comparison, which is a problem
    // in the document and not an error without one.
    EXPECT_EQ(nlohmann::json::parse(inspect(scratch, {"--verify", "--json"}).out)["problems"][0]["code"], "would_fail");
}

// A bundle that cannot be opened, or an option --json does not go with, gives
// status 2, its reason on the error stream and no document.
TEST(JsonReportTest, ErrorsGiveNoDocument) {
    Scratch scratch;
    // Every row has --json first and what makes it fail second, because the messages below print
    // arguments[1].
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--json", "missing.bin"}, {"--json", "--extract", "out"}, {"--json", "--c-array", "x"},
             {"--json", "--canonical", "out"}}) {
        const Inspected got = inspect(scratch, arguments);
        EXPECT_EQ(got.status, 2) << arguments[1];
        EXPECT_EQ(got.out, "") << arguments[1];
        // The prefix is 20 characters with its colon and space; the rest of the message differs
        // from row to row and is left open.
        EXPECT_EQ(got.err.substr(0, 20), "clipbundle-inspect: ") << arguments[1];
    }
}

// The manual's list of problem codes, from its --json entry.
std::vector<std::string> codes_in_manual() {
    // A manual that cannot be read becomes an empty text, in which no search succeeds: the list
    // comes back empty and the comparison with the produced codes fails.
    const std::string manual = read_file(std::string(CLIPBUNDLE_INCLUDE_DIR) + "/../doc/clipbundle-inspect.1.in").value_or("");
    const std::size_t from = manual.find("The codes stay as they are");
    const std::size_t to = manual.find(".TP", from);
    std::vector<std::string> codes;
    // Takes the lines that start with .BR between that sentence and the next .TP. The match
    // includes the newline before the macro, so only the start of a line counts; a code set with
    // another macro would be missed.
    for (std::size_t at = manual.find("\n.BR ", from); at < to; at = manual.find("\n.BR ", at + 1)) {
        // Skips the five characters of the match. The code runs to the next space or newline,
        // which leaves out punctuation set as a separate argument.
        const std::size_t start = at + 5;
        codes.push_back(manual.substr(start, manual.find_first_of(" \n", start) - start));
    }
    // Sorted first, as unique drops only neighbours that are equal. The produced codes get the
    // same treatment, so the two vectors compare as sets.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// A run of the JSON report: the files it finds and its arguments.
struct CodedRun {
    // Names and contents, written in this order into an otherwise empty folder.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> arguments;
};

// Every code the manual lists comes out of some run, and no other code does.
TEST(JsonReportTest, EveryCodeInTheManualIsProducedByARun) {
    const std::string setup1 = "[wavfiles]\nfile1=a.wav\n";
    const std::string tone = pcm16(tone_with());
    // The good bundle of wav8(8000, quiet8): 01 00 06 and six samples. One length byte is enough
    // for so short a clip. The last run keeps only its first 4 bytes, the header and one sample.
    const std::string as_bundle = [] {
        const std::string clip = wav8(8000, quiet8).substr(44);
        return std::string("\x01\x00", 2) + static_cast<char>(clip.size()) + clip;
    }();
    // A bundle packed of source: the clip is source from byte 44 on.
    const auto packed = [](const std::string& source) {
        const std::string clip = source.substr(44);
        return std::string(1, '\x01') + static_cast<char>(clip.size() >> 8) + static_cast<char>(clip.size() & 0xFF) + clip;
    };
    const std::string list_first = riff(fmt_body(1, 1, 16), chunk("LIST", std::string(4, 'x')) + chunk("data", tone));
    // A 'fmt ' body of 14 bytes has lost its last field, the bits, and puts the samples at byte
    // 42, so a clip cut at byte 44 misses the first two bytes of sound.
    const std::string short_fmt = wave({chunk("fmt ", fmt(1, 1, 8000, 16).substr(0, 14)), chunk("data", tone)});
    const std::string wide_fmt = riff(fmt_body(1, 2, 16, std::string(2, '\0')), chunk("data", tone));
    const std::string list_after = riff(fmt_body(1, 1, 16), chunk("data", tone) + chunk("LIST", std::string(4, 'x')));
    const std::string aiff = "FORM" + std::string("\x00\x00\x00\x34", 4) + "AIFFCOMM" + std::string(48, '\0');
    const std::string alaw = riff(fmt_body(6, 1, 8), chunk("data", std::string(8, '\xd5')));
    const std::string no_fmt = "RIFF" + le(36, 4) + "WAVE" + chunk("LIST", std::string(24, 'x'));
    const std::string padded = wave({chunk("fmt ", fmt(1, 1, 8000, 8)), padded_data(pcm8(tone_with({}, 201)), '\0')});
    // Written field by field to contradict itself: two channels of 16 bits take 4 bytes a frame,
    // as 32000 / 8000 also says, but the block size given is 2.
    const std::string bad_block = wave({chunk("fmt ", le(1, 2) + le(2, 2) + le(8000, 4) + le(32000, 4) + le(2, 2) + le(16, 2)),
                                        chunk("data", tone)});
    // Each run must report at least one problem, as the loop insists on status 1. The source of
    // 65580 bytes leaves 65536 after byte 44, one more than a 16-bit length can hold. Among the
    // setup files, one is absent, one has its section name misspelt and one has the section
    // without a key.
    const std::vector<CodedRun> runs = {
        {{{"wav.bin", ""}}, {}},
        {{{"wav.bin", std::string(131076, '\x01')}}, {}},
        {{{"wav.bin", std::string("\x00\x00\x01\x80", 4)}}, {}},
        {{{"wav.bin", std::string("\x03\x00\x01\x80", 4)}}, {}},
        {{{"wav.bin", std::string("\x02\x00\x01\x00", 4)}}, {}},
        {{{"wav.bin", std::string("\x01\x00\x01\x80\xff", 5)}}, {"--budget", "3"}},
        {{{"wav.bin", silent}}, {"--format", "8000,8,1"}},
        {{{"wav.bin", loud}}, {"--format", "8000,8,1"}},
        {{{"wav.bin", one}}, {"--format", "8000,8,2"}},
        {{{"wav.bin", two}}, {"--format", "8000,8,1", "--format", "2:16000,8,1"}},
        {{{"a.wav", aiff}, {"setup.ini", setup1}, {"wav.bin", packed(aiff)}}, {}},
        {{{"a.wav", alaw}, {"setup.ini", setup1}, {"wav.bin", packed(alaw)}}, {}},
        {{{"a.wav", rifx(tone)}, {"setup.ini", setup1}, {"wav.bin", packed(rifx(tone))}}, {}},
        {{{"a.wav", no_fmt}, {"setup.ini", setup1}, {"wav.bin", packed(no_fmt)}}, {}},
        {{{"a.wav", list_first}, {"setup.ini", setup1}, {"wav.bin", packed(list_first)}}, {}},
        {{{"a.wav", short_fmt}, {"setup.ini", setup1}, {"wav.bin", packed(short_fmt)}}, {}},
        {{{"a.wav", wide_fmt}, {"setup.ini", setup1}, {"wav.bin", packed(wide_fmt)}}, {}},
        {{{"a.wav", list_after}, {"setup.ini", setup1}, {"wav.bin", packed(list_after)}}, {}},
        {{{"a.wav", padded}, {"setup.ini", setup1}, {"wav.bin", packed(padded)}}, {}},
        {{{"setup.ini", setup1}}, {"--sources"}},
        {{{"a.wav", std::string(65580, 'x')}, {"setup.ini", setup1}}, {"--sources"}},
        {{{"a.wav", bad_block}, {"setup.ini", setup1}}, {"--sources"}},
        {{{"a.wav", alaw}, {"setup.ini", setup1}}, {"--sources"}},
        {{{"a.wav", rifx(tone)}, {"setup.ini", setup1}}, {"--sources"}},
        {{{"a.wav", list_first}, {"setup.ini", setup1}}, {"--sources"}},
        {{{"a.wav", short_fmt}, {"setup.ini", setup1}}, {"--sources"}},
        {{{"a.wav", list_after}, {"setup.ini", setup1}}, {"--sources"}},
        {{{"a.wav", padded}, {"setup.ini", setup1}}, {"--sources"}},
        {{{"a.wav", no_fmt}, {"setup.ini", setup1}}, {"--sources"}},
        {{}, {"--sources"}},
        {{{"setup.ini", "[wavfile]\nfile1=a.wav\n"}}, {"--sources"}},
        {{{"setup.ini", "[wavfiles]\n"}}, {"--verify"}},
        {{{"a.wav", wav8(8000, quiet8)}, {"setup.ini", setup1}}, {"--verify"}},
        {{{"a.wav", wav8(8000, quiet8)}, {"setup.ini", setup1}, {"wav.bin", as_bundle.substr(0, 4)}}, {"--verify"}},
    };
    std::vector<std::string> produced;
    for (const CodedRun& run : runs) {
        // A new folder for each run, so that no wav.bin or setup.ini of an earlier one can add a
        // code.
        Scratch scratch;
        for (const auto& [name, bytes] : run.files) write_file(name, bytes);
        std::vector<std::string> arguments = run.arguments;
        // Appended before the arguments are used, so arguments[0] in the message below exists even
        // for a run that has none of its own.
        arguments.push_back("--json");
        const Inspected got = inspect(scratch, arguments);
        // Status 0 would mean a run that adds nothing to the list, and 2 a run without a document,
        // on which parse would throw.
        ASSERT_EQ(got.status, 1) << arguments[0] << got.err;
        const nlohmann::json json = nlohmann::json::parse(got.out);
        for (const auto& problem : json["problems"]) produced.push_back(problem["code"]);
    }
    std::sort(produced.begin(), produced.end());
    produced.erase(std::unique(produced.begin(), produced.end()), produced.end());
    // Fails both ways: for a code the manual lacks and for one that no run brings out. A new code
    // therefore needs an entry in the manual and a run above.
    EXPECT_EQ(produced, codes_in_manual());
}

}  // namespace
}  // namespace clipbundle
