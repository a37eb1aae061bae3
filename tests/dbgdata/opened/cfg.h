/*
 * Fixes the sample width and key storage at compile time and shares one clamp between sources.
 * Sources linked together need the same WIDE and AES256 settings, or their type layouts disagree.
 */
#ifndef CFG_H
#define CFG_H

#include <stdint.h>

#ifdef WIDE
#define SAMPLE_BITS 32
typedef uint32_t sample_t;
#else
#define SAMPLE_BITS 16
typedef uint16_t sample_t;
#endif

#if defined(AES256)
#define KEY_WORDS 60
struct AES_ctx {
    uint8_t RoundKey[240];
};
#else
/* Four bytes per word: 44 words match the 176 bytes of RoundKey, as 60 match 240 above. */
#define KEY_WORDS 44
struct AES_ctx {
    uint8_t RoundKey[176];
    uint8_t Iv[16];
};
#endif

/* Expects lo <= hi; both bounds are themselves allowed results. */
static inline int clamp(int v, int lo, int hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

int filter_step(int x);

#endif
