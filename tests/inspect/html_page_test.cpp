// clipbundle-inspect --html: the page written where the other outputs are and by
// the same rules, its status and problems those of the check; base64 and
// escaping. tests/inspect/browser_test.py shows the pages to a real browser.
#include "inspect/html_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "inspect/inspected.h"
#include "inspect/wav_builder.h"
#include "support/scratch.h"

namespace clipbundle {
namespace {

namespace fs = std::filesystem;
using testing::inspect;
using testing::Inspected;
using testing::read_file;
using testing::Scratch;
using testing::write_file;

// A canonical 8-bit mono WAV file of 8000 Hz holding samples.
std::string wav8(const std::string& samples) {
    return testing::wave({testing::chunk("fmt ", testing::fmt(1, 1, 8000, 8)), testing::chunk("data", samples)});
}

// 8-bit samples near the middle: no click, offset, clipping or silence.
const std::string quiet8 = "\x80\x88\x78\x88\x78\x80";
// A bundle of one clip that starts and ends at full scale: two clicks.
const std::string clicking = std::string("\x01\x00\x04", 3) + "\xff\x80\x80\xff";

TEST(Base64Test, IsTheAlphabetAndPaddingOfDataUris) {
    // The test vectors of RFC 4648, and every byte value's top and bottom bits.
    EXPECT_EQ(inspect::base64(""), "");
    EXPECT_EQ(inspect::base64("f"), "Zg==");
    EXPECT_EQ(inspect::base64("fo"), "Zm8=");
    EXPECT_EQ(inspect::base64("foo"), "Zm9v");
    EXPECT_EQ(inspect::base64("foob"), "Zm9vYg==");
    EXPECT_EQ(inspect::base64("fooba"), "Zm9vYmE=");
    EXPECT_EQ(inspect::base64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(inspect::base64(std::string("\x00\xff\xfe\x03\xef\xbf", 6)), "AP/+A++/");
}

TEST(HtmlPageTest, GoesToTheFileOrStandardOutputWithTheChecksStatusAndProblems) {
    Scratch scratch;
    write_file("wav.bin", clicking);
    const Inspected check = inspect(scratch, {"--format", "8000,8,1"});
    const Inspected to_file = inspect(scratch, {"--html", "page.html", "--format", "8000,8,1"});
    const Inspected to_output = inspect(scratch, {"--html", "-", "--format", "8000,8,1"});
    ASSERT_EQ(check.status, 1);
    EXPECT_EQ(to_file.status, 1);
    EXPECT_EQ(to_output.status, 1);
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(to_file.err, check.err);
    EXPECT_EQ(to_output.err, check.err);
    EXPECT_EQ(read_file("page.html"), to_output.out);
    EXPECT_EQ(to_output.out.compare(0, 16, "<!DOCTYPE html>\n"), 0);

    write_file("wav.bin", std::string("\x01\x00\x06", 3) + quiet8);
    const Inspected sound = inspect(scratch, {"--html", "page.html", "--format", "8000,8,1"});
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.err, "");
    EXPECT_NE(read_file("page.html").value_or("").find("sound: no problem found"), std::string::npos);
}

TEST(HtmlPageTest, TheBundleFromStandardInputAndACountTheDeviceRefuses) {
    Scratch scratch;
    write_file("wav.bin", std::string("\x03\x00\x01", 3));
    const Inspected got = inspect(scratch, {"--html", "page.html"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "clipbundle-inspect: wav.bin: the count byte is 3; a bundle holds 1 or 2 clips\n");
    const std::string page = read_file("page.html").value_or("");
    EXPECT_NE(page.find("<li class=\"problem\" data-code=\"bad_count\">wav.bin: the count byte is 3; a bundle holds 1 or "
                        "2 clips</li>"),
              std::string::npos);
    EXPECT_EQ(page.find("<section"), std::string::npos);
}

TEST(HtmlPageTest, NamesAreEscaped) {
    Scratch scratch;
    // Windows takes no < > or " in a file's name.
#ifdef _WIN32
    const std::string name = "&x'y.bin";
    const std::string heading = "<h1>&amp;x&#39;y.bin</h1>";
#else
    const std::string name = "<b>&\"x'.bin";
    const std::string heading = "<h1>&lt;b&gt;&amp;&quot;x&#39;.bin</h1>";
#endif
    write_file(name, clicking);
    (void)inspect(scratch, {"--html", "page.html", name});
    const std::string page = read_file("page.html").value_or("");
    EXPECT_NE(page.find(heading), std::string::npos);
    EXPECT_EQ(page.find(name), std::string::npos);
}

TEST(HtmlPageTest, NeverWritesThroughALinkNorOverAFolderOrAFileItReads) {
    Scratch scratch;
    write_file("a.wav", wav8(quiet8));
    write_file("setup.ini", "[wavfiles]\nfile1=a.wav\n");
    struct Refused {
        const char* page;
        const char* why;
    };
    // A bundle whose count byte stops the reading before its clips, which setup.ini
    // and its sources are read for; and one read to its clips (the one kept).
    for (const std::string& bundle : {std::string("\x03\x00\x01", 3), std::string("\x01\x00\x06", 3) + quiet8}) {
        write_file("wav.bin", bundle);
        for (const Refused& refused : {Refused{"wav.bin", "is the bundle being read"}, Refused{"setup.ini", "is setup.ini"},
                                       Refused{"a.wav", "is a.wav, which setup.ini names"}}) {
            const Inspected got = inspect(scratch, {"--html", refused.page});
            EXPECT_EQ(got.status, 2) << refused.page;
            EXPECT_EQ(got.err, std::string("clipbundle-inspect: ") + refused.page + ": " + refused.why +
                                   "; it is not written over\n");
        }
        EXPECT_EQ(read_file("wav.bin"), bundle);
        EXPECT_EQ(read_file("setup.ini"), "[wavfiles]\nfile1=a.wav\n");
        EXPECT_EQ(read_file("a.wav"), wav8(quiet8));
    }

#ifndef _WIN32
    const Inspected device = inspect(scratch, {"--html", "/dev/null"});
    EXPECT_EQ(device.status, 2);
    EXPECT_EQ(device.err, "clipbundle-inspect: /dev/null: is a device or a pipe, not a file (--html - writes the page "
                          "to standard output); it is not written over\n");
#endif

    fs::create_directory("page.html");
    const Inspected folder = inspect(scratch, {"--html", "page.html"});
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err, "clipbundle-inspect: page.html: cannot be written: " + testing::a_folder + "\n");
    EXPECT_TRUE(fs::is_directory("page.html"));
    // A folder where setup.ini is expected is not the settings file.
    fs::rename("setup.ini", "settings.ini");
    fs::create_directory("setup.ini");
    const Inspected settings_folder = inspect(scratch, {"--html", "setup.ini"});
    EXPECT_EQ(settings_folder.status, 2);
    EXPECT_EQ(settings_folder.err, "clipbundle-inspect: setup.ini: cannot be written: " + testing::a_folder + "\n");
    EXPECT_TRUE(fs::is_directory("setup.ini"));
    fs::remove("setup.ini");
    fs::rename("settings.ini", "setup.ini");

    write_file("master.html", "the master copy");
    std::error_code no_links;
    fs::create_symlink("master.html", "link.html", no_links);
    if (no_links) GTEST_SKIP() << "no symlinks here: " << no_links.message();
    const Inspected linked = inspect(scratch, {"--html", "link.html"});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_FALSE(fs::is_symlink("link.html"));
    EXPECT_EQ(read_file("master.html"), "the master copy");
    EXPECT_EQ(read_file("link.html").value_or("").compare(0, 15, "<!DOCTYPE html>"), 0);
}

}  // namespace
}  // namespace clipbundle
