/* The pool's free-list part: compiled only as part of pool.c. */
#ifdef POOL_PARTS
#include "pool.h"

static unsigned int free_top = 64;

POOL_STEP(down)
{
    unsigned int next = at - POOL_ALIGN;
    return next;
}

static unsigned int part_split(POOL_ARG(want), int POOL_UNUSED(hint))
{
    DECL(id_part);
    DECL(left) = free_top;
    KEEP(id_part, pool_round(arg_want, 0));
    if (saved_id_part > saved_left)
        return 0;
    free_top = pool_step_down(saved_left - saved_id_part + POOL_ALIGN);
    return saved_id_part;
}
#endif
