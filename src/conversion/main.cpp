// clipbundle: packs the sample data of the WAV files named in ./setup.ini into
// ./wav.bin. It takes no arguments; its exit status tells the outcome.
#include <cstdio>

#include "conversion/run.h"
#include "platform/platform.h"

int main() {
    clipbundle::platform::prepare_standard_streams();
    return clipbundle::run(stdout);
}
