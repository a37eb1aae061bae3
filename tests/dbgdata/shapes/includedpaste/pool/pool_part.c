/* The pool's free-list part: compiled only as part of pool.c. */
#ifdef POOL_PARTS
#include "pool.h"

static unsigned int free_top = 64;

static unsigned int part_split(unsigned int want)
{
    DECL(id_part);
    DECL(left) = free_top;
    KEEP(id_part, pool_round(want));
    if (saved_id_part > saved_left)
        return 0;
    free_top = saved_left - saved_id_part;
    return saved_id_part;
}
#endif
