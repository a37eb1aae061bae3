/*
 * Triples the input and limits it to -5..20, so 7 gives 20, not 21. The int result goes to the
 * caller, while last holds it converted to sample_t.
 */
#include "cfg.h"

static sample_t last;

int filter_step(int x)
{
    int y = clamp(x * 3, -5, 20);
    last = (sample_t)y;
    return y;
}
