/*
 * Declares variables of many shapes; ring_run sums three constants through ring_get, stores the
 * total in history and returns it plus other values.
 */
#include "config.h"

#define SIZE 10

#if HIST_LEN > 4
static sample_t history[ROUND_UP(HIST_LEN, 4)];
#else
static char history[2];
#endif

sample_t shared_level;
int (*shared_hook)(int);
real_t ring_scale = 2;
point_t ring_origin;
frame_hdr_t ring_hdr;
pack_rec_t ring_rec;
char banner[] = "temp-sensor=on";
short ring_grid[3][4];
unsigned char ring_buf[SIZE];
int ring_a = 1,
    ring_b = 2;
static unsigned short
    ring_gc;

static int
__attribute__((noinline))
ring_get(int target,
         long long budget,
         int after)
{
    /* The cast drops budget's high bits before the addition. */
    int n = target + (int)budget + after;
    return n;
}

void ring_init(int initial) { ring_a = initial; }

int ring_run(void)
{
    struct point p = { 1, 2 };
    int total = ring_get(3, 4, 5);
    /* 3 + 4 + 5 = 12 fits even the char fallback. */
    history[0] = total;
    return total + p.x + ring_buf[0] + ring_grid[1][2] + ring_gc;
}
