/* Hexadecimal text in and out, shared by both library revisions. */
#ifndef KT_HEXIO_H
#define KT_HEXIO_H

#include <stdint.h>

/* Reads a hexadecimal number byte by byte from get(). A carriage return,
 * line feed or blank ends it (and is consumed); backspace takes the last
 * digit back; sixteen digits end it without waiting for an ending byte. */
static inline uint32_t kt_read_hex(int (*get)(void))
{
    uint32_t value = 0;
    int count = 0;
    for (;;) {
        int c = get() & 0xFF;
        uint32_t digit;
        if (c == '\r' || c == '\n' || c == ' ')
            return value;
        if (c == 0x08) {
            if (count > 0)
                count--;
            value >>= 4;
            continue;
        }
        if (c >= '0' && c <= '9')
            digit = (uint32_t)(c - '0');
        else if (c >= 'A' && c <= 'Z')
            digit = (uint32_t)(c - 'A' + 10);
        else if (c >= 'a' && c <= 'z')
            digit = (uint32_t)(c - 'a' + 10);
        else
            digit = (uint32_t)c;
        value = value * 16u + digit;
        if (++count == 16)
            return value;
    }
}

/* Upper-case hexadecimal text of v without leading zeros, in buf (9 bytes). */
static inline char *kt_format_hex(uint32_t v, char *buf)
{
    int pos = 8;
    int i = 0;
    buf[8] = 0;
    do {
        uint32_t nibble = v & 0xFu;
        buf[--pos] = (char)(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
        v >>= 4;
    } while (v != 0 && pos > 0);
    while (pos <= 8)
        buf[i++] = buf[pos++];
    return buf;
}

#endif
