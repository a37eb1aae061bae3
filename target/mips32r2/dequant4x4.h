/* 4x4 dequantisation and inverse integer transform (H.264 style). */
#ifndef DEQUANT4X4_H
#define DEQUANT4X4_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Dequantises the 16 coefficients c with the factors d (both 4x4 in row
 * order), inverse-transforms columns then rows and writes the block with
 * 128 added, clipped to 0..255, into dst (16 bytes, row stride 4). */
void mips_h264_iqt(uint8_t *dst, const int16_t *c, const int16_t *d);

#ifdef __cplusplus
}
#endif

#endif
