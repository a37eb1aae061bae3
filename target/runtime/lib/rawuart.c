/* Raw UART output and input on UART0 and UART1, without character
 * translation. */
#include "mcu.h"
#include "str.h"

/* Spins without a timeout until the busy bit clears; the put routines call it before their first
   store. */
static void wait_tx(uint32_t base)
{
    while (KT_RD32(base + UART_TX_STATUS) & UART_TX_BUSY)
        ;
}

static void put8(uint32_t base, uint32_t c)
{
    wait_tx(base);
    KT_WR8(base + UART_TX, c & 0xFFu);
}

static void put16(uint32_t base, uint32_t v)
{
    wait_tx(base);
    KT_WR16(base + UART_TX, v & 0xFFFFu);
}

static void put32(uint32_t base, uint32_t v)
{
    wait_tx(base);
    KT_WR32(base + UART_TX, v);
}

static void put64(uint32_t base, uint64_t v)
{
    /* The high half is stored first: 0x1122334455667788 is written as 0x11223344, then 0x55667788. */
    wait_tx(base);
    KT_WR32(base + UART_TX, (uint32_t)(v >> 32));
    KT_WR32(base + UART_TX, (uint32_t)v);
}

static void put_str(uint32_t base, const char *s)
{
    while (*s)
        put8(base, (unsigned char)*s++);
}

static void put_words(uint32_t base, const uint32_t *p, int n)
{
    int i;
    /* A zero or negative n sends nothing. */
    for (i = 0; i < n; i++)
        put32(base, p[i]);
}

static int get8(uint32_t base)
{
    /* Blocks until a byte is waiting, and only then reads the data register; the mask keeps the
       result in 0 to 255, so it is never negative. */
    while (!(KT_RD32(base + UART_RX_STATUS) & UART_RX_READY))
        ;
    return (int)(KT_RD32(base + UART_RX) & 0xFFu);
}

/* Pastes n into the function names and fixes the base address, so n = 0 defines uart0_put8 through
   uart0_get8 as thin wrappers. */
#define KT_RAW_UART(n, base) \
    void uart##n##_put8(uint32_t c) { put8(base, c); } \
    void uart##n##_put16(uint32_t v) { put16(base, v); } \
    void uart##n##_put32(uint32_t v) { put32(base, v); } \
    void uart##n##_put64(uint64_t v) { put64(base, v); } \
    void uart##n##_puts(const char *s) { put_str(base, s); } \
    void uart##n##_put_words(const uint32_t *p, int count) { put_words(base, p, count); } \
    int uart##n##_get8(void) { return get8(base); }

KT_RAW_UART(0, MCU_UART0_BASE)
KT_RAW_UART(1, MCU_UART1_BASE)
