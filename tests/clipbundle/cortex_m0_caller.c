/* A firmware's use of the bundle reader, as small as a Cortex-M0 build makes
 * it: the bundle in flash, its first clip handed to the sound driver. */
#include <clipbundle/bundle.h>

extern const unsigned char flash_bundle[];
void play(const unsigned char *samples, size_t size);

void play_first_clip(size_t flash_size)
{
    struct clipbundle_view bundle;
    if (clipbundle_parse(flash_bundle, flash_size, &bundle) == CLIPBUNDLE_OK)
        play(bundle.clip[0].data, bundle.clip[0].size);
}
