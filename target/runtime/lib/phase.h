/* Search of the UART receive sample phase, shared by the interrupt module
 * builds and the runtime library. */
#ifndef KT_PHASE_H
#define KT_PHASE_H

#include <stdint.h>
#include "ktreg.h"

/* Phase codes in the order they are tried. */
static const unsigned char kt_phase_codes[8] = { 6, 5, 4, 2, 7, 1, 0, 3 };

/* Index (0..7) into kt_phase_codes for eight samples: the middle of the
 * longest run of 0x01 samples, the first of equal runs winning; a run still
 * open after the last sample counts like a closed one, so the chosen sample
 * was always received well. With no good sample at all the index is 4 when
 * fallback is set, else 0. */
static inline int kt_phase_index(const unsigned char *sample, int fallback)
{
    int start = -1, best_len = 0, best_start = 0, i;
    for (i = 0; i <= 8; i++) {
        const int good = i < 8 && sample[i] == 0x01;
        if (start < 0) {
            if (good)
                start = i;
        } else if (!good) {
            if (i - start > best_len) {
                best_len = i - start;
                best_start = start;
            }
            start = -1;
        }
    }
    if (best_len == 0)
        return fallback ? 4 : 0;
    return best_start + best_len / 2;
}

/* Tries every phase on the field at addr (shift: the field's lowest bit),
 * taking one byte from get() per phase, then sets the chosen phase. */
static inline void kt_phase_sync(uint32_t addr, int shift, int fallback, int (*get)(void))
{
    unsigned char sample[8];
    uint32_t base = KT_RD32(addr) & ~(7u << shift);
    int i;
    for (i = 0; i < 8; i++) {
        KT_WR32(addr, base | ((uint32_t)kt_phase_codes[i] << shift));
        sample[i] = (unsigned char)get();
    }
    KT_WR32(addr, base | ((uint32_t)kt_phase_codes[kt_phase_index(sample, fallback)] << shift));
}

#endif
