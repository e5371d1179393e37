/* Reads each bundle linked in and prints its clips' lengths, and whether the
 * ALIGN 16 bundle is aligned. C90, as the project asks. */
#include <clipbundle/bundle.h>
#include <stdint.h>
#include <stdio.h>

#include "clips.h"
#include "clips_8bit.h"
#include "kl_nge.h"
#include "more.h"

static void show(const char *name, const unsigned char *bytes, unsigned int size)
{
    struct clipbundle_view bundle;
    unsigned i;
    if (clipbundle_parse(bytes, size, &bundle) != CLIPBUNDLE_OK) {
        printf("%s: no bundle\n", name);
        return;
    }
    printf("%s:", name);
    for (i = 0; i < bundle.count; ++i)
        printf(" %lu", (unsigned long)bundle.clip[i].size);
    printf("\n");
}

int main(void)
{
    show("clips", clips, clips_len);
    show("kl_nge", kl_nge, kl_nge_len);
    show("clips_8bit", clips_8bit, clips_8bit_len);
    show("more", more, more_len);
    printf("aligned: %d\n", (int)((uintptr_t)clips % 16 == 0));
    return CLIPS_COUNT == clips[0] ? 0 : 1;
}
