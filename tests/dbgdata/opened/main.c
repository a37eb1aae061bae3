/*
 * Runs 0 to 7 through filter_step and sums the results in level, which reaches 83 and so stays
 * under the cap of 100.
 */
#include "cfg.h"

struct AES_ctx ctx;
sample_t history[8];
int level;

int main(void)
{
    int k;
    for (k = 0; k < 8; k++) {
        history[k] = (sample_t)filter_step(k);
        level = clamp(level + history[k], 0, 100);
    }
    ctx.RoundKey[0] = (uint8_t)level;
    return 0;
}
