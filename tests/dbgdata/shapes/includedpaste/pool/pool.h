#ifndef POOL_H
#define POOL_H

#define DECL(tag) unsigned int saved_##tag
#define KEEP(tag, v) saved_##tag = (v)
#define POOL_ALIGN 4u

/* Rounded up to the pool's alignment. */
static inline unsigned int pool_round(unsigned int n)
{
    DECL(id_round) = (n + POOL_ALIGN - 1u) & ~(POOL_ALIGN - 1u);
    return saved_id_round;
}

unsigned int pool_take(unsigned int n);

#endif
