/* Set-up routines of the chip designer's blocks that the other libraries
 * do not have: UART receive interrupt, ADC start, GPIO port, interrupt
 * sources and debugging. */
#ifndef KTBLOCKS_H
#define KTBLOCKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void uart_rx_irq(uint32_t base, uint32_t on);
void adc_setup(uint32_t self_start);
void gpio_setup(uint32_t output, uint32_t mask, uint32_t value);
void gpio_write(uint32_t value);
uint32_t gpio_read(void);
void irq_setup(uint32_t uart0, uint32_t uart1, uint32_t timer0);
void debug_setup(uint32_t on);

#ifdef __cplusplus
}
#endif

#endif
