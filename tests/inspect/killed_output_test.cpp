// clipbundle-inspect's output files killed while it writes them, the real program
// under the tracer: a clip's WAV file, a canonical copy and the --html page, each
// with a second name (a hard link beside it). A rename would leave the second
// name with the old file and a write in place would tear both; an output is
// replaced by rename, so after a kill at any write, sync, link, rename or removal
// the output holds its old bytes or its new ones, whole, the second name its
// old ones, and the next run leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "inspect/wav_builder.h"
#include "support/program.h"
#include "support/scratch.h"
#include "support/tracer.h"

namespace clipbundle {
namespace {

namespace fs = std::filesystem;
using testing::chunk;
using testing::expected_bundle;
using testing::fmt;
using testing::Ran;
using testing::read_file;
using testing::Scratch;
using testing::source_bytes;
using testing::wave;
using testing::write_file;

// The source setup.ini names, 8-bit mono at 8000 Hz, and the bundle packed from it.
const std::string source_wav = wave({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", source_bytes(6000, 4))});
const std::string bundle = expected_bundle(source_wav);
// What the output and its second name held before the run: no WAV file, so
// that any piece of a new one mixed in shows.
const std::string old_bytes = "the take the user keeps under a second name\n";
const char second_name[] = "out/second-name";

struct OutputCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string output;  // the file written, in out/ beside its second name
};

// Names a failing case by what it is about.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.what; }

// A kill at the nth of one kind of call.
struct Kill {
    const char* call;  // "write", or a call trace_program knows, or "unlinkat"
    bool halfway;      // half of the write's bytes let through first
};

const Kill kills[] = {{"write", false}, {"write", true}, {"fsync", false}, {"linkat", false},
                      {"renameat", false}, {"renameat2", false}, {"unlinkat", false}};

class KilledOutputTest : public ::testing::TestWithParam<OutputCase> {
protected:
    // In a new scratch folder: the bundle, its source and setup.ini, and out/
    // holding the output with its old bytes under two names.
    void lay_out(bool linked = true) {
        scratch_.reset();
        scratch_.emplace();
        write_file("a.wav", source_wav);
        write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
        write_file("wav.bin", bundle);
        fs::create_directory("out");
        if (!linked) return;
        write_file(GetParam().output, old_bytes);
        fs::create_hard_link(GetParam().output, second_name);
    }
    // The inspector, run to its end as a user runs it.
    Ran run() const {
        std::string words;
        for (const std::string& word : GetParam().arguments) words += " " + word;
        return testing::run_inspect(*scratch_, words, "timeout 20 ");
    }
    testing::Traced kill_at(const Kill& kill, int nth) const {
        testing::Command command = {CLIPBUNDLE_INSPECT};
        command.insert(command.end(), GetParam().arguments.begin(), GetParam().arguments.end());
        const auto yes = [] { return true; };
        if (kill.call == std::string("write")) return testing::run_traced(nth, yes, -1, kill.halfway, command);
        if (kill.call == std::string("unlinkat")) return testing::run_traced_at_unlink(nth, yes, command);
        return testing::run_traced_at_call(kill.call, nth, yes, command);
    }
    std::optional<Scratch> scratch_;
};

// What bytes (a file's, or none) are, in a few words: a failure shows what the
// output became without printing thousands of bytes.
std::string held(const std::optional<std::string>& bytes, const std::string& new_bytes) {
    if (!bytes) return "no file";
    if (*bytes == old_bytes) return "the old bytes";
    if (*bytes == new_bytes) return "the new bytes";
    return std::to_string(bytes->size()) + " bytes, neither old nor new";
}

// The names in out/, sorted.
std::vector<std::string> in_out() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("out")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_P(KilledOutputTest, AKillNeverTearsTheOutputOrItsSecondName) {
    const OutputCase& c = GetParam();
    // What the run writes there, from a folder where the output is new.
    lay_out(false);
    const Ran fresh = run();
    ASSERT_NE(fresh.status, 2) << fresh.err;
    const std::string new_bytes = read_file(c.output).value_or(old_bytes);
    ASSERT_NE(new_bytes, old_bytes) << "no output written";
    std::vector<std::string> left = {fs::path(c.output).filename().string(), fs::path(second_name).filename().string()};
    std::sort(left.begin(), left.end());

    int writes_killed = 0;
    int renames_killed = 0;
    for (const Kill& kill : kills) {
        for (int nth = 1; nth <= 40; ++nth) {
            lay_out();
            const std::string when = std::string("killed ") + (kill.halfway ? "half-way through " : "at ") + kill.call +
                                     " " + std::to_string(nth);
            const testing::Traced traced = kill_at(kill, nth);
            if (!traced.held) {
                EXPECT_EQ(traced.status, fresh.status) << "not held at " << kill.call << " " << nth;
                break;  // fewer calls than that: nothing more to cut
            }
            if (kill.call == std::string("write")) ++writes_killed;
            if (std::string(kill.call).find("rename") == 0 || kill.call == std::string("linkat")) ++renames_killed;
            const std::string output = held(read_file(c.output), new_bytes);
            EXPECT_TRUE(output == "the old bytes" || output == "the new bytes") << when << ": " << output;
            EXPECT_EQ(held(read_file(second_name), new_bytes), "the old bytes") << when;
            // The next run puts the output in place and removes the killed run's temporary.
            const Ran again = run();
            EXPECT_EQ(again.status, fresh.status) << when << "\n" << again.err;
            EXPECT_EQ(again.err, fresh.err) << when;
            EXPECT_EQ(held(read_file(c.output), new_bytes), "the new bytes") << when;
            EXPECT_EQ(held(read_file(second_name), new_bytes), "the old bytes") << when;
            EXPECT_EQ(in_out(), left) << when;
        }
    }
    // The writes and the rename that put the output in place were among the calls cut.
    EXPECT_GT(writes_killed, 0);
    EXPECT_GT(renames_killed, 0);
}

INSTANTIATE_TEST_SUITE_P(Outputs, KilledOutputTest, ::testing::Values(
    OutputCase{"--extract's clip file", {"--extract", "out"}, "out/clip1.wav"},
    OutputCase{"--canonical's copy", {"--canonical", "out"}, "out/a.wav"},
    OutputCase{"--html's page", {"--html", "out/page.html"}, "out/page.html"}));

}  // namespace
}  // namespace clipbundle
