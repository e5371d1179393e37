// clipbundle-inspect's command line: every usage error is one line and the
// pointer to --help (status 2); help and version; the forms options take.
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

// A faulty command line and the message it must give. The problem leaves out the program's name
// and the pointer to --help, which the test adds around it.
struct UsageCase {
    std::vector<std::string> arguments;
    std::string problem;  // the one line that names it, before the pointer to --help
};

// Shared by three sets of cases below: the general errors, those of --budget and those of
// --c-array.
class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, IsOneLineAndThePointerToHelpWithStatus2) {
    // No bundle or setup.ini is written here, so the usage error has to be the thing reported, not
    // a missing file.
    Scratch scratch;
    const Inspected got = inspect(scratch, GetParam().arguments);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    // The whole of standard error is compared, so a second problem reported for the same command
    // line would fail the case.
    EXPECT_EQ(got.err, "clipbundle-inspect: " + GetParam().problem +
                           "\nTry 'clipbundle-inspect --help' for more information.\n");
}

// Every malformed --format gives this one message, whichever of its parts is wrong.
const std::string format_usage =
    "--format takes [N:]RATE,BITS,CHANNELS, such as 8000,8,1 or 2:44100,32f,2 (N the clip, 1 or 2; BITS 8, 16, 24 "
    "or 32, or 32f and 64f for float; a rate and channels above 0)";

// Some cases guard an edge. 65544 is 65536 + 8, so a bit count cut down to 16 bits would pass as
// 8. After "--", --json is a bundle's name and so a second bundle. A lone "-" counts as a bundle
// too, not as an option. The same mode given twice is refused like two different ones. An unknown
// option is named without its "=1", while --json=yes is quoted whole.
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
    UsageCase{{"--update-setup"}, "--update-setup goes with --canonical"},
    UsageCase{{"--sources", "--update-setup"}, "--update-setup goes with --canonical"},
    UsageCase{{"--sources", "wav.bin"}, "--sources reads setup.ini and takes no bundle or format"}));

// Help and version, in their long and short forms, go to standard output.
struct HelpCase {
    // A single option, passed as the only argument.
    std::string option;
    // The complete standard output, final newline included.
    std::string out;
};

class HelpTest : public ::testing::TestWithParam<HelpCase> {};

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
    Scratch scratch;
    // A bundle of one clip: the count 1, the length 2 in two bytes with the high byte first, then
    // the samples 0x80 and 0x81. The explicit 5 keeps the zero byte from ending the string.
    write_file("wav.bin", std::string("\x01\x00\x02\x80\x81", 5));
    write_file("-odd.bin", std::string("\x01\x00\x02\x80\x81", 5));
    // No bundle is named here, so the run relies on the wav.bin written above. Its output is the
    // reference for the joined spelling; the text itself is not checked.
    const Inspected spaced = inspect(scratch, {"--format", "8000,8,1", "--budget", "64K"});
    EXPECT_EQ(spaced.status, 0);
    const Inspected joined = inspect(scratch, {"--format=8000,8,1", "--budget=64K"});
    EXPECT_EQ(joined.out, spaced.out);
    EXPECT_EQ(joined.status, 0);
    const Inspected dashed = inspect(scratch, {"--format=8000,8,1", "--budget=64K", "--", "-odd.bin"});
    EXPECT_EQ(dashed.status, 0);
    // The output starts with the bundle's name, and "-odd.bin: " is 10 characters. This shows that
    // the file after "--" was read, not wav.bin.
    EXPECT_EQ(dashed.out.substr(0, 10), "-odd.bin: ");
}

// Before "::" only namespaces, types and templates are looked up, so inspect::usage_text finds the
// namespace although a function named inspect is also in scope.
INSTANTIATE_TEST_SUITE_P(Options, HelpTest, ::testing::Values(
    HelpCase{"--help", inspect::usage_text},
    HelpCase{"-h", inspect::usage_text},
    HelpCase{"--version", std::string("clipbundle-inspect ") + CLIPBUNDLE_VERSION + "\n"},
    HelpCase{"-V", std::string("clipbundle-inspect ") + CLIPBUNDLE_VERSION + "\n"}));

const std::string budget_usage = "--budget takes a size in bytes, such as 65536, 64K, 1M or 0x10000";

// An unknown suffix, a 0x without digits and a suffix without a number all count as malformed. A
// --budget at the end of the line has no value at all and gets a different message.
INSTANTIATE_TEST_SUITE_P(BudgetErrors, UsageTest, ::testing::Values(
    UsageCase{{"--budget", "12Q"}, budget_usage},
    UsageCase{{"--budget", "0x"}, budget_usage},
    UsageCase{{"--budget", "K"}, budget_usage},
    UsageCase{{"--budget"}, "--budget is missing its value: --budget SIZE"}));

// Ends in a colon and a space because each case appends the name it was given.
const std::string c_name_usage =
    "--c-array takes a name for C: letters, digits and _, not first a digit, no keyword, no _ and a capital first "
    "and no __ (C and C++ reserve those): ";

// An empty name is still a value, so it gets this message with nothing after the colon, not the
// one about a missing value. A double underscore is refused in the middle of a name as well as at
// its start. char8_t is a keyword only in C++, and int in both languages; either is refused.
INSTANTIATE_TEST_SUITE_P(CArrayErrors, UsageTest, ::testing::Values(
    UsageCase{{"--c-array", "2clips"}, c_name_usage + "2clips"},
    UsageCase{{"--c-array", "int"}, c_name_usage + "int"},
    UsageCase{{"--c-array", "my-clips"}, c_name_usage + "my-clips"},
    UsageCase{{"--c-array", ""}, c_name_usage + ""},
    UsageCase{{"--c-array", "_Atomic"}, c_name_usage + "_Atomic"},
    UsageCase{{"--c-array", "__LINE__"}, c_name_usage + "__LINE__"},
    UsageCase{{"--c-array", "my__clips"}, c_name_usage + "my__clips"},
    UsageCase{{"--c-array", "char8_t"}, c_name_usage + "char8_t"}));

}  // namespace
}  // namespace clipbundle
