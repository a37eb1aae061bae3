/* Runs mips_qpelinterp over the records of standard input.
 * Record: dx, dy, stride, srcIndex, areaSize, srcAlign, dstOffset, fill
 * (int32 each), then areaSize source bytes. Reply: the 28-byte output area
 * (prefilled with fill) whose bytes 4 + dstOffset onward are the block. */
#include "mipsrt.h"
#include "qpelinterp.h"

#define AREA_MAX 1024
#define OUT_SIZE 28

static uint8_t area[AREA_MAX + 8];
static uint8_t out[OUT_SIZE];

int main(void)
{
    const uint8_t *in;
    uint32_t len = rt_input(&in);
    uint32_t pos = 0;
    while (pos < len) {
        int32_t dx, dy, stride, srcIndex, areaSize, srcAlign, dstOffset, fill;
        int32_t i;
        if (len - pos < 32)
            return 2;
        dx = rt_get32(in + pos);
        dy = rt_get32(in + pos + 4);
        stride = rt_get32(in + pos + 8);
        srcIndex = rt_get32(in + pos + 12);
        areaSize = rt_get32(in + pos + 16);
        srcAlign = rt_get32(in + pos + 20);
        dstOffset = rt_get32(in + pos + 24);
        fill = rt_get32(in + pos + 28);
        pos += 32;
        if (areaSize < 0 || areaSize > AREA_MAX || (uint32_t)areaSize > len - pos ||
            srcAlign < 0 || srcAlign > 7 || dstOffset < 0 || dstOffset > 4 ||
            srcIndex < 0 || srcIndex >= areaSize)
            return 2;
        for (i = 0; i < areaSize; i++)
            area[srcAlign + i] = in[pos + i];
        pos += (uint32_t)areaSize;
        for (i = 0; i < OUT_SIZE; i++)
            out[i] = (uint8_t)fill;
        mips_qpelinterp(out + 4 + dstOffset, area + srcAlign + srcIndex, stride, dx, dy);
        rt_output(out, OUT_SIZE);
    }
    rt_flush();
    return 0;
}
