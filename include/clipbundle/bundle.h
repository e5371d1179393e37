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

/* C90 has no inline functions: that, and nothing after it, is what a C90
 * compile is told (MSVC's C, which has them, sets no version macro). */
#if !defined(__cplusplus) && !defined(_MSC_VER) && (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 199901L)
#error "clipbundle/bundle.h needs C99 or later (it has static inline functions): compile with -std=c99 or later"
#else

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

/* The bytes to read, and a sample's value, without a cast that C++ code built
 * with -Wold-style-cast would be warned of. */
#ifdef __cplusplus
#define CLIPBUNDLE_BYTES_(p) static_cast<const unsigned char *>(p)
#define CLIPBUNDLE_INT_(v) static_cast<int>(v)
#else
#define CLIPBUNDLE_BYTES_(p) (p)
#define CLIPBUNDLE_INT_(v) ((int)(v))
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
 * check plays nothing. Bytes after the bundle are allowed. Written out for one
 * clip and for two, without a loop: so both GCC and Clang keep the view in
 * registers and a caller on a Cortex-M0 stays within 128 bytes of code. */
static inline int clipbundle_parse(const void *bytes, size_t size, struct clipbundle_view *bundle)
{
    const unsigned char *b = CLIPBUNDLE_BYTES_(bytes);
    const unsigned char *second_data = CLIPBUNDLE_NULL_;
    unsigned count;
    size_t head;
    size_t first;
    size_t second = 0;

    bundle->count = 0;
    bundle->size = 0;
    bundle->clip[0].data = CLIPBUNDLE_NULL_;
    bundle->clip[0].size = 0;
    bundle->clip[1].data = CLIPBUNDLE_NULL_;
    bundle->clip[1].size = 0;
    if (size == 0)
        return CLIPBUNDLE_EMPTY;
    count = b[0];
    if (count == 0)
        return CLIPBUNDLE_INTERRUPTED;
    if (count > 2)
        return CLIPBUNDLE_BAD_COUNT;
    head = 1 + 2 * count;
    if (size < head)
        return CLIPBUNDLE_TRUNCATED;
    /* From here on, size is what follows the length fields; the subtractions
     * never wrap, so neither can the sums below. */
    size -= head;
    first = b[1] * 256u + b[2];
    if (size < first)
        return CLIPBUNDLE_TRUNCATED;
    if (count == 2) {
        second = b[3] * 256u + b[4];
        if (size - first < second)
            return CLIPBUNDLE_TRUNCATED;
        second_data = b + head + first;
    }
    bundle->clip[0].data = b + head;
    bundle->clip[0].size = first;
    bundle->clip[1].data = second_data;
    bundle->clip[1].size = second;
    bundle->count = count;
    bundle->size = head + first + second;
    return CLIPBUNDLE_OK;
}

/* Samples. A clip starts at offset 3 (one clip) or 5 (two), and clip 2 right
 * after clip 1's last byte: a clip's samples are not aligned, whatever
 * clipbundle-inspect --align aligns (the bundle's first byte). Reading a clip's
 * 16-bit samples through an int16_t pointer is undefined behaviour and, on a
 * Cortex-M0, a HardFault; these read them a byte at a time, at any alignment
 * and on a CPU of either byte order.
 *
 * The n-th 16-bit sample of samples (clip.data), as WAV files hold them: signed,
 * little-endian. n counts 16-bit values (in a stereo clip, left and right take
 * turns); n < clip.size / 2. */
static inline int clipbundle_sample_s16le(const unsigned char *samples, size_t n)
{
    unsigned value = samples[2 * n + 1] * 256u + samples[2 * n];
    /* Two's complement by arithmetic, with no conversion that C leaves to the
     * compiler, for an int of 16 bits as well. */
    return value < 0x8000u ? CLIPBUNDLE_INT_(value) : -CLIPBUNDLE_INT_(0xFFFFu - value) - 1;
}

/* The n-th 8-bit sample of samples, as WAV files hold them: unsigned, 128 the
 * silence; n < clip.size. */
static inline unsigned clipbundle_sample_u8(const unsigned char *samples, size_t n)
{
    return samples[n];
}

#ifdef __cplusplus
}
#endif

#endif /* C99 or later */

#endif
