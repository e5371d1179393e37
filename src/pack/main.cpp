// clipbundle: packs the sample data of the WAV files named in ./setup.ini into
// ./wav.bin. It takes no arguments; its exit status tells the outcome.
#include "pack/run.h"
#include "platform/platform.h"
#include "version.h"

// The build's version, for `strings` and package tools: the program itself takes
// no options, so it has no --version.
extern const char clipbundle_version[];
const char clipbundle_version[] = "clipbundle version " CLIPBUNDLE_VERSION;

int main() {
    clipbundle::platform::prepare_process();
    return clipbundle::run(clipbundle::platform::standard_output(), clipbundle::Files::leave_to_exit);
}
