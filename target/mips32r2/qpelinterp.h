/* 4x4 luma quarter-sample interpolation (H.264 style six-tap filter). */
#ifndef QPELINTERP_H
#define QPELINTERP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Predicts the 4x4 block at quarter-sample fraction (dx, dy), 0 to 3 each,
 * from the integer sample src with row stride stride (bytes, may be
 * negative) into dst (16 bytes, row stride 4). Reads rows -2..6 and columns
 * -2..6 around src as the position needs. A fraction outside 0..3 writes
 * nothing. Neither pointer needs any alignment. */
void mips_qpelinterp(uint8_t *dst, const uint8_t *src, int stride, int dx, int dy);

#ifdef __cplusplus
}
#endif

#endif
