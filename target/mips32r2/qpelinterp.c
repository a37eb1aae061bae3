/* 4x4 luma quarter-sample interpolation.
 *
 * One-dimensional positions run one six-tap filter whose taps already hold
 * the full sample of a quarter position (52 = 20 + 32) and round once.
 * Diagonal positions average two clipped half samples; positions involving
 * the centre half sample keep the first-pass sums as 16-bit intermediates. */
#include "qpelinterp.h"

static const int16_t coef[4][6] = {
    { 1, -5, 20, 20, -5, 1 },
    { 1, -5, 52, 20, -5, 1 },
    { 2, -10, 40, 40, -10, 2 },
    { 1, -5, 20, 52, -5, 1 },
};

/* Unaligned 32-bit access (lwl/lwr, swl/swr). */
typedef struct {
    uint32_t v;
} __attribute__((packed, may_alias)) uword;

typedef void (*qpel_fn)(uint8_t *dst, const uint8_t *src, int stride);

static inline int clip1(int x)
{
    return x < 0 ? 0 : (x > 255 ? 255 : x);
}

static inline int taps(const int16_t *k, int p0, int p1, int p2, int p3, int p4, int p5)
{
    int s = k[0] * p0;
    s += k[1] * p1;
    s += k[2] * p2;
    s += k[3] * p3;
    s += k[4] * p4;
    s += k[5] * p5;
    return s;
}

/* Six taps along a row (step 1) or a column (step = stride), centred
 * between p[0] and p[step]. */
static inline int taps8(const int16_t *k, const uint8_t *p, int step)
{
    return taps(k, p[-2 * step], p[-step], p[0], p[step], p[2 * step], p[3 * step]);
}

static inline int taps16(const int16_t *k, const int16_t *p, int step)
{
    return taps(k, p[0], p[step], p[2 * step], p[3 * step], p[4 * step], p[5 * step]);
}

static inline int half(int sum)
{
    return clip1((sum + 16) >> 5);
}

static void copyBlock(uint8_t *dst, const uint8_t *src, int stride)
{
    int y;
    for (y = 0; y < 4; y++)
        ((uword *)(dst + 4 * y))->v = ((const uword *)(src + y * stride))->v;
}

/* dx or dy zero: one filter of coefficient row r along step. */
static inline void oneDim(uint8_t *dst, const uint8_t *src, int stride, int step, int r)
{
    const int16_t *k = coef[r];
    const int rnd = 16 * (r & 1) + 32;
    int x, y;
    for (y = 0; y < 4; y++) {
        const uint8_t *p = src + y * stride;
        for (x = 0; x < 4; x++)
            dst[4 * y + x] = (uint8_t)clip1((taps8(k, p + x, step) + rnd) >> 6);
    }
}

/* dx and dy both odd: average of a vertical and a horizontal half sample. */
static inline void diagonal(uint8_t *dst, const uint8_t *src, int stride, int dx, int dy)
{
    const int16_t *k = coef[0];
    int x, y;
    for (y = 0; y < 4; y++) {
        for (x = 0; x < 4; x++) {
            int v = half(taps8(k, src + y * stride + x + (dx >> 1), stride));
            int h = half(taps8(k, src + (y + (dy >> 1)) * stride + x, 1));
            dst[4 * y + x] = (uint8_t)((v + h + 1) >> 1);
        }
    }
}

/* dx == 2 and dy even or odd: horizontal sums of rows -2..6 first, then the
 * vertical filter over them; dy odd averages with a horizontal half sample. */
static inline void centreH(uint8_t *dst, const uint8_t *src, int stride, int dy)
{
    const int16_t *k = coef[0];
    int16_t hs[9 * 4];
    int x, y;
    for (y = 0; y < 9; y++) {
        const uint8_t *p = src + (y - 2) * stride;
        for (x = 0; x < 4; x++)
            hs[4 * y + x] = (int16_t)taps8(k, p + x, 1);
    }
    for (y = 0; y < 4; y++) {
        for (x = 0; x < 4; x++) {
            int j = clip1((taps16(k, hs + 4 * y + x, 4) + 512) >> 10);
            if (dy & 1)
                j = (j + half(hs[4 * (y + 2 + (dy >> 1)) + x]) + 1) >> 1;
            dst[4 * y + x] = (uint8_t)j;
        }
    }
}

/* dy == 2, dx odd: vertical sums of columns -2..6 first, then the
 * horizontal filter over them, averaged with a vertical half sample. */
static inline void centreV(uint8_t *dst, const uint8_t *src, int stride, int dx)
{
    const int16_t *k = coef[0];
    int16_t vs[4 * 9];
    int x, y;
    for (y = 0; y < 4; y++) {
        const uint8_t *p = src + y * stride - 2;
        for (x = 0; x < 9; x++)
            vs[9 * y + x] = (int16_t)taps8(k, p + x, stride);
    }
    for (y = 0; y < 4; y++) {
        for (x = 0; x < 4; x++) {
            int j = clip1((taps16(k, vs + 9 * y + x, 1) + 512) >> 10);
            dst[4 * y + x] = (uint8_t)((j + half(vs[9 * y + x + 2 + (dx >> 1)]) + 1) >> 1);
        }
    }
}

#define QPEL_V(dy) \
    static void qpel0##dy(uint8_t *d, const uint8_t *s, int st) { oneDim(d, s, st, st, dy); }
#define QPEL_H(dx) \
    static void qpel##dx##0(uint8_t *d, const uint8_t *s, int st) { oneDim(d, s, st, 1, dx); }
#define QPEL_D(dx, dy) \
    static void qpel##dx##dy(uint8_t *d, const uint8_t *s, int st) { diagonal(d, s, st, dx, dy); }
#define QPEL_CH(dy) \
    static void qpel2##dy(uint8_t *d, const uint8_t *s, int st) { centreH(d, s, st, dy); }
#define QPEL_CV(dx) \
    static void qpel##dx##2(uint8_t *d, const uint8_t *s, int st) { centreV(d, s, st, dx); }

QPEL_V(1) QPEL_V(2) QPEL_V(3)
QPEL_H(1) QPEL_H(2) QPEL_H(3)
QPEL_D(1, 1) QPEL_D(1, 3) QPEL_D(3, 1) QPEL_D(3, 3)
QPEL_CH(1) QPEL_CH(2) QPEL_CH(3)
QPEL_CV(1) QPEL_CV(3)

/* Indexed by dx * 16 + dy; empty entries name no position. */
static const qpel_fn positions[52] = {
    [0x00] = copyBlock, [0x01] = qpel01, [0x02] = qpel02, [0x03] = qpel03,
    [0x10] = qpel10,    [0x11] = qpel11, [0x12] = qpel12, [0x13] = qpel13,
    [0x20] = qpel20,    [0x21] = qpel21, [0x22] = qpel22, [0x23] = qpel23,
    [0x30] = qpel30,    [0x31] = qpel31, [0x32] = qpel32, [0x33] = qpel33,
};

void mips_qpelinterp(uint8_t *dst, const uint8_t *src, int stride, int dx, int dy)
{
    unsigned int index;
    /* Out-of-range fractions would alias another position (0, 16 is 1, 0). */
    if ((unsigned int)dx > 3 || (unsigned int)dy > 3)
        return;
    index = (unsigned int)dx * 16 + (unsigned int)dy;
    if (index < sizeof positions / sizeof positions[0] && positions[index])
        positions[index](dst, src, stride);
}
