/* A small pool allocator; its parts are kept in files of their own. */
#include "pool.h"
#define POOL_PARTS
#include "pool_part.c"

unsigned int pool_take(unsigned int n)
{
    DECL(got) = part_split(n, 1);
    return saved_got;
}
