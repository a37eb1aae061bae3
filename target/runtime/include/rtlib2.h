/* Later MCU runtime library: clocks, set-up, UART by base address, baud
 * rate, UART0 text that holds off the receive interrupt, ADC. */
#ifndef RTLIB2_H
#define RTLIB2_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t xtal_mhz;

uint32_t sys_clock_get(void);
/* 0 when set; -1 (nothing changed) for a clock the crystal cannot give:
 * (crystal, or half of it) x 2 x (1 to 16). */
int sys_clock_set(uint32_t f);
uint32_t bus_clock_get(void);
/* 0 when set; -1 (nothing changed) for a divider other than 2, 4, 8, 16. */
int bus_div_set(uint32_t d);
void sys_setup(uint32_t xtal, uint32_t f, uint32_t d);

void uart_putc(uint32_t base, uint32_t c);
void uart_put16(uint32_t base, uint32_t v);
void uart_put32(uint32_t base, uint32_t v);
void uart_puts(uint32_t base, const char *s);
void uart_put_words(uint32_t base, const uint32_t *p, int n);
int uart_getc(uint32_t base);
void uart_set_baud(uint32_t base, uint32_t baud);

void putc0(int c);
void puts0(const char *s);
uint32_t readhex(void);
char *tohex(uint32_t v);

uint32_t adc_read(void);
void delay(uint32_t n);
void ram_clear(void);

#ifdef __cplusplus
}
#endif

#endif
