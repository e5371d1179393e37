/* What a device does with the clips linked into its firmware: reads the bundle
 * with clipbundle's reader and hands each clip to its sound output, which here
 * prints what it would play. */
#include <clipbundle/bundle.h>
#include <stdio.h>

#include "sounds.h"

/* Stands in for the device's DAC driver: 8-bit unsigned samples at rate Hz. */
static void play(unsigned number, const unsigned char *samples, size_t size, unsigned rate)
{
    unsigned peak = 0;
    size_t i;
    for (i = 0; i < size; ++i) {
        unsigned level = samples[i] >= 128 ? samples[i] - 128u : 128u - samples[i];
        if (level > peak)
            peak = level;
    }
    printf("clip %u: %lu bytes at %u Hz, %lu ms, peak %u of 128\n", number, (unsigned long)size, rate,
           (unsigned long)(size * 1000 / rate), peak);
}

int main(void)
{
    struct clipbundle_view bundle;
    const unsigned rates[2] = {SOUNDS_CLIP1_RATE, SOUNDS_CLIP2_RATE};
    unsigned i;

    if (clipbundle_parse(sounds, sounds_len, &bundle) != CLIPBUNDLE_OK || bundle.count != SOUNDS_COUNT) {
        printf("no sound bundle in flash\n");
        return 1;
    }
    for (i = 0; i < bundle.count; ++i)
        play(i + 1, bundle.clip[i].data, bundle.clip[i].size, rates[i]);
    return 0;
}
