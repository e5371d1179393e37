/* The device's bundle reader compiled as C99, C11 and (through
 * bundle_languages.cpp) C++11 and C++17, by GCC and by Clang, with the warnings
 * a firmware build may have turned on: it must build without one and read a
 * bundle alike. */
#include <clipbundle/bundle.h>

#include <stdio.h>

static int failures = 0;

/* Counts a failed expectation, naming it. */
static void expect(int kept, const char *what)
{
    if (!kept) {
        printf("failed: %s\n", what);
        ++failures;
    }
}

int main(void)
{
    static const unsigned char flash[] = {2, 0x00, 0x02, 0x00, 0x01, 0x10, 0x20, 0x30, 0xFF, 0xFF};
    static const unsigned char interrupted[] = {0, 0x00, 0x01, 0x10};
    static const unsigned char samples[] = {2, 0x00, 0x04, 0x00, 0x03, 0x10, 0x20, 0x30, 0xFF, 0x00, 0x80, 0xFF};
    struct clipbundle_view bundle;

    expect(clipbundle_parse(flash, sizeof flash, &bundle) == CLIPBUNDLE_OK, "a bundle before erased flash reads");
    expect(bundle.count == 2 && bundle.size == 8, "two clips, the bundle 8 bytes long");
    expect(bundle.clip[0].data == flash + 5 && bundle.clip[0].size == 2, "clip 1 at 5, 2 bytes");
    expect(bundle.clip[1].data == flash + 7 && bundle.clip[1].size == 1, "clip 2 at 7, 1 byte");
    expect(clipbundle_parse(flash, 7, &bundle) == CLIPBUNDLE_TRUNCATED, "a clip cut short");
    expect(bundle.count == 0 && !bundle.clip[0].data && !bundle.clip[1].data, "no clip once a parse fails");
    expect(clipbundle_parse(interrupted, sizeof interrupted, &bundle) == CLIPBUNDLE_INTERRUPTED, "count byte 0");
    expect(clipbundle_parse(flash + 8, 2, &bundle) == CLIPBUNDLE_BAD_COUNT, "count byte 0xFF");
    expect(clipbundle_parse(CLIPBUNDLE_NULL_, 0, &bundle) == CLIPBUNDLE_EMPTY, "no bytes");
    /* Clip 1 of a two-clip bundle starts at offset 5, an odd address when the
     * bundle is aligned: 0x2010 and 0xFF30 read from there as the little-endian
     * samples 0x2010 and -208. */
    expect(clipbundle_parse(samples, sizeof samples, &bundle) == CLIPBUNDLE_OK, "a bundle of 16-bit samples");
    expect(clipbundle_sample_s16le(bundle.clip[0].data, 0) == 0x2010, "a positive 16-bit sample");
    expect(clipbundle_sample_s16le(bundle.clip[0].data, 1) == -208, "a negative 16-bit sample");
    expect(clipbundle_sample_s16le(bundle.clip[1].data, 0) == -32768, "the lowest 16-bit sample");
    expect(clipbundle_sample_u8(bundle.clip[1].data, 2) == 0xFF, "an 8-bit sample");
    if (failures == 0)
        printf("the reader reads as it should\n");
    return failures == 0 ? 0 : 1;
}
