/*
 * Provides the pool's name-pasting macros, its rounding and the declaration of pool_take. Code
 * using the macros must refer to the pasted names, such as saved_second for DECL(second).
 */
#ifndef POOL_H
#define POOL_H

#define DECL(tag) unsigned int saved_##tag
#define KEEP(tag, v) saved_##tag = (v)
#define POOL_ARG(tag) unsigned int arg_##tag
#define POOL_UNUSED(x) x __attribute__((unused))
#define POOL_STEP(n) static unsigned int pool_step_##n(unsigned int at)
#define POOL_ALIGN 4u

/* Rounded up to the pool's alignment. */
static inline unsigned int pool_round(POOL_ARG(size), unsigned int POOL_UNUSED(flags))
{
    /* The mask works only while POOL_ALIGN is a power of two: 5 becomes 8, and 8 stays 8. The
       three largest sizes wrap to 0. */
    DECL(id_round) = (arg_size + POOL_ALIGN - 1u) & ~(POOL_ALIGN - 1u);
    unsigned int POOL_UNUSED(spare) = flags;
    return saved_id_round;
}

unsigned int pool_take(unsigned int n);

#endif
