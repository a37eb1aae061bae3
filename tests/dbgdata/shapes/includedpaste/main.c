/*
 * Takes 5 from the pool, gets 8 after rounding, and rounds that again without change, so the
 * result is 16.
 */
#include "pool/pool.h"

int main(void)
{
    unsigned int first = pool_take(5);
    DECL(second) = pool_round(first, 2);
    return (int)(first + saved_second);
}
