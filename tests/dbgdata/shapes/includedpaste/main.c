#include "pool/pool.h"

int main(void)
{
    unsigned int first = pool_take(5);
    DECL(second) = pool_round(first);
    return (int)(first + saved_second);
}
