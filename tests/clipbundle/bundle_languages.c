/* The device's bundle reader compiled as C99, C11 and (through
 * bundle_languages.cpp) C++11 and C++17, with the warnings a firmware build
 * may have turned on: it must build without one and read a bundle alike. */
#include <clipbundle/bundle.h>

#include <stdio.h>

/* No pointer: clang++ warns of NULL under -Wzero-as-null-pointer-constant. */
#ifdef __cplusplus
#define NO_POINTER nullptr
#else
#define NO_POINTER NULL
#endif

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
    struct clipbundle_view bundle;

    expect(clipbundle_parse(flash, sizeof flash, &bundle) == CLIPBUNDLE_OK, "a bundle before erased flash reads");
    expect(bundle.count == 2 && bundle.size == 8, "two clips, the bundle 8 bytes long");
    expect(bundle.clip[0].data == flash + 5 && bundle.clip[0].size == 2, "clip 1 at 5, 2 bytes");
    expect(bundle.clip[1].data == flash + 7 && bundle.clip[1].size == 1, "clip 2 at 7, 1 byte");
    expect(clipbundle_parse(flash, 7, &bundle) == CLIPBUNDLE_TRUNCATED, "a clip cut short");
    expect(bundle.count == 0 && bundle.clip[0].data == NO_POINTER, "no clip once a parse fails");
    expect(clipbundle_parse(interrupted, sizeof interrupted, &bundle) == CLIPBUNDLE_INTERRUPTED, "count byte 0");
    expect(clipbundle_parse(flash + 8, 2, &bundle) == CLIPBUNDLE_BAD_COUNT, "count byte 0xFF");
    expect(clipbundle_parse(NO_POINTER, 0, &bundle) == CLIPBUNDLE_EMPTY, "no bytes");
    if (failures == 0)
        printf("the reader reads as it should\n");
    return failures == 0 ? 0 : 1;
}
