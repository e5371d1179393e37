/* The bundle linked in as it is, by objcopy -I binary or ld -r -b binary: the
 * linker's symbols for wav.bin's first byte and the byte after its last. */
#include <clipbundle/bundle.h>
#include <stdio.h>

extern const unsigned char _binary_wav_bin_start[];
extern const unsigned char _binary_wav_bin_end[];

int main(void)
{
    struct clipbundle_view bundle;
    size_t size = (size_t)(_binary_wav_bin_end - _binary_wav_bin_start);
    if (clipbundle_parse(_binary_wav_bin_start, size, &bundle) != CLIPBUNDLE_OK || bundle.size != size)
        return 1;
    printf("%u clips: %lu and %lu bytes\n", bundle.count, (unsigned long)bundle.clip[0].size,
           (unsigned long)bundle.clip[1].size);
    return 0;
}
