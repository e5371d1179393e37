// clipbundle-inspect --canonical: the sources' samples behind the canonical
// header, and the copies it never writes over.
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
#include <utility>
#include <vector>

#include "inspect/command_line.h"
#include "inspect/inspected.h"
#include "inspect/wav_builder.h"
#include "support/scratch.h"
#include "version.h"

#ifndef _WIN32
#include <unistd.h>

#include "support/immutable.h"
#endif

namespace clipbundle {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the WAV builder, Scratch and its files
using testing::inspect;
using testing::Inspected;

// One source file and the outcome expected of it. A case fills in either copy or problem: an empty
// copy is what tells the test to expect a refusal, so an accepted source must give the full bytes
// of its copy.
struct CanonicalCase {
    const char* what;
    std::string source;   // the contents of a.wav
    std::string copy;     // out/a.wav after, or empty when refused
    std::string problem;  // on standard error when refused
};

// Names a failing case by what it is about.
void PrintTo(const CanonicalCase& c, std::ostream* os) { *os << c.what; }

// Holds no state of its own; it only binds the case type to the suite, and each test makes its own
// scratch folder.
class CanonicalTest : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalTest, CopiesOnlyTheSamplesBehindTheCanonicalHeader) {
    const CanonicalCase& c = GetParam();
    Scratch scratch;
    write_file("a.wav", c.source);
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    const Inspected got = inspect(scratch, {"--canonical", "out"});
    EXPECT_EQ(read_file("a.wav"), c.source);  // never touched
    // On a refusal the status is 1, standard error is exactly one line naming the source and the
    // reason, and no file may be left at the copy's name. The return keeps the checks for an
    // accepted source from running.
    if (c.copy.empty()) {
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, "clipbundle-inspect: a.wav: no canonical copy: " + c.problem + "\n");
        EXPECT_FALSE(fs::exists("out/a.wav"));
        return;
    }
    EXPECT_EQ(got.status, 0) << got.err;
    // Standard output is itself a [wavfiles] section naming the copy. The path is built with
    // fs::path because its separator depends on the platform.
    EXPECT_EQ(got.out, "[wavfiles]\nfile1=" + (fs::path("out") / "a.wav").string() + "\n");
    EXPECT_EQ(read_file("out/a.wav"), c.copy);
    // Packed, the copy's clip is its samples and nothing else.
    write_file("setup.ini", "[wavfiles]\nfile1=out/a.wav\n");
    // An ASSERT, not an EXPECT, because without a bundle the next check has nothing to read.
    ASSERT_EQ(pack(scratch), 0);
    // A bundle of one clip starts with 3 bytes, the clip count and a two-byte length. The
    // canonical header is 44 bytes: 12 for RIFF, the size and WAVE, 24 for the 'fmt ' chunk and 8
    // for the head of 'data'. What follows each must be the same samples. If wav.bin is missing,
    // substr(3) on the empty string throws and the test fails.
    EXPECT_EQ(read_file("wav.bin").value_or("").substr(3), c.copy.substr(44));
}

// Accepted sources keep their sample bytes and lose whatever else they carry: a longer 'fmt ',
// 'fact', or a LIST before or after the data. The extensible case also changes its format tag,
// from 0xFFFE to the 1 that starts its GUID. It uses 396 bytes of samples because a 24-bit stereo
// frame takes 6 bytes: 396 / 6 is the 66 frames its 'fact' states. In the float case 100 frames of
// 4 bytes make 400.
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

// One arrangement of sources, target folder and files already in place, with the exact status and
// standard error it must give.
struct CanonicalClashCase {
    const char* what;
    // Written after the "[wavfiles]" line, so it holds only the file1 and file2 lines, each with
    // its newline.
    std::string setup;          // the [wavfiles] lines
    std::string directory;      // where the copies go
    // Runs after the folders and sources exist and before the tool starts, so it can put something
    // at a copy's name.
    std::function<void()> prepare;
    // 2 when the whole run is refused, 0 when the copy is made; the checks at the end of the test
    // branch on it.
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
    // The extra two bytes make this 'fmt ' 18 bytes long, so the source is not canonical and its
    // copy has to differ from it. The file in sub has other samples, so one a.wav overwritten by
    // the other would show.
    const std::string source = wave({chunk("fmt ", fmt(1, 1, 8000, 16, le(0, 2))), chunk("data", samples)});
    const std::string other = wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", ramp8())});
    write_file("a.wav", source);
    fs::create_directories("sub");
    fs::create_directories("out");
    write_file("sub/a.wav", other);
    write_file("master.wav", "the master take");
    write_file("setup.ini", "[wavfiles]\n" + c.setup);
    c.prepare();
    const Inspected got = inspect(scratch, {"--canonical", c.directory});
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.err, c.err);
    // Checked for both outcomes: neither a refusal nor a finished copy may change a source or the
    // file a link points to.
    EXPECT_EQ(read_file("a.wav"), source);
    EXPECT_EQ(read_file("sub/a.wav"), other);
    EXPECT_EQ(read_file("master.wav"), "the master take");
    if (c.status == 2) {
        EXPECT_EQ(got.out, "");
    } else {
        EXPECT_FALSE(fs::is_symlink("out/a.wav"));
        // 44 bytes of header and 400 of samples. The source is 446 bytes with its longer 'fmt ',
        // and the master take is 15, so the size alone tells the new copy from either file a link
        // could have led to.
        EXPECT_EQ(read_file("out/a.wav").value_or("").size(), 444u);
    }
}

// For cases that need no preparation. An empty std::function in its place would throw when the
// test calls it.
const std::function<void()> nothing = [] {};

// A copy takes only the file name of its source, so sub/a.wav and a.wav both become a.wav in the
// target folder. In the second case two clashes hold at once, since both copies would go to
// ./a.wav and that is also a source; the message expected is the one about the source.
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
                           // The error_code overload does not throw where symlinks cannot be made;
                           // the name then stays free and the case checks a plain copy. The target
                           // starts with "../" because a relative link is resolved from the folder
                           // that holds it, here out.
                           std::error_code no_links;
                           fs::create_symlink("../master.wav", "out/a.wav", no_links);
                       }, 0, ""},
    CanonicalClashCase{"a symlink to the source at the copy's name", "file1=a.wav\n", "out",
                       [] {
                           std::error_code no_links;
                           fs::create_symlink("../a.wav", "out/a.wav", no_links);
                       }, 0, ""}));

// A plain TEST can share the name CanonicalTest, since the parameterised tests run under the suite
// name Sources/CanonicalTest.
TEST(CanonicalTest, AClipTooLongIsRefusedBeforeAnyByteIsCopied) {
    Scratch scratch;
    // A sparse RF64 of 4.5 GB: its samples could never be one clip.
    const std::uint64_t data = (std::uint64_t{9} << 29) - 80;
    const std::string fmt_chunk = chunk("fmt ", fmt(1, 1, 8000, 16));
    // The 32-bit size fields hold 0xFFFFFFFF and the true sizes stand here in 64 bits. The headers
    // take 12 + 36 + 24 + 8 = 80 bytes, so the file is data + 80 long and the RIFF size, which
    // leaves out its first 8 bytes, is data + 72. The 28 is the length of the ds64 body: 8 + 8 + 8
    // + 4.
    const std::string ds64 = "ds64" + le(28, 4) + le(data + 72, 8) + le(data, 8) + le(0, 8) + le(0, 4);
    write_file("big.wav", "RF64" + le(0xFFFFFFFF, 4) + "WAVE" + ds64 + fmt_chunk + "data" + le(0xFFFFFFFF, 4));
    // Growing the file fills it with zeros, which a file system with sparse files need not store.
    // Its length is then exactly 9 << 29 bytes.
    fs::resize_file("big.wav", data + 80);
    write_file("setup.ini", "[wavfiles]\nfile1=big.wav\n");
    const Inspected got = inspect(scratch, {"--canonical", "out"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "clipbundle-inspect: big.wav: no canonical copy: its samples are " + std::to_string(data) +
                           " bytes, more than the 65535 a clip holds (clipbundle would stop with status 5)\n");
    // is_empty throws if the folder does not exist, so this also requires that the folder was made
    // before the refusal.
    EXPECT_TRUE(fs::is_empty("out"));
}

struct UpdateSetupCase {
    const char* what;
    std::string before;  // setup.ini
    std::string after;   // setup.ini afterwards, {1} and {2} for the copies' names
};

// The copies' names in place of {1} and {2} of text.
std::string with_copies(std::string text) {
    // The path put in contains neither mark, so each search ends once the marks are gone. The 3 is
    // the length of a mark.
    for (const auto& [mark, name] : {std::pair{"{1}", "a.wav"}, std::pair{"{2}", "b.wav"}})
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, 3, (fs::path("out") / name).string());
    return text;
}

// --update-setup: setup.ini's file1 and file2 name the copies, byte for byte what
// was there otherwise, nothing printed; the copies pack clean.
TEST(CanonicalUpdateSetup, NamesTheCopiesAndChangesNothingElse) {
    // The file1 under [other] must stay as it is, as must the spaces around "=", the line endings
    // and a missing last newline.
    const UpdateSetupCase cases[] = {
        {"two sources, CR LF, comments and another section",
         "; the box\r\n[other]\r\nfile1=keep.wav\r\n[wavfiles]\r\nfile1 = a.wav\r\nfile2=b.wav\r\n; end\r\n",
         "; the box\r\n[other]\r\nfile1=keep.wav\r\n[wavfiles]\r\nfile1 = {1}\r\nfile2={2}\r\n; end\r\n"},
        {"one source, no newline at the end", "[wavfiles]\nfile1=a.wav", "[wavfiles]\nfile1={1}"},
        {"an empty file2 stays empty", "[wavfiles]\nfile1=a.wav\nfile2=\n", "[wavfiles]\nfile1={1}\nfile2=\n"},
    };
    for (const UpdateSetupCase& c : cases) {
        Scratch scratch;
        // Each source has something the canonical form leaves out, a LIST here and a longer 'fmt '
        // in b.wav, so neither copy equals its source.
        write_file("a.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), list_chunk, chunk("data", ramp8())}));
        write_file("b.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8, le(0, 2))), chunk("data", ramp8())}));
        write_file("setup.ini", c.before);
        const Inspected got = inspect(scratch, {"--canonical", "out", "--update-setup"});
        EXPECT_EQ(got.status, 0) << c.what << ": " << got.err;
        EXPECT_EQ(got.out, "") << c.what;
        EXPECT_EQ(got.err, "") << c.what;
        EXPECT_TRUE(settings_match(read_file("setup.ini"), with_copies(c.after))) << c.what;
        // Packed, each clip is its source's samples and nothing else.
        ASSERT_EQ(pack(scratch), 0) << c.what;
        // A case whose expected text has no {2} names one source, so its bundle holds one clip
        // even though b.wav is in the folder.
        const bool both = c.after.find("{2}") != std::string::npos;
        // Two clips give a 5-byte head: the count 2, then the length 16 twice, high byte first.
        // The length is passed to std::string because the literal contains zero bytes that would
        // otherwise end it.
        EXPECT_EQ(read_file("wav.bin"), both ? std::string("\x02\x00\x10\x00\x10", 5) + ramp8() + ramp8() : one) << c.what;
    }
}

// setup.ini is left as it was when a source gets no copy, or when setup.ini
// cannot be written (for root immutable, which even root cannot change; for a
// user read-only, in a folder that takes no new file).
TEST(CanonicalUpdateSetup, LeavesTheSettingsAsTheyWereWhenNotEveryCopyCanBeNamed) {
    const std::string settings = "[wavfiles]\nfile1=a.wav\nfile2=b.wav\n";
    {
        // The braces end this scratch folder's life before the second one below is made.
        Scratch scratch;
        write_file("a.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", ramp8())}));
        // a.wav could be copied, but format tag 6 is A-law, so b.wav cannot; one refusal is enough
        // to keep file1 from being renamed too.
        write_file("b.wav", wave({chunk("fmt ", fmt(6, 1, 8000, 8)), chunk("data", ramp8())}));
        write_file("setup.ini", settings);
        const Inspected got = inspect(scratch, {"--canonical", "out", "--update-setup"});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, "clipbundle-inspect: b.wav: no canonical copy: its samples are A-law, not PCM or float\n"
                           "clipbundle-inspect: setup.ini: left as it was: not every source it names has a copy\n");
        EXPECT_EQ(read_file("setup.ini"), settings);
    }
#ifndef _WIN32
    Scratch scratch;
    write_file("a.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", ramp8())}));
    write_file("b.wav", wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", ramp8())}));
    write_file("setup.ini", settings);
    // Made beforehand because the folder around it may be locked below, and no new entry could
    // then be added to it.
    fs::create_directory("out");
    // Optional, so that only the guard fitting the user is made, yet it lives until the end of the
    // test. Declared after scratch, both are destroyed before it.
    std::optional<Immutable> immutable;
    std::optional<LockedFolder> folder;
    if (geteuid() == 0) {
        immutable.emplace("setup.ini");
        if (!immutable->made()) GTEST_SKIP() << "chattr +i does not work here (a file system without it)";
    } else {
        // Read-only is not enough by itself: a file can still be replaced by renaming another over
        // it, which needs write permission on the folder only. So the folder is locked as well.
        fs::permissions("setup.ini", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        folder.emplace(".");
        if (!folder->locked()) GTEST_SKIP() << "the folder cannot be locked here";
    }
    const Inspected got = inspect(scratch, {"--canonical", "out", "--update-setup"});
    EXPECT_EQ(got.status, 2);
    // rfind from position 0 tests for a prefix. The reason between the two fixed parts is left
    // open, as it may differ by system and by user.
    EXPECT_EQ(got.err.rfind("clipbundle-inspect: setup.ini: cannot be written: ", 0), 0u) << got.err;
    EXPECT_NE(got.err.find("; it is left as it was\n"), std::string::npos) << got.err;
    EXPECT_EQ(read_file("setup.ini"), settings);
#endif
}

}  // namespace
}  // namespace clipbundle
