/* UART0 byte and text I/O, hexadecimal numbers and strings.
 * Built with KT_DOUBLED for the library that the debug monitor links: its
 * putc_uart sends each control byte of the PC link twice, as the PC's
 * receiver recognises them. */
#include "mcu.h"
#include "str.h"
#include "hexio.h"

static char xtoa_buf[9];

int kbhit(void)
{
    return (int)(KT_RD32(UART0_REG(UART_RX_STATUS)) & UART_RX_READY);
}

int read_uart(void)
{
    return (int)(KT_RD32(UART0_REG(UART_RX)) & 0xFFu);
}

int getch(void)
{
    while (!kbhit())
        ;
    return read_uart();
}

void outbyte(int c)
{
    while (KT_RD32(UART0_REG(UART_TX_STATUS)) & UART_TX_BUSY)
        ;
    KT_WR8(UART0_REG(UART_TX), (uint32_t)c & 0xFFu);
}

#ifdef KT_DOUBLED
/* Control bytes the PC only takes as doubled pairs. */
static int is_link_token(int c)
{
    switch (c) {
    case 0x02: case 0x03: case 0x05: case 0x06: case 0x08: case 0x0B: case 0x10:
        return 1;
    default:
        return 0;
    }
}
#endif

void putc_uart(int c)
{
    c &= 0xFF;
    outbyte(c);
#ifdef KT_DOUBLED
    if (is_link_token(c))
        outbyte(c);
#endif
}

int puts(const char *s)
{
    while (*s) {
        if (*s == '\n')
            outbyte('\r');
        outbyte((unsigned char)*s++);
    }
    return 0;
}

uint32_t getnum(void)
{
    return kt_read_hex(getch);
}

char *xtoa(uint32_t v)
{
    return kt_format_hex(v, xtoa_buf);
}

static int length(const char *s)
{
    int n = 0;
    while (s[n])
        n++;
    return n;
}

char *str_append(char *dst, const char *src)
{
    int n = length(dst);
    while (n < 255 && *src)
        dst[n++] = *src++;
    dst[n] = 0;
    return dst;
}

char *chr_append(char *dst, char c)
{
    int n = length(dst);
    if (n <= 253) {
        dst[n] = c;
        dst[n + 1] = 0;
    }
    return dst;
}
