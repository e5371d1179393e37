/* A program whose bundle clipbundle-inspect warns of. */
#include "loud.h"

int main(void)
{
    return loud_len == 0;
}
