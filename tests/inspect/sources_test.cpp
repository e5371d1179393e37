// clipbundle-inspect --sources in a scratch folder: for each source header a user
// may have, what it says, its problems and its status; setup.ini only read.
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

struct SourceCase {
    // Shown by PrintTo when a case fails, so it should tell the cases apart without the file's
    // bytes.
    const char* what;
    // Most cases build this with wave() and chunk(), which write true sizes and pad an odd chunk
    // to an even length. A case that needs a wrong size or no pad byte spells the chunk out by
    // hand. The 3-byte 'LIST' at 36 written that way puts the next chunk at 36 + 8 + 3 = 47, while
    // the 3-byte chunk made by chunk() is padded and puts it at 48.
    std::string file;  // the contents of a.wav, named as file1
    // The status is 1 exactly in the cases where err holds a line, and 0 where it is empty. A
    // header that is not canonical is not enough for 1: a 'data' size of 1000 that runs past the
    // file's end still gives 0, because the bytes from 44 on are all samples.
    int status;
    // The clip is what remains after the first 44 bytes, and never less than 0: 444 bytes give
    // 400, while 12 bytes or an empty file give 0. The seconds are the sample bytes over the bytes
    // per second, so 400 bytes of 16-bit stereo at 44100 Hz are 400 / 176400, shown as 0.002. They
    // are left out where no length can be told from the format, as with A-law, an unknown tag or 0
    // channels.
    std::string out;   // what follows the "file1: a.wav" line
    // Problems come one per line in a fixed order: first what is wrong with the format, then the
    // clip's start, then its end. The IMA ADPCM case has the first two and the BW64 case the last
    // two, so reordering the checks in the tool breaks these cases even if the words stay the
    // same.
    std::string err;
};

// Names a failing case by what it is about.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.what; }

// The TEST()s further down share this name but not this fixture, since TEST() builds on the plain
// ::testing::Test. The names do not clash because the parameterised cases are registered as
// Headers/SourceReportTest, with the prefix given at the instantiation.
class SourceReportTest : public ::testing::TestWithParam<SourceCase> {};

// Runs the tool once for each case, with a setup.ini that names a.wav as file1 and leaves file2
// out, so the report has a single source in it. The two output streams are compared whole, so an
// extra note or a missing line fails the case just as a wrong number does.
TEST_P(SourceReportTest, SaysHowTheSourceWillPack) {
    const SourceCase& c = GetParam();
    // Made before the first write_file, because the names used from here on are relative ones.
    Scratch scratch;
    // Kept in a variable so that the file can be compared with the very same text after the run.
    const std::string setup = "[wavfiles]\nfile1=a.wav\n";
    write_file("setup.ini", setup);
    write_file("a.wav", c.file);
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, c.status);
    // The name line is added here, not in the cases, because it is the same for each of them.
    EXPECT_EQ(got.out, "file1: a.wav\n" + c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(read_file("setup.ini"), setup);  // read, never written
}

// Starts each line expected on stderr for a.wav. A case with two problems joins them as problem +
// text + newline + problem + text, and the tests below that also name their file a.wav reuse it.
const std::string problem = "clipbundle-inspect: a.wav: ";
// What the header's bytes in a.wav's clip point to.
const std::string copy_of_a = "; a copy without them: clipbundle-inspect --canonical DIR, or clipbundle-convert a.wav out.wav";
// Each number after "at" is where a chunk's header begins, not its contents. The RIFF header takes
// 12 bytes, a chunk header 8 and this 'fmt ' 16, so 'data' stands at 12 + 8 + 16 = 36 and its
// samples at 44. It fits only cases with these sizes; others write the line out. In Wave64 a chunk
// header takes 24 bytes and chunks are padded to 8: an 18-byte 'fmt ' at 40 ends at 82, 'data'
// starts at 88 and its samples at 112.
const std::string canonical_chunks = "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (400 bytes)\n";

// What is wrong at the clip's start follows from where the samples begin, compared with 44. With a
// LIST before them they begin at 92, so the clip starts with 92 - 44 = 48 other bytes; with a 'fmt
// ' of 14 bytes they begin at 42, so the clip misses 2. With 'fmt ' after the data they begin at
// 20 and end at 420 of 444, which gives both 24 missed and 24 too many. Canonical layout and
// status are separate matters: A-law in exactly 44 bytes is canonical and still a problem.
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
               problem + "its clip would start with 2 bytes that are not samples" + copy_of_a + "\n"},
    SourceCase{"LIST before the data",
               wave({chunk("fmt ", fmt(1, 1, 8000, 16)), list_chunk, chunk("data", samples)}), 1,
               "  492 bytes, a clip of 448 bytes\n  format: PCM 16-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (16 bytes), 'LIST' at 36 (40 bytes), 'data' at 84 (400 bytes)\n"
               "  header: not canonical: 'LIST' before the data\n  samples: 400 bytes from byte 92\n",
               problem + "its clip would start with 48 bytes that are not samples" + copy_of_a + "\n"},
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
               problem + "its clip would start with 36 bytes that are not samples" + copy_of_a + "\n"},
    SourceCase{"float with a 'fact' chunk",
               wave({chunk("fmt ", fmt(3, 1, 8000, 32, le(0, 2))), chunk("fact", le(100, 4)), chunk("data", samples)}), 1,
               "  458 bytes, a clip of 414 bytes\n  format: float 32-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (18 bytes), 'fact' at 38 (4 bytes), 'data' at 50 (400 bytes)\n"
               "  header: not canonical: a 'fmt ' chunk of 18 bytes, 'fact' before the data\n"
               "  samples: 400 bytes from byte 58\n",
               problem + "its clip would start with 14 bytes that are not samples" + copy_of_a + "\n"},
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
               "its clip would start with 4 bytes that are not samples" + copy_of_a + "\n"},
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
               problem + "its clip would start with 36 bytes that are not samples" + copy_of_a + "\n"},
    SourceCase{"Sony Wave64", wave64(samples), 1,
               "  504 bytes, a clip of 460 bytes\n  file: Sony Wave64\n  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 40 (16 bytes), 'data' at 80 (400 bytes)\n"
               "  header: not canonical: the container is Sony Wave64\n  samples: 400 bytes from byte 104\n",
               problem + "its clip would start with 60 bytes that are not samples" + copy_of_a + "\n"},
    SourceCase{"BW64, a LIST after its samples: their size from 'ds64'", rf64(samples, "BW64", list_chunk), 1,
               "  528 bytes, a clip of 484 bytes\n  file: BW64 WAVE (sizes in its 'ds64' chunk)\n"
               "  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'ds64' at 12 (28 bytes), 'fmt ' at 48 (16 bytes), 'data' at 72 (400 bytes), 'LIST' at 480 "
               "(40 bytes)\n"
               "  header: not canonical: the container is BW64 WAVE (sizes in its 'ds64' chunk), 'ds64' before the "
               "data, 48 bytes after the data\n"
               "  samples: 400 bytes from byte 80\n",
               problem + "its clip would start with 36 bytes that are not samples" + copy_of_a + "\n" + problem +
                   "its clip would end with 48 bytes that are not samples\n"},
    SourceCase{"Sony Wave64, an 18-byte 'fmt ' padded to 8", wave64(samples, fmt(1, 1, 8000, 8, le(0, 2))), 1,
               "  512 bytes, a clip of 468 bytes\n  file: Sony Wave64\n  format: PCM 8-bit mono 8000 Hz\n"
               "  chunks: 'fmt ' at 40 (18 bytes), 'data' at 88 (400 bytes)\n"
               "  header: not canonical: the container is Sony Wave64, a 'fmt ' chunk of 18 bytes\n"
               "  samples: 400 bytes from byte 112\n",
               problem + "its clip would start with 68 bytes that are not samples" + copy_of_a + "\n"},
    SourceCase{"RIFX, extensible: named by its sub-format",
               [] {
                   // A WAVE_FORMAT_EXTENSIBLE 'fmt ' body with its numbers in big-endian order, 40
                   // bytes in all. Tag 0xFFFE says only that the real format stands further on, in
                   // the sub-format that begins with be(1, 4), and the report must say PCM from
                   // that. The last string is given its length of 12 because it starts with a zero
                   // byte, where a plain C string would end.
                   const std::string body = be(0xFFFE, 2) + be(1, 2) + be(8000, 4) + be(16000, 4) + be(2, 2) +
                                            be(16, 2) + be(22, 2) + be(16, 2) + be(4, 4) + be(1, 4) +
                                            std::string("\x00\x10\x00\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
                   // Put together by hand because RIFX also needs its chunk sizes in big-endian
                   // order, which chunk() does not write. The two sizes must match what follows
                   // them: 40 for body and 400 for samples. The samples then begin at 12 + 8 + 40
                   // + 8 = 68, which gives the 24 bytes too many in the expected problem.
                   const std::string chunks = "fmt " + be(40, 4) + body + "data" + be(400, 4) + samples;
                   // The RIFX size leaves out the id and the size field itself but counts the 4
                   // bytes of "WAVE": 4 + 456 = 460 for a file of 468 bytes. With a size that did
                   // not match, the report could gain a note that this case does not expect.
                   return "RIFX" + be(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
               }(), 1,
               "  468 bytes, a clip of 424 bytes\n  file: RIFX WAVE (big-endian)\n"
               "  format: PCM 16-bit big-endian mono 8000 Hz\n"
               "  chunks: 'fmt ' at 12 (40 bytes), 'data' at 60 (400 bytes)\n"
               "  header: not canonical: the container is RIFX WAVE (big-endian), WAVE_FORMAT_EXTENSIBLE (a 'fmt ' "
               "chunk of 40 bytes)\n"
               "  samples: 400 bytes from byte 68\n",
               problem + "its samples are big-endian (RIFX): a device that plays WAV samples takes them for noise\n" +
                   problem + "its clip would start with 24 bytes that are not samples" + copy_of_a + "\n"},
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
               problem + "its clip would start with 11 bytes that are not samples" + copy_of_a + "\n"},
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
               problem + "its clip would start with 24 bytes that are not samples" + copy_of_a + "\n"},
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
               problem + "its clip would start with 12 bytes that are not samples" + copy_of_a + "\n"},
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

// Two sources that fail for different reasons in one run: the first must not keep the second from
// being reported. The tool's own status is 1 for both, while the statuses 5 and 4 in the messages
// are those clipbundle itself would stop with.
TEST(SourceReportTest, MissingOrTooLongSourcesAreNamedWithClipbundlesStatus) {
    Scratch scratch;
    // gone.wav is never written, so opening it fails.
    write_file("setup.ini", "[wavfiles]\nfile1=big.wav\nfile2=gone.wav\n");
    // 70000 bytes are over the limit of 65535 for a clip, while the header is canonical and the
    // format plain, so length is the only thing wrong with this file.
    write_file("big.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", source_bytes(70000))}));
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, 1);
    // A clip that is too long still gets its full report, with 70000 / 8000 = 8.750 s. A file that
    // cannot be opened gets its name line and nothing under it, since the reason goes to stderr.
    EXPECT_EQ(got.out,
              "file1: big.wav\n  70044 bytes, a clip of 70000 bytes\n  format: PCM 8-bit mono 8000 Hz\n"
              "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (70000 bytes)\n"
              "  header: canonical, 44 bytes, 8.750 s\n"
              "file2: gone.wav\n");
    // Problems come in the order of the sources in setup.ini. Status 4 belongs to file2 here; a
    // file1 that cannot be opened is reported with status 3, as the test of escaped names below
    // shows.
    EXPECT_EQ(got.err,
              "clipbundle-inspect: big.wav: its clip is longer than 65535 bytes (clipbundle stops with status 5); "
              "clipbundle-convert --fit big.wav out.wav lowers its rate to fit, --cut keeps its beginning\n"
              "clipbundle-inspect: gone.wav: cannot be opened: " + no_such_file + " (clipbundle stops with status 4)\n");
}

// Pins both sides of the limit: a clip of 65535 bytes passes and one of 65536 does not. An
// off-by-one in the comparison fails here, where the 70000 bytes of the test above would not
// notice it.
TEST(SourceReportTest, TheLargestSourceIsNoProblemAndOneByteMoreIs) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=largest.wav\nfile2=larger.wav\n");
    // An odd 'data' chunk of 65535 bytes, as programs write it, with no pad byte after it.
    const std::string largest = wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", std::string(65535, '\x80'))});
    // Drops the pad byte that chunk() put after the odd 65535 bytes. With it the file would hold
    // 65580 bytes and the clip 65536, one over the limit, so the case would test the wrong side.
    write_file("largest.wav", largest.substr(0, largest.size() - 1));
    // 65536 is even, so no pad byte is added and the extra byte is a real sample.
    write_file("larger.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", std::string(65536, '\x80'))}));
    const Inspected got = inspect(scratch, {"--sources"});
    // Only the size lines matter here, so they are searched for and the rest of the report is left
    // open. The clip is 65579 - 44 = 65535 bytes.
    EXPECT_NE(got.out.find("file1: largest.wav\n  65579 bytes, a clip of 65535 bytes\n"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("file2: larger.wav\n  65580 bytes, a clip of 65536 bytes\n"), std::string::npos) << got.out;
    // Compared whole, so this also proves that nothing is said about largest.wav: neither its
    // length nor its missing pad byte is a problem.
    EXPECT_EQ(got.err,
              "clipbundle-inspect: larger.wav: its clip is longer than 65535 bytes (clipbundle stops with status 5); "
              "clipbundle-convert --fit larger.wav out.wav lowers its rate to fit, --cut keeps its beginning\n");
}

// A 'data' size has 32 bits, so a file over 4 GiB can hold only the remainder of its true size.
// The tool must tell this from a short 'data' chunk with a lot of other bytes after it, and report
// the true length.
TEST(SourceReportTest, ADataSizeThatWrappedAt4GiBIsNamed) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=long.wav\n");
    // Starts as a correct file of 44 + 100 = 144 bytes, so its header says 100 bytes of samples.
    write_file("long.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", std::string(100, '\x80'))}));
    // Grows the file by exactly 4 GiB without touching the header, so the stored sizes equal the
    // true ones modulo 2^32: the samples now take 4294967396 bytes, and that less 4294967296 is
    // the 100 in the header. Another length would break this match and with it the case. The 1 is
    // widened to 64 bits before the shift, since shifting a 32-bit value by 32 is undefined.
    std::filesystem::resize_file("long.wav", (std::uint64_t{1} << 32) + 144);  // sparse
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, 1);
    // The chunk list keeps the size as the header gives it, 100, while the clip and samples lines
    // use the true length. The clip is 4294967440 - 44 bytes.
    EXPECT_EQ(got.out,
              "file1: long.wav\n  4294967440 bytes, a clip of 4294967396 bytes\n  format: PCM 8-bit mono 8000 Hz\n"
              "  chunks: 'fmt ' at 12 (16 bytes), 'data' at 36 (100 bytes)\n"
              "  note: its 'data' size is 100: the true size wrapped at 4 GiB; the samples are taken to run to the end\n"
              "  header: not canonical: a 'data' size that wrapped at 4 GiB\n"
              "  samples: 4294967396 bytes from byte 44\n");
    // Length is the only problem: the bytes past the first 100 count as samples, so no line says
    // that the clip ends with something else.
    EXPECT_EQ(got.err, "clipbundle-inspect: long.wav: its clip is longer than 65535 bytes (clipbundle stops with status 5); "
              "clipbundle-convert --fit long.wav out.wav lowers its rate to fit, --cut keeps its beginning\n");
}

// However many chunks come before the samples, they are found: the first 4096
// are listed, the rest counted.
TEST(SourceReportTest, ManyChunksBeforeTheDataHideNoData) {
    Scratch scratch;
    // The 'fmt ' chunk is the first entry of the list and takes one of the 4096 places.
    std::vector<std::string> chunks{chunk("fmt ", fmt(1, 1, 8000, 8))};
    // An empty chunk is just its 8-byte header, so 5000 of them put 40000 bytes before the 'data'
    // chunk and go well past the number that is listed.
    for (int i = 0; i < 5000; ++i) chunks.push_back(chunk("junk", ""));
    // Being the 5002nd chunk, it is among those only counted, so the samples are found only if the
    // walk goes on after the listing stops.
    chunks.push_back(chunk("data", samples));
    write_file("a.wav", wave(chunks));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, 1);
    // The list ends with the 4095th 'junk', at 36 + 4094 * 8 = 32788, and 5002 - 4096 = 906 chunks
    // are left to count. On failure only the first 300 characters are printed, since the whole
    // list is very long.
    EXPECT_NE(got.out.find("'junk' at 32788 (0 bytes), and 906 more\n"), std::string::npos) << got.out.substr(0, 300);
    // The 'data' header stands at 36 + 40000 = 40036 and its samples 8 bytes later.
    EXPECT_NE(got.out.find("  samples: 400 bytes from byte 40044\n"), std::string::npos);
    EXPECT_EQ(got.err, problem + "its clip would start with 40000 bytes that are not samples" + copy_of_a + "\n");
}

// A program writing to a pipe leaves the RIFF and 'data' sizes of what it had
// written when it wrote them: the samples after them are samples. A chunk or a
// tag after a true RIFF size is not.
struct StaleCase {
    // Names the case in a failure, through the PrintTo below.
    const char* what;
    std::string after;  // what follows the 'data' chunk of 400 bytes that RIFF's size ends with
    // 0 where the added bytes are taken as samples, 1 where they would be packed as something
    // else.
    int status;
    // A run of lines looked for anywhere in the report, so a case gives only the part that depends
    // on the added bytes.
    std::string lines;
    // Compared whole, unlike lines, so an empty string here means that no problem may be reported.
    std::string err;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// StaleCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.what; }

// Its cases stand in the Sizes instantiation below; the fixture itself holds no state.
class StaleSizeTest : public ::testing::TestWithParam<StaleCase> {};

// The same valid 444-byte file is written each time with different bytes behind it, so the tool
// has to judge by what those bytes look like whether they are samples or something appended.
TEST_P(StaleSizeTest, SamplesPastAStaleSizeAreSamples) {
    Scratch scratch;
    // The extra bytes are added after wave() has set the sizes, so the RIFF header goes on saying
    // 444 bytes. Passing them to wave() as one more chunk would count them in and leave nothing
    // stale.
    write_file("a.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples)}) + GetParam().after);
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, GetParam().status);
    EXPECT_NE(got.out.find(GetParam().lines), std::string::npos) << got.out;
    EXPECT_EQ(got.err, GetParam().err);
}

// With 600 more samples the file holds 1044 bytes, and 1000 of them from byte 44 count as samples,
// although 'data' still says 400. The appended LIST is an 8-byte header and 8 bytes of contents,
// the ID3 tag 4 + 20 bytes; both are recognised by how they begin, so their 16 and 24 bytes count
// as a foreign end and the sizes in the header are believed.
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

// An empty file1 counts as none, and a file2 alone is not looked at.
TEST(SourceReportTest, File2WithoutFile1IsNoSource) {
    Scratch scratch;
    write_file("setup.ini", "[wavfiles]\nfile1=\nfile2=b.wav\n");
    // b.wav exists and is valid, so the failure can only come from the empty file1.
    write_file("b.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples)}));
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, 1);
    // Not even file2's name line is printed, although its file could be read.
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "clipbundle-inspect: setup.ini: names no file1 (clipbundle stops with status 1)\n");
}

// A name is printed with its unprintable bytes as \x escapes, both in the report and in the
// message, so a terminal or log never gets the raw bytes.
TEST(SourceReportTest, NamesThatAreNoUtf8AreEscaped) {
    Scratch scratch;
    // 0xE4 opens a longer sequence in UTF-8, but the 'n' after it cannot continue one; 0x01 is
    // valid UTF-8 but a control character. Both have to be escaped. A hex escape in C++ takes in
    // every hex digit that follows, so the letter after each one matters: 'n' and '.' end it. No
    // such file is written, so the open fails as well.
    write_file("setup.ini", "[wavfiles]\nfile1=kl\xE4ng\x01.wav\n");
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, 1);
    // The doubled backslashes stand for the four printed characters of each escape. The letters
    // around them stay as they are.
    EXPECT_EQ(got.out, "file1: kl\\xE4ng\\x01.wav\n");
    // Windows takes no control character in a name: ERROR_INVALID_NAME.
    EXPECT_EQ(got.err, "clipbundle-inspect: kl\\xE4ng\\x01.wav: cannot be opened: " + system_words(ENOENT, 123) +
                           " (clipbundle stops with status 3)\n");
}

// Running clipbundle without a setup.ini creates one, but the inspecting tool must leave the
// folder as it found it and only say what clipbundle would do.
TEST(SourceReportTest, NoSetupIniIsSaidAsSuchAndNotCreated) {
    Scratch scratch;
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, 1);
    // This is a message of its own, different from "names no file1", which is for a setup.ini that
    // is there but names no source.
    EXPECT_EQ(got.err, "clipbundle-inspect: setup.ini: not here: clipbundle writes one with an empty file1 and file2 "
                       "to fill in, and stops with status 1\n");
    // Looks at the folder itself, since a file created by mistake would not show in the status or
    // the message.
    EXPECT_FALSE(fs::exists("setup.ini"));
}

// No file1: a section name one edit from [wavfiles] (a letter added, dropped or
// changed) is named; two edits away, or with [wavfiles] there, none is.
struct SectionCase {
    // The whole setup.ini. None of the cases has a file1 under [wavfiles], which is what makes the
    // tool look for a misspelt section.
    std::string setup;
    // What follows the fixed sentence on the same line, starting with its own colon, or empty
    // where no section may be named.
    std::string hint;
};

class SectionHintTest : public ::testing::TestWithParam<SectionCase> {};

// The status and the first part of the message are the same with or without a hint, so a hint only
// adds to the error and does not change how the run ends.
TEST_P(SectionHintTest, NamesASectionOneEditAway) {
    Scratch scratch;
    write_file("setup.ini", GetParam().setup);
    const Inspected got = inspect(scratch, {"--sources"});
    EXPECT_EQ(got.status, 1);
    // The newline comes after the hint, so an empty hint must leave the sentence with nothing
    // behind it.
    EXPECT_EQ(got.err, "clipbundle-inspect: setup.ini: names no file1 (clipbundle stops with status 1)" +
                           GetParam().hint + "\n");
    // A section that was recognised as misspelt is named, not corrected: the file stays as the
    // user wrote it.
    EXPECT_EQ(read_file("setup.ini"), GetParam().setup);
}

// The first three cases drop, change and add a letter, and the hint quotes the section as it is
// spelt in the file. The second also has an unrelated section before it, and spaces before and a
// carriage return after the name, none of which may hide the match. [wavfil] lacks two letters, so
// it gets no hint. The fifth has a real [wavfiles] that names only file2, and the near match after
// it stays unmentioned. In the last, file1 stands under no section and does not count.
INSTANTIATE_TEST_SUITE_P(Sections, SectionHintTest, ::testing::Values(
    SectionCase{"[wavfile]\nfile1=a.wav\n", ": its section [wavfile] is one letter away from [wavfiles]"},
    SectionCase{"[other]\n  [wavfilez]\r\nfile1=a.wav\n", ": its section [wavfilez] is one letter away from [wavfiles]"},
    SectionCase{"[wavvfiles]\nfile1=a.wav\n", ": its section [wavvfiles] is one letter away from [wavfiles]"},
    SectionCase{"[wavfil]\nfile1=a.wav\n", ""},
    SectionCase{"[wavfiles]\nfile2=a.wav\n[wavfile]\nfile1=a.wav\n", ""},
    SectionCase{"file1=a.wav\n", ""}));

}  // namespace
}  // namespace clipbundle
