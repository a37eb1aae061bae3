/* Set-up routines of the chip designer's blocks (see ktblocks.h). */
#include "ktblocks.h"
#include "mcu.h"

#define TIMER_CTRL_IRQ 0x80u
#define ADC_CONFIG_SELF 0x4u
#define SYS_CTRL_DEBUG 0x3u
#define UART_CTRL_DEBUG 0x2u

/* Changes only the given bits and writes the others back as read, so settings sharing the register
   survive. Any nonzero on sets the bits; with on 0, a register holding 0x81 and bits 0x80 becomes
   0x01. */
static void set_bits(uint32_t addr, uint32_t bits, uint32_t on)
{
    uint32_t v = KT_RD32(addr);
    KT_WR32(addr, on ? (v | bits) : (v & ~bits));
}

void uart_rx_irq(uint32_t base, uint32_t on)
{
    set_bits(base + UART_CTRL, UART_CTRL_RX_IRQ, on);
}

void adc_setup(uint32_t self_start)
{
    set_bits(ADC_REG(ADC_CONFIG), ADC_CONFIG_SELF, self_start);
}

void gpio_setup(uint32_t output, uint32_t mask, uint32_t value)
{
    /* Both registers are overwritten whole, and with output zero the mask is ignored. */
    KT_WR32(SYS_REG(SYS_GPIO_CTRL), output ? mask : 0u);
    KT_WR32(SYS_REG(SYS_GPIO_DATA), value);
}

void gpio_write(uint32_t value)
{
    KT_WR32(SYS_REG(SYS_GPIO_DATA), value);
}

uint32_t gpio_read(void)
{
    return KT_RD32(SYS_REG(SYS_GPIO_DATA));
}

/* A zero argument switches that source off; it does not leave it unchanged. */
void irq_setup(uint32_t uart0, uint32_t uart1, uint32_t timer0)
{
    uart_rx_irq(MCU_UART0_BASE, uart0);
    uart_rx_irq(MCU_UART1_BASE, uart1);
    set_bits(TIMER0_REG(TIMER_CTRL), TIMER_CTRL_IRQ, timer0);
}

void debug_setup(uint32_t on)
{
    set_bits(SYS_REG(SYS_CTRL), SYS_CTRL_DEBUG, on);
    set_bits(UART0_REG(UART_CTRL), UART_CTRL_DEBUG, on);
}
