/* The README's caller of the bundle reader, as a Cortex-M0 build makes it:
 * every clip of the bundle handed to the sound driver in turn. */
#include <clipbundle/bundle.h>

extern const unsigned char sounds[];
extern const unsigned int sounds_len;
void dac_play(const unsigned char *samples, size_t size);
void play_all(void);

void play_all(void)
{
    struct clipbundle_view bundle;
    unsigned i;
    if (clipbundle_parse(sounds, sounds_len, &bundle) != CLIPBUNDLE_OK)
        return;
    for (i = 0; i < bundle.count; ++i)
        dac_play(bundle.clip[i].data, bundle.clip[i].size);
}
