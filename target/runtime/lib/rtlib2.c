/* Later runtime library: clocks, set-up, UART by base address, baud rate,
 * UART0 text with the receive interrupt held off, ADC. */
#include "mcu.h"
#include "rtlib2.h"
#include "hexio.h"

#define CLOCK_HALF      (1u << 12)
#define CLOCK_FIELD     (0xFu << 8)
#define BUSDIV_SHIFT    12
#define BUSDIV_FIELD    (3u << BUSDIV_SHIFT)

/* In whole MHz. The clock routines take it on trust and read no crystal setting from the chip, so
   a wrong value skews the clock and baud figures alike. */
uint32_t xtal_mhz = 8;
/* Eight hex digits and the terminator. tohex shares this one buffer between calls, so the next
   call overwrites the earlier text. */
static char tohex_buf[9];

/* Undoes the encoding of sys_clock_set. With an 8 MHz crystal, bit 12 clear and a field of 0, code
   is 0 ^ 5 = 5, giving 8 x 2 x 6 = 96 MHz. */
uint32_t sys_clock_get(void)
{
    uint32_t reg = KT_RD32(SYS_REG(SYS_CLOCK));
    uint32_t code = ((reg >> 8) & 0xFu) ^ 5u;
    uint32_t xtal = (reg & CLOCK_HALF) ? xtal_mhz / 2 : xtal_mhz;
    return xtal * 2u * (code + 1u);
}

/* Searches for an exact match and returns -1 with the register untouched if there is none. For 48
   MHz from 8 MHz, code 2 fits (16 x 3) and the field becomes 2 ^ 5 = 7. */
int sys_clock_set(uint32_t f)
{
    /* the clock is (crystal, halved with bit 12) x 2 x (code + 1), code 0
     * to 15 in the field as code XOR 5; without halving where both fit */
    uint32_t half, code, reg;
    for (half = 0; half <= 1; half++) {
        uint32_t xtal = half ? xtal_mhz / 2 : xtal_mhz;
        for (code = 0; code <= 15; code++) {
            if (xtal * 2u * (code + 1u) == f) {
                reg = KT_RD32(SYS_REG(SYS_CLOCK)) & ~(CLOCK_HALF | CLOCK_FIELD);
                KT_WR32(SYS_REG(SYS_CLOCK), reg | (half ? CLOCK_HALF : 0) | ((code ^ 5u) << 8));
                return 0;
            }
        }
    }
    return -1;
}

uint32_t bus_clock_get(void)
{
    static const unsigned char shift[4] = { 4, 3, 2, 1 };
    uint32_t field = (KT_RD32(SYS_REG(SYS_BUSDIV)) >> BUSDIV_SHIFT) & 3u;
    return sys_clock_get() >> shift[field];
}

/* Inverse of the shift table in bus_clock_get: divisor 4 gives field 2, whose shift of 2 divides
   by 4. */
int bus_div_set(uint32_t d)
{
    uint32_t field;
    switch (d) {
    case 2: field = 3; break;
    case 4: field = 2; break;
    case 8: field = 1; break;
    case 16: field = 0; break;
    default: return -1;
    }
    KT_WR32(SYS_REG(SYS_BUSDIV),
            (KT_RD32(SYS_REG(SYS_BUSDIV)) & ~BUSDIV_FIELD) | (field << BUSDIV_SHIFT));
    return 0;
}

void sys_setup(uint32_t xtal, uint32_t f, uint32_t d)
{
    KT_WR32(MCU_SETUP_BASE + 2, 0xFF);
    KT_WR32(MCU_SETUP_BASE + 3, 0xFF);
    KT_WR32(MCU_SETUP_BASE, 0);
    KT_WR32(SYS_REG(SYS_GPIO_CTRL), 0);
    KT_WR32(SYS_REG(SYS_CTRL), 0);
    KT_WR32(MCU_IRQ_NEST_ADDR, 0);
    KT_WR32(MCU_USER_IRQ_FLAG_ADDR, 0);
    /* Must precede sys_clock_set, which searches multiples of this value. */
    xtal_mhz = xtal;
    sys_clock_set(f);
    bus_div_set(d);
}

static void wait_idle(uint32_t base)
{
    while (KT_RD32(base + UART_TX_STATUS) != 0)
        ;
}

void uart_putc(uint32_t base, uint32_t c)
{
    wait_idle(base);
    KT_WR32(base + UART_TX, c & 0xFFu);
}

/* Sends the low byte first: for 0x1234 the first write has 0x34 in its low bits, the second 0x12. */
static void put_bytes(uint32_t base, uint32_t v, int count)
{
    int i;
    for (i = 0; i < count; i++) {
        wait_idle(base);
        KT_WR32(base + UART_TX, v >> (8 * i));
    }
}

void uart_put16(uint32_t base, uint32_t v)
{
    put_bytes(base, v, 2);
}

void uart_put32(uint32_t base, uint32_t v)
{
    put_bytes(base, v, 4);
}

void uart_puts(uint32_t base, const char *s)
{
    while (*s)
        uart_putc(base, (unsigned char)*s++);
}

void uart_put_words(uint32_t base, const uint32_t *p, int n)
{
    int i;
    for (i = 0; i < n; i++)
        uart_put32(base, p[i]);
}

int uart_getc(uint32_t base)
{
    while (!(KT_RD32(base + UART_RX_STATUS) & UART_RX_READY))
        ;
    return (int)(KT_RD32(base + UART_RX) & 0xFFu);
}

void uart_set_baud(uint32_t base, uint32_t baud)
{
    if (baud == 0)
        return; /* no rate: leave the divisor as it is */
    /* Uses the clock registers as they are now, so call it again after a clock or divisor change.
       The division truncates before doubling: 48 MHz at 115200 gives 416, then 832. */
    KT_WR32(base + UART_BAUD, 2u * ((bus_clock_get() * 1000000u) / baud));
}

void putc0(int c)
{
    uint32_t ctrl = KT_RD32(UART0_REG(UART_CTRL));
    KT_WR32(UART0_REG(UART_CTRL), ctrl & ~UART_CTRL_RX_IRQ);
    uart_putc(MCU_UART0_BASE, (uint32_t)c);
    /* Restores the saved value instead of setting the bit, so an interrupt the caller had off
       stays off. */
    KT_WR32(UART0_REG(UART_CTRL), ctrl);
}

void puts0(const char *s)
{
    /* Holds the interrupt off across the whole string: each putc0 saves and restores a control
       value whose bit is already clear. */
    uint32_t ctrl = KT_RD32(UART0_REG(UART_CTRL));
    KT_WR32(UART0_REG(UART_CTRL), ctrl & ~UART_CTRL_RX_IRQ);
    while (*s) {
        if (*s == '\n')
            putc0('\r');
        putc0((unsigned char)*s++);
    }
    KT_WR32(UART0_REG(UART_CTRL), ctrl);
}

/* Binds the base address, as kt_read_hex takes a reader without arguments. */
static int uart0_getc(void)
{
    return uart_getc(MCU_UART0_BASE);
}

uint32_t readhex(void)
{
    return kt_read_hex(uart0_getc);
}

char *tohex(uint32_t v)
{
    return kt_format_hex(v, tohex_buf);
}

uint32_t adc_read(void)
{
    if (KT_RD32(ADC_REG(ADC_CONFIG)) & ADC_CONFIG_SELF_START)
        KT_WR32(ADC_REG(ADC_START), 1);
    /* Without self-start nothing is triggered here, so this waits for a conversion started
       elsewhere. */
    while (!(KT_RD32(ADC_REG(ADC_RESULT)) & ADC_RESULT_DONE))
        ;
    return KT_RD32(ADC_REG(ADC_RESULT)) & 0xFFFu;
}

void delay(uint32_t n)
{
    /* volatile keeps the empty loop from being optimised away. */
    volatile uint32_t i;
    while (n--)
        for (i = 0; i < 200; i++)
            ;
}

#ifdef KT_HOST
void ram_clear(void)
{
    uint32_t a;
    for (a = MCU_RAM_BASE; a < MCU_RAM_BASE + MCU_RAM_SIZE; a += 4)
        KT_WR32(a, 0);
}
#else
/* In assembly: the library is built without optimisation, and a C loop keeps
 * its counter on the stack, in the RAM it clears. Clears 0x01000000 to
 * 0x01001FFC (MCU_RAM_BASE, MCU_RAM_SIZE) and returns through ra. */
__asm__("    .text\n"
        "    .globl  ram_clear\n"
        "    .type   ram_clear, @function\n"
        "    .ent    ram_clear\n"
        "ram_clear:\n"
        "    .set    noreorder\n"
        "    lui     $8, 0x0100\n"
        "    lui     $9, 0x0100\n"
        "    ori     $9, $9, 0x2000\n"
        "1:  sw      $0, 0($8)\n"
        "    addiu   $8, $8, 4\n"
        "    bne     $8, $9, 1b\n"
        "    nop\n"
        "    jr      $31\n"
        "    nop\n"
        "    .set    reorder\n"
        "    .end    ram_clear\n"
        "    .size   ram_clear, . - ram_clear\n");
#endif
