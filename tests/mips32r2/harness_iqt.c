/* Runs mips_h264_iqt over the records of standard input.
 * Record: 16 coefficients and 16 factors (int16 each), dstOffset and fill
 * (int32 each). Reply: the 28-byte output area (prefilled with fill) whose
 * bytes 4 + dstOffset onward are the block. */
#include "mipsrt.h"
#include "dequant4x4.h"

#define RECORD_SIZE (64 + 8)
#define OUT_SIZE 28

static int16_t coef[16];
static int16_t factor[16];
static uint8_t out[OUT_SIZE];

int main(void)
{
    const uint8_t *in;
    uint32_t len = rt_input(&in);
    uint32_t pos;
    if (len % RECORD_SIZE)
        return 2;
    for (pos = 0; pos < len; pos += RECORD_SIZE) {
        int32_t dstOffset = rt_get32(in + pos + 64);
        int32_t fill = rt_get32(in + pos + 68);
        int i;
        if (dstOffset < 0 || dstOffset > 4)
            return 2;
        for (i = 0; i < 16; i++) {
            coef[i] = rt_get16(in + pos + 2 * i);
            factor[i] = rt_get16(in + pos + 32 + 2 * i);
        }
        for (i = 0; i < OUT_SIZE; i++)
            out[i] = (uint8_t)fill;
        mips_h264_iqt(out + 4 + dstOffset, coef, factor);
        rt_output(out, OUT_SIZE);
    }
    rt_flush();
    return 0;
}
