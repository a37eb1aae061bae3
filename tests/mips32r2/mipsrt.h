/* Minimal bare-metal run-time for test programs run under qemu-user:
 * _start, o32 Linux system calls and whole-stream input/output. */
#ifndef MIPSRT_H
#define MIPSRT_H

#include <stdint.h>

/* Reads standard input to its end; returns its length and sets *data, or
 * ends the program with status 3 when it does not fit. */
uint32_t rt_input(const uint8_t **data);
/* Buffered standard output, written at rt_flush(). */
void rt_output(const void *data, uint32_t n);
void rt_flush(void);
void rt_exit(int status) __attribute__((noreturn));

/* The stream carries little-endian numbers whatever the target's order. */
static inline int32_t rt_get32(const uint8_t *p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

static inline int16_t rt_get16(const uint8_t *p)
{
    return (int16_t)(uint16_t)((uint32_t)p[0] | (uint32_t)p[1] << 8);
}

#endif
