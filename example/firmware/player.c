/* What a device does with the clips linked into its firmware: reads the bundle
 * with clipbundle's reader and hands each clip to its sound output, which here
 * prints what it would play. */
#include <clipbundle/bundle.h>
#include <stdio.h>

#include "sounds.h"

/* Stands in for the device's DAC driver: 8-bit unsigned samples at rate Hz.
 * A clip's bytes are not aligned: a 16-bit driver reads each sample with
 * clipbundle_sample_s16le(samples, n), never through an int16_t pointer. */
static void play(unsigned number, const unsigned char *samples, size_t size, unsigned rate)
{
    unsigned peak = 0;
    size_t i;
    for (i = 0; i < size; ++i) {
        unsigned sample = clipbundle_sample_u8(samples, i);
        unsigned level = sample >= 128 ? sample - 128u : 128u - sample;
        if (level > peak)
            peak = level;
    }
    printf("clip %u: %lu bytes at %u Hz, %lu ms, peak %u of 128\n", number, (unsigned long)size, rate,
           (unsigned long)(size * 1000 / rate), peak);
}

/* The rate of clip 1 or 2, from sounds.h: setup.ini may name one clip or two. */
static unsigned rate_of(unsigned clip)
{
#ifdef SOUNDS_CLIP2_RATE
    if (clip == 2)
        return SOUNDS_CLIP2_RATE;
#endif
    (void)clip;
    return SOUNDS_CLIP1_RATE;
}

int main(void)
{
    struct clipbundle_view bundle;
    unsigned i;

    if (clipbundle_parse(sounds, sounds_len, &bundle) != CLIPBUNDLE_OK || bundle.count != SOUNDS_COUNT) {
        printf("no sound bundle in flash\n");
        return 1;
    }
    for (i = 0; i < bundle.count; ++i)
        play(i + 1, bundle.clip[i].data, bundle.clip[i].size, rate_of(i + 1));
    return 0;
}
