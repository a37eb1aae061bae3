/* 4x4 dequantisation and inverse integer transform, fully unrolled.
 *
 * The products of two 16-bit values fit 32 bits, but the two butterfly
 * passes grow them by up to 3.5 x 3.5: the sums are kept in 64 bits so that
 * no coefficient and factor in range can wrap around. */
#include "dequant4x4.h"

typedef int64_t sum_t;

#define BUTTERFLY(x0, x1, x2, x3, o0, o1, o2, o3) \
    do {                                          \
        const sum_t e0 = (x0) + (x2);             \
        const sum_t e1 = (x0) - (x2);             \
        const sum_t e2 = ((x1) >> 1) - (x3);      \
        const sum_t e3 = (x1) + ((x3) >> 1);      \
        o0 = e0 + e3;                             \
        o1 = e1 + e2;                             \
        o2 = e1 - e2;                             \
        o3 = e0 - e3;                             \
    } while (0)

/* 8224 = 32 (rounding) + 128 * 64 (the added 128). */
#define STORE(p, v)                                   \
    do {                                              \
        const sum_t s_ = ((v) + 8224) >> 6;           \
        *(p) = (uint8_t)(s_ < 0 ? 0 : (s_ > 255 ? 255 : s_)); \
    } while (0)

#define PRODUCT(i) ((sum_t)((int32_t)c[i] * (int32_t)d[i]))

#define COLUMN(k) \
    BUTTERFLY(PRODUCT(k), PRODUCT(k + 4), PRODUCT(k + 8), PRODUCT(k + 12), \
              f0##k, f1##k, f2##k, f3##k)

#define ROW(i)                                                   \
    do {                                                         \
        sum_t o0, o1, o2, o3;                                    \
        BUTTERFLY(f##i##0, f##i##1, f##i##2, f##i##3, o0, o1, o2, o3); \
        STORE(dst + 4 * i + 0, o0);                              \
        STORE(dst + 4 * i + 1, o1);                              \
        STORE(dst + 4 * i + 2, o2);                              \
        STORE(dst + 4 * i + 3, o3);                              \
    } while (0)

void mips_h264_iqt(uint8_t *dst, const int16_t *c, const int16_t *d)
{
    sum_t f00, f10, f20, f30;
    sum_t f01, f11, f21, f31;
    sum_t f02, f12, f22, f32;
    sum_t f03, f13, f23, f33;

    COLUMN(0);
    COLUMN(1);
    COLUMN(2);
    COLUMN(3);

    ROW(0);
    ROW(1);
    ROW(2);
    ROW(3);
}
