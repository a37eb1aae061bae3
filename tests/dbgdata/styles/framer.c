/*
 * Sums bytes and adds a static gain.
 */
#include "config.h"

#define SIZE 20

unsigned char frame_buf[SIZE];
static real_t frame_gain;

int frame_sum(const unsigned char *data,
              int length)
{
    int sum = 0;
    /* A zero or negative length skips the loop. */
    for (int i = 0; i < length; i++)
        sum += data[i];
    return sum + (int)frame_gain;
}
