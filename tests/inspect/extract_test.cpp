// clipbundle-inspect --extract: the round trip from a bundle to WAV files and
// back through clipbundle itself, and the files it never writes over.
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

// A clip is its source without the first 44 bytes, the length of a canonical WAV header, so
// extracting has to put such a header back. Two canonical files are packed, extracted and packed
// again, and the second bundle must equal the first: 5 bytes of header, then 1000 and 800 bytes of
// samples.
TEST(ExtractTest, ExtractedClipsPackIntoTheSameBundle) {
    Scratch scratch;
    const std::string a = wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", source_bytes(1000, 1))});
    const std::string b = wave({chunk("fmt ", fmt(1, 2, 22050, 16)), chunk("data", source_bytes(800, 2))});
    write_file("a.wav", a);
    write_file("b.wav", b);
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n");
    ASSERT_EQ(pack(scratch), 0);
    const std::string bundle = read_file("wav.bin").value_or("");
    // The bundle is also compared with one the test builds itself, so that packing and extracting
    // cannot pass by going wrong in matching ways.
    ASSERT_EQ(bundle, expected_bundle(a, b));

    // Without --format the rate, bits and channels come from the 'fmt ' chunks of a.wav and b.wav,
    // which setup.ini still names at this point.
    const Inspected got = inspect(scratch, {"--extract", "out"});
    EXPECT_NE(got.status, 2) << got.err;  // stand-in samples: the sound checks find faults
    EXPECT_EQ(read_file("out/clip1.wav"), a);  // canonical sources come back byte for byte
    EXPECT_EQ(read_file("out/clip2.wav"), b);
    write_file("setup.ini", "[wavfiles]\nfile1=out/clip1.wav\nfile2=out/clip2.wav\n");
    // With the old bundle gone, the last comparison can only be met by what the second packing
    // writes.
    fs::remove("wav.bin");
    ASSERT_EQ(pack(scratch), 0);
    EXPECT_EQ(read_file("wav.bin"), bundle);
}

// Packing takes off 44 bytes whatever they hold, so a source that is no WAV file packs too: 600
// bytes of raw.bin give a clip of 556. Only extracting has to know the format, and with no 'fmt '
// chunk to tell it, the format must come from --format.
TEST(ExtractTest, FormatGivenForSourcesThatAreNoWavFiles) {
    Scratch scratch;
    const std::string raw = source_bytes(600, 3);
    write_file("raw.bin", raw);
    write_file("setup.ini", "[wavfiles]\nfile1=raw.bin\n");
    ASSERT_EQ(pack(scratch), 0);
    const std::string bundle = read_file("wav.bin").value_or("");

    Inspected got = inspect(scratch, {"--extract", "out"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "clipbundle-inspect: clip 1: its format is not known: give --format RATE,BITS,CHANNELS or "
                       "--format 1:RATE,BITS,CHANNELS (setup.ini names no source whose 'fmt ' chunk tells it)\n");
    // The refusal comes before anything is made, the folder included.
    EXPECT_FALSE(fs::exists("out"));

    got = inspect(scratch, {"--extract", "out", "--format", "11025,16,1", "wav.bin"});
    EXPECT_NE(got.status, 2) << got.err;  // stand-in samples: the sound checks find faults
    const std::string clip = read_file("out/clip1.wav").value_or("");
    ASSERT_EQ(clip.size(), 44u + 556u);
    // Only the header is compared here. The samples are covered by the packing below, which drops
    // these 44 bytes and must give the first bundle again.
    EXPECT_EQ(clip.substr(0, 44), wave({chunk("fmt ", fmt(1, 1, 11025, 16)), chunk("data", raw.substr(44))}).substr(0, 44));
    write_file("setup.ini", "[wavfiles]\nfile1=out/clip1.wav\n");
    fs::remove("wav.bin");
    ASSERT_EQ(pack(scratch), 0);
    EXPECT_EQ(read_file("wav.bin"), bundle);
}

TEST(ExtractTest, ACutShortBundleLeavesNoHalfClip) {
    Scratch scratch;
    // Behind the count byte 2 stand two big-endian 16-bit lengths, 4 and 8, but only 7 bytes
    // follow: "abcd" is the whole of clip 1, "xyz" is 3 of the 8 bytes of clip 2.
    write_file("wav.bin", std::string("\x02\x00\x04\x00\x08", 5) + "abcdxyz");
    const Inspected got = inspect(scratch, {"--extract", "out", "--format", "8000,8,1"});
    // A fault in the bundle is status 1, not the 2 of a refused run: the whole clip is still
    // written, as 44 + 4 = 48 bytes, and the cut one gets no file at all.
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(read_file("out/clip1.wav").value_or("").size(), 48u);
    EXPECT_FALSE(fs::exists("out/clip2.wav"));
}

// A clip's format is looked for in three places: --format N: wins over the source's 'fmt ' chunk,
// and a plain --format serves only where the source tells nothing. So the plain 22050,16,1 changes
// neither clip, and 2:8000,32f,1 changes clip 2.
TEST(ClipFormatTest, EachClipTakesItsOwnSourcesFormatAndNColonSetsOne) {
    Scratch scratch;
    // An 8-bit clip from a canonical source, and a 16-bit one behind an 18-byte 'fmt '
    // (its clip starts with 2 bytes of header: the format still holds for the rest).
    const std::string a = wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", std::string(16, '\x80'))});
    const std::string b = wave({chunk("fmt ", fmt(1, 2, 44100, 16, le(0, 2))), chunk("data", std::string(8, '\0'))});
    write_file("a.wav", a);
    write_file("b.wav", b);
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n");
    ASSERT_EQ(pack(scratch), 0);
    Inspected got = inspect(scratch, {"--format", "22050,16,1"});
    // The header of b.wav is 12 + 26 + 8 = 46 bytes long, so 2 of them stay in front of the 8
    // bytes of samples and clip 2 has 10. It starts at 5 + 16 = 21, and the bundle ends at 31.
    EXPECT_EQ(got.out,
              "wav.bin: 31 bytes, count byte 2\n"
              "clip 1: offset 5, 16 bytes, PCM 8-bit mono 8000 Hz (from a.wav), 0.002 s\n"
              "  levels |                |\n  CRC-32 e482b26c\n"
              "clip 2: offset 21, 10 bytes, PCM 16-bit stereo 44100 Hz (from b.wav), 0.000 s\n"
              "  levels |  |\n  CRC-32 e38a6876\nwav.bin: CRC-32 ea4aca1d of all its bytes\n");
    got = inspect(scratch, {"--format", "2:8000,32f,1"});
    // Only the description of clip 2 differs from the first run. The checksums are of the stored
    // bytes, which a format does not touch, so they are the same as above.
    EXPECT_EQ(got.out.substr(got.out.find("clip 2")),
              "clip 2: offset 21, 10 bytes, float 32-bit mono 8000 Hz (--format 2:), 0.000 s\n  levels |  |\n"
              "  CRC-32 e38a6876\nwav.bin: CRC-32 ea4aca1d of all its bytes\n");
}

TEST(ExtractTest, ASourcesALawIsWrittenAsSuchAndADPCMAsksForAFormat) {
    Scratch scratch;
    write_file("a.wav", wave({chunk("fmt ", fmt(6, 1, 8000, 8)), chunk("data", samples)}));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    ASSERT_EQ(pack(scratch), 0);
    Inspected got = inspect(scratch, {"--extract", "out"});
    EXPECT_EQ(got.status, 1) << got.err;  // the clip holds A-law: a problem, and still written
    // The file is not a copy of its source: for a tag other than PCM the 'fmt ' chunk grows to 18
    // bytes and a 'fact' chunk gives the frames, here 400 of one byte each.
    EXPECT_EQ(read_file("out/clip1.wav"),
              wave({chunk("fmt ", fmt(6, 1, 8000, 8, le(0, 2))), chunk("fact", le(400, 4)), chunk("data", samples)}));

    // The samples are the same, so the clip's bytes are too; only the 'fmt ' chunk read from a.wav
    // turns the run into a refusal.
    write_file("a.wav", wave({chunk("fmt ", fmt(0x11, 1, 8000, 4)), chunk("data", samples)}));
    ASSERT_EQ(pack(scratch), 0);
    // A new folder name is needed, since the run above has already made "out" and the last check
    // is that no folder appears.
    got = inspect(scratch, {"--extract", "out2"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "clipbundle-inspect: clip 1: its samples are IMA ADPCM (from a.wav), which --extract does not "
                       "write: give --format 1:RATE,BITS,CHANNELS to write its bytes as PCM\n");
    EXPECT_FALSE(fs::exists("out2"));
}

TEST(ExtractTest, AFloatClipIsExtractedAsAFloatWavFile) {
    Scratch scratch;
    std::string samples;
    for (const float f : {0.0f, 0.5f, -0.25f, 1.0f}) {
        char bytes[4];
        std::memcpy(bytes, &f, sizeof bytes);
        samples.append(bytes, sizeof bytes);  // little-endian on the machines these tests run on
    }
    // One clip of 0x0010 = 16 bytes, four floats of 4 bytes. There is no setup.ini here, so the
    // format can only come from --format.
    write_file("wav.bin", std::string("\x01\x00\x10", 3) + samples);
    const Inspected got = inspect(scratch, {"--extract", "out", "--format", "8000,32f,1"});
    EXPECT_NE(got.status, 2) << got.err;  // stand-in samples: the sound checks find faults
    // An 18-byte 'fmt ' of tag 3 with a cbSize of 0, and a 'fact' chunk of the frames.
    EXPECT_EQ(read_file("out/clip1.wav"),
              wave({chunk("fmt ", fmt(3, 1, 8000, 32, le(0, 2))), chunk("fact", le(4, 4)), chunk("data", samples)}));
}

// The names --extract writes to may already be taken. A link is replaced by a file of its own and
// its target keeps its bytes; a folder, the bundle itself or a folder path whose parents are
// missing ends the run with status 2 and leaves everything as it was.
TEST(ExtractTest, NeverWritesThroughALinkAFolderOrTheBundleItReads) {
    Scratch scratch;
    write_file("wav.bin", std::string("\x02\x00\x04\x00\x02", 5) + "abcdef");
    fs::create_directory("out");
    write_file("elsewhere.wav", "someone's");
    write_file("master.wav", "the master take");
    std::error_code no_links;
    // The error is not looked at: where links cannot be made, the checks below hold as well, for
    // files newly written.
    fs::create_symlink("../elsewhere.wav", "out/clip1.wav", no_links);  // where the system has them
    fs::create_symlink("../master.wav", "out/clip2.wav", no_links);
    Inspected got = inspect(scratch, {"--extract", "out", "--format", "8000,8,1"});
    EXPECT_NE(got.status, 2) << got.err;  // stand-in samples: the sound checks find faults
    EXPECT_FALSE(fs::is_symlink("out/clip1.wav"));
    EXPECT_FALSE(fs::is_symlink("out/clip2.wav"));
    EXPECT_EQ(read_file("elsewhere.wav"), "someone's");
    EXPECT_EQ(read_file("master.wav"), "the master take");
    EXPECT_EQ(read_file("out/clip1.wav").value_or("").size(), 48u);
    EXPECT_EQ(read_file("out/clip2.wav").value_or("").size(), 46u);
    // A bundle of one clip from here on, so that clip1.wav is the only file the next runs would
    // write.
    write_file("wav.bin", std::string("\x01\x00\x04", 3) + "abcd");

    // The path is put together as a path so that the expected message has the system's own
    // separator.
    const std::string clip1 = (fs::path("out") / "clip1.wav").string();
    fs::remove("out/clip1.wav");
    fs::create_directory("out/clip1.wav");
    got = inspect(scratch, {"--extract", "out", "--format", "8000,8,1"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "clipbundle-inspect: " + clip1 + ": cannot be written: " + a_folder + "\n");
    EXPECT_TRUE(fs::is_directory("out/clip1.wav"));

    // The bundle now bears the name of its own first clip. It is given as clip1.wav and would be
    // written as clip1.wav inside ".", so comparing the two names as text would not show that they
    // are one file.
    fs::rename("wav.bin", "clip1.wav");
    got = inspect(scratch, {"--extract", ".", "--format", "8000,8,1", "clip1.wav"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "clipbundle-inspect: " + (fs::path(".") / "clip1.wav").string() +
                           ": is the bundle being read; it is not written over\n");
    EXPECT_EQ(read_file("clip1.wav"), std::string("\x01\x00\x04", 3) + "abcd");

    got = inspect(scratch, {"--extract", "no/such/folder", "--format", "8000,8,1", "clip1.wav"});
    EXPECT_EQ(got.status, 2);
    // Only the first 52 characters are compared, up to where the system's own reason starts.
    EXPECT_EQ(got.err.substr(0, 52), "clipbundle-inspect: no/such/folder: cannot be made: ");
    // Missing parents are not made: --extract makes the last folder of the path, as with "out"
    // above, but not "no" or "no/such".
    EXPECT_FALSE(fs::exists("no"));
}

// 12-bit samples come out as they are stored, in 16-bit containers: a 16-bit
// WAV file of the same bytes; --canonical writes the same.
TEST(ExtractTest, NarrowSamplesAreWrittenAsTheirContainers) {
    Scratch scratch;
    const std::string data = pcm12(tone_with());
    write_file("a.wav", wave({narrow_fmt(12, 16), chunk("data", data)}));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    ASSERT_EQ(pack(scratch), 0);
    const std::string as16 = wave({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", data)});
    // Status 0 is asked for here, not merely something other than 2: the samples are a tone, which
    // the sound checks pass.
    const Inspected got = inspect(scratch, {"--extract", "out"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(read_file("out/clip1.wav"), as16);
    // --canonical names its file after the source, a.wav, where --extract numbers the clips.
    const Inspected copied = inspect(scratch, {"--canonical", "copies"});
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(read_file("copies/a.wav"), as16);
}

#ifndef _WIN32
// A file put in place by renaming would replace a read-only one without complaint, because POSIX
// asks only for the right to write the folder. The test holds the tool to the permission of the
// file itself.
TEST(ExtractTest, AClipFileThatMayNotBeWrittenIsLeftAsItIs) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    Scratch scratch;
    write_file("wav.bin", std::string("\x01\x00\x04", 3) + "abcd");
    fs::create_directory("out");
    write_file("out/clip1.wav", "kept");
    fs::permissions("out/clip1.wav", fs::perms::owner_read);
    const Inspected got = inspect(scratch, {"--extract", "out", "--format", "8000,8,1"});
    EXPECT_EQ(got.status, 2);
    // The reason's wording belongs to the C library, so it is taken from strerror and not spelled
    // out.
    EXPECT_EQ(got.err, "clipbundle-inspect: out/clip1.wav: cannot be written: " + std::string(std::strerror(EACCES)) + "\n");
    fs::permissions("out/clip1.wav", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file("out/clip1.wav"), "kept");
}
#endif

}  // namespace
}  // namespace clipbundle
