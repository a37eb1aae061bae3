/*
 * Maps v to 2v + 1 by way of doubled, so 4 gives 9.
 */
#include <inc/tools.h>
#include "util.h"

int scaled(int v)
{
    int twice = doubled(v);
    return twice + 1;
}
