/* The clip bundle (wav.bin) as a device reads it from memory or flash.
 *
 *   offset   size  field
 *   0        1     n, the number of clips (1 or 2)
 *   1        2     L1, clip 1's length, big-endian (high byte first)
 *   3        2     L2, clip 2's length, big-endian; only when n = 2
 *   1 + 2n   L1    clip 1's bytes, then L2 bytes of clip 2
 *
 * Plain C99, freestanding: it needs only <stddef.h>, allocates nothing and never
 * writes to the bytes it reads. It reads them one at a time, so it works at any
 * alignment and byte order. C and C++ include it alike.
 */
#ifndef CLIPBUNDLE_BUNDLE_H
#define CLIPBUNDLE_BUNDLE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What clipbundle_parse returns: 0 for a sound bundle, else why it is none. */
#define CLIPBUNDLE_OK 0
/* There is no byte at all. */
#define CLIPBUNDLE_EMPTY (-1)
/* The count byte is 0: clipbundle writes it last when it rewrites a bundle in
 * place, so the write was cut short. */
#define CLIPBUNDLE_INTERRUPTED (-2)
/* The count byte is more than 2. */
#define CLIPBUNDLE_BAD_COUNT (-3)
/* The length fields or the clips run past the bytes given. */
#define CLIPBUNDLE_TRUNCATED (-4)

/* The bytes to read, without a cast that C++ code built with -Wold-style-cast
 * would be warned of. */
#ifdef __cplusplus
#define CLIPBUNDLE_BYTES_(p) static_cast<const unsigned char *>(p)
#else
#define CLIPBUNDLE_BYTES_(p) (p)
#endif

/* No pointer, spelled so that C++11 and later code built with
 * -Wzero-as-null-pointer-constant is not warned of it (clang++ warns of NULL). */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define CLIPBUNDLE_NULL_ nullptr
#else
#define CLIPBUNDLE_NULL_ NULL
#endif

/* One clip: size bytes at data, inside the bytes parsed. */
struct clipbundle_clip {
    const unsigned char *data;
    size_t size;
};

/* A parsed bundle: count clips (1 or 2; clip[1] is empty when count is 1), and
 * size, the bytes the bundle takes from the start (what follows, such as the
 * 0xFF bytes of erased flash, is no part of it). */
struct clipbundle_view {
    unsigned count;
    struct clipbundle_clip clip[2];
    size_t size;
};

/* Reads the bundle in the size bytes at bytes (which may be NULL when size is 0)
 * into *bundle. Returns CLIPBUNDLE_OK, or a negative CLIPBUNDLE_ code; then
 * *bundle holds no clip (count 0, size 0, data NULL), so code that skips the
 * check plays nothing. Bytes after the bundle are allowed. */
static inline int clipbundle_parse(const void *bytes, size_t size, struct clipbundle_view *bundle)
{
    const unsigned char *b = CLIPBUNDLE_BYTES_(bytes);
    size_t length[2] = {0, 0};
    unsigned count;
    size_t end;
    size_t i;

    bundle->count = 0;
    bundle->size = 0;
    for (i = 0; i < 2; ++i) {
        bundle->clip[i].data = CLIPBUNDLE_NULL_;
        bundle->clip[i].size = 0;
    }
    if (size == 0)
        return CLIPBUNDLE_EMPTY;
    count = b[0];
    if (count == 0)
        return CLIPBUNDLE_INTERRUPTED;
    if (count > 2)
        return CLIPBUNDLE_BAD_COUNT;
    end = 1 + 2 * count;
    if (size < end)
        return CLIPBUNDLE_TRUNCATED;
    for (i = 0; i < count; ++i) {
        length[i] = b[1 + 2 * i];
        length[i] = length[i] << 8 | b[2 + 2 * i];
        /* end never passes size, so end + length cannot overflow a size_t. */
        if (size - end < length[i])
            return CLIPBUNDLE_TRUNCATED;
        end += length[i];
    }
    end = 1 + 2 * count;
    for (i = 0; i < count; ++i) {
        bundle->clip[i].data = b + end;
        bundle->clip[i].size = length[i];
        end += length[i];
    }
    bundle->count = count;
    bundle->size = end;
    return CLIPBUNDLE_OK;
}

#ifdef __cplusplus
}
#endif

#endif
