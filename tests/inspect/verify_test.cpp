// clipbundle-inspect --verify: a bundle compared with what clipbundle would make now.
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

// Checks how a bundle on disk is judged against the bundle its sources would give now. Each table
// row carries a change to the files and the exact status and output expected for it. The test
// packs two small sources in a scratch folder, applies the row's change, runs the inspector and
// compares. The change has to come after packing, because it edits, cuts or removes what packing
// used or made. In the rows here, status 0 goes with text in out alone and status 1 with text in
// err alone.
struct VerifyCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table can capture nothing; they reach the
    // files by name in the current folder.
    void (*change)();  // what happens after clipbundle made wav.bin
    int status;
    std::string out;
    std::string err;
};

// Names a failing case by what it is about.
void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.what; }

class VerifyTest : public ::testing::TestWithParam<VerifyCase> {};

// Each source has a 44-byte header (12 for RIFF and WAVE, 24 for 'fmt ', 8 for the 'data' header),
// so the clips are the 100 and 60 sample bytes.
TEST_P(VerifyTest, ComparesWithWhatClipbundleWouldMakeNow) {
    Scratch scratch;
    write_file("a.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", source_bytes(100, 1))}));
    write_file("b.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", source_bytes(60, 2))}));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n");
    // Stops the case here if packing fails, since several changes index into wav.bin and need it
    // whole.
    ASSERT_EQ(pack(scratch), 0);
    GetParam().change();
    // Read after the change, as some rows rewrite or remove setup.ini. A removed file gives
    // nullopt, so the last check also shows that the inspector did not create one.
    const std::optional<std::string> setup = read_file("setup.ini");
    const Inspected got = inspect(scratch, {"--verify"});
    EXPECT_EQ(got.status, GetParam().status);
    EXPECT_EQ(got.out, GetParam().out);
    EXPECT_EQ(got.err, GetParam().err);
    EXPECT_EQ(read_file("setup.ini"), setup);  // read, never written
}

// Offsets count in a bundle of 165 bytes: the clip count at 0, the length fields at 1-2 and 3-4,
// clip 1 at 5-104 and clip 2 at 105-164.
INSTANTIATE_TEST_SUITE_P(Changes, VerifyTest, ::testing::Values(
    VerifyCase{"nothing changed", [] {}, 0,
               "wav.bin: up to date: what clipbundle would make now from setup.ini and its sources\n", ""},
    VerifyCase{"a byte of the second clip", [] {
                   std::string b = read_file("wav.bin").value_or("");
                   // Byte 112 is the eighth of clip 2; flipping one bit makes it differ whatever
                   // its value was.
                   b[5 + 100 + 7] ^= 1;
                   write_file("wav.bin", b);
               }, 1, "", "clipbundle-inspect: wav.bin: differs from what clipbundle would make now, from byte 112 "
                         "(in clip 2)\n"},
    VerifyCase{"a source that grew", [] {
                   // 101 samples get a pad byte, so the clip grows from 100 to 102 bytes. The high
                   // length byte at 1 stays 0 and the low one at 2 is the first to differ.
                   write_file("a.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", source_bytes(101, 1))}));
               }, 1, "", "clipbundle-inspect: wav.bin: differs from what clipbundle would make now, from byte 2 "
                         "(in the header)\n"},
    VerifyCase{"a bundle cut short", [] {
                   // Leaves the 5 header bytes and 45 bytes of clip 1, so the first byte missing
                   // is 50.
                   write_file("wav.bin", read_file("wav.bin").value_or("").substr(0, 50));
               }, 1, "", "clipbundle-inspect: wav.bin: differs from what clipbundle would make now, from byte 50 "
                         "(in clip 1): it ends there\n"},
    // A flash dump longer than the bundle: the bundle is compared, what follows told.
    VerifyCase{"a dump with erased flash after the bundle", [] {
                   write_file("wav.bin", read_file("wav.bin").value_or("") + std::string(4096, '\xff'));
               }, 0, "wav.bin: up to date: what clipbundle would make now from setup.ini and its sources; 4096 bytes "
                     "follow it, which a device's reader leaves alone (all 0xFF: erased flash)\n", ""},
    VerifyCase{"one byte 0x00 after the bundle", [] {
                   // Built with a count because a "\0" literal would append nothing.
                   write_file("wav.bin", read_file("wav.bin").value_or("") + std::string(1, '\0'));
               }, 0, "wav.bin: up to date: what clipbundle would make now from setup.ini and its sources; 1 byte "
                     "follows it, which a device's reader leaves alone (0x00)\n", ""},
    VerifyCase{"bytes of all kinds after the bundle", [] {
                   // The one odd byte comes last, so the message may name a common fill value only
                   // if the whole tail was looked at.
                   write_file("wav.bin", read_file("wav.bin").value_or("") + std::string(9000, '\xff') + "x");
               }, 0, "wav.bin: up to date: what clipbundle would make now from setup.ini and its sources; 9001 bytes "
                     "follow it, which a device's reader leaves alone\n", ""},
    VerifyCase{"a dump whose bundle differs", [] {
                   std::string b = read_file("wav.bin").value_or("");
                   // A difference inside the bundle decides the result: status 1, and the 100
                   // bytes after it go unmentioned.
                   b[5] ^= 1;
                   write_file("wav.bin", b + std::string(100, '\xff'));
               }, 1, "", "clipbundle-inspect: wav.bin: differs from what clipbundle would make now, from byte 5 "
                         "(in clip 1)\n"},
    VerifyCase{"no bundle", [] { fs::remove("wav.bin"); }, 1, "",
               "clipbundle-inspect: wav.bin: not there: clipbundle has not made it yet\n"},
    VerifyCase{"a source gone", [] { fs::remove("b.wav"); }, 1, "",
               "clipbundle-inspect: setup.ini: clipbundle would stop with status 4: b.wav cannot be opened: " + no_such_file + "\n"},
    VerifyCase{"no file1", [] { write_file("setup.ini", "[wavfiles]\n"); }, 1, "",
               "clipbundle-inspect: setup.ini: clipbundle would stop with status 1: setup.ini names no file1\n"},
    VerifyCase{"file1 in a section one letter away", [] { write_file("setup.ini", "[wavfile]\nfile1=a.wav\n"); }, 1, "",
               "clipbundle-inspect: setup.ini: clipbundle would stop with status 1: setup.ini names no file1: its "
               "section [wavfile] is one letter away from [wavfiles]\n"},
    VerifyCase{"no setup.ini", [] { fs::remove("setup.ini"); }, 1, "",
               "clipbundle-inspect: setup.ini: clipbundle would stop with status 1: there is no setup.ini here\n"}));

}  // namespace
}  // namespace clipbundle
