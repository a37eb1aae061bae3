/* MCU runtime library: UART0 text and byte I/O, hexadecimal numbers,
 * strings, master-slave frames and raw UART output. */
#ifndef STR_H
#define STR_H

#include <stdint.h>

#define DATA_SIZE       256
#define PAC_HEAD        0x01
#define PAC_TAIL        0x17
#define SET_ID_COMMAND  'S'
#ifndef PC_PORT_ID
#define PC_PORT_ID      0x20
#define ALL_MCU_ID      0
#endif

#ifdef KT_HOST
#define puts kt_puts /* keep clear of the host C library in host tests */
#endif

#ifdef __cplusplus
extern "C" {
#endif

int getch(void);
int kbhit(void);
int read_uart(void);
void putc_uart(int c);
void outbyte(int c);
int puts(const char *s);

uint32_t getnum(void);
char *xtoa(uint32_t v);
char *str_append(char *dst, const char *src);
char *chr_append(char *dst, char c);

void CommSendHead(unsigned char dest);
void CommSendHeadFrom(unsigned char dest, unsigned char sender);
void CommSendTail(void);
void CommSend(unsigned char dest, const char *s);
void CommSendValue(const char *label, uint32_t value);
int CommRecvHead(char *sender);
int CommPollHead(char *sender);
int CommRecvTail(void);
int CommRecv(char *sender, char *buf);

void uart0_put8(uint32_t c);
void uart0_put16(uint32_t v);
void uart0_put32(uint32_t v);
void uart0_put64(uint64_t v);
void uart0_puts(const char *s);
void uart0_put_words(const uint32_t *p, int n);
int uart0_get8(void);
void uart1_put8(uint32_t c);
void uart1_put16(uint32_t v);
void uart1_put32(uint32_t v);
void uart1_put64(uint64_t v);
void uart1_puts(const char *s);
void uart1_put_words(const uint32_t *p, int n);
int uart1_get8(void);

int uart_phase_sync(void);

/* Library used by the debug monitor only: waits a little for the probe. */
int probe_setup(void);

#ifdef __cplusplus
}
#endif

#endif
