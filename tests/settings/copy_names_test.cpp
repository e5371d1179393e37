// setup.ini's keys pointed at copies, as both programs' --update-setup do it:
// every key or a failure that says which, never a success over a change saved
// meanwhile.
#include "settings/copy_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/scratch.h"

namespace clipbundle {
namespace {

using testing::read_file;
using testing::Scratch;
using testing::write_file;

const std::string setup_ini = platform::local_path("setup.ini");
const std::vector<CopyName> copies{{"file1", "out/a.wav"}, {"file2", "out/b.wav"}};

struct ChangeCase {
    const char* what;
    std::string saved_meanwhile;  // what another program saves after the load; empty for nothing
    std::string failure;          // what name_copies says, empty for success
    std::string after;            // setup.ini afterwards
};

TEST(CopyNamesTest, EveryKeyNamesItsCopyOrTheFailureSaysWhy) {
    const std::string before = "; box\r\n[wavfiles]\r\nfile1 = a.wav\r\nfile2=b.wav\r\n[other]\r\nfile1=x\r\n";
    const ChangeCase cases[] = {
        {"no change meanwhile", "", "", "; box\r\n[wavfiles]\r\nfile1 = out/a.wav\r\nfile2=out/b.wav\r\n[other]\r\nfile1=x\r\n"},
        // The write keeps a value saved meanwhile and reports success: that is a failure here.
        {"file1 saved anew meanwhile", "[wavfiles]\nfile1=theirs.wav\nfile2=b.wav\n",
         "changed while the copies were made: file1 still names what was saved there; run again",
         "[wavfiles]\nfile1=theirs.wav\nfile2=b.wav\n"},
        {"a comment saved meanwhile, the keys as they were", "; theirs\n[wavfiles]\nfile1=a.wav\nfile2=b.wav\n",
         "changed while the copies were made: file1 still names what was saved there; run again",
         "; theirs\n[wavfiles]\nfile1=a.wav\nfile2=b.wav\n"},
        // Keys missing in what was saved are added, into the file as it is now.
        {"the keys removed meanwhile", "; theirs\n[wavfiles]\n", "",
         "; theirs\n[wavfiles]\nfile1=out/a.wav\nfile2=out/b.wav\n"},
    };
    for (const ChangeCase& c : cases) {
        Scratch scratch;
        write_file("setup.ini", before);
        IniFile settings(setup_ini);
        ASSERT_TRUE(settings.load());
        if (!c.saved_meanwhile.empty()) write_file("setup.ini", c.saved_meanwhile);
        EXPECT_EQ(name_copies(settings, "wavfiles", copies), c.failure) << c.what;
        EXPECT_TRUE(testing::settings_match(read_file("setup.ini"), c.after)) << c.what;
    }
}

}  // namespace
}  // namespace clipbundle
