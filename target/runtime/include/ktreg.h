/* Register and memory access for the MCU runtime.
 *
 * Every peripheral register is one 32-bit value at its own byte address,
 * odd addresses included. A plain volatile pointer lets GCC split an access
 * at an odd constant address into lwl/lwr or swl/swr, which the peripheral
 * bus does not understand, so every access goes through one lw/sw (or the
 * byte and halfword stores of the UART transmit registers) in inline
 * assembly. Built with KT_HOST the same macros call a register model, so
 * the routines can be tested on the PC.
 */
#ifndef KTREG_H
#define KTREG_H

#include <stdint.h>

#ifdef KT_HOST

#ifdef __cplusplus
extern "C" {
#endif
uint32_t kt_host_rd32(uint32_t addr);
void kt_host_wr32(uint32_t addr, uint32_t value);
void kt_host_wr16(uint32_t addr, uint32_t value);
void kt_host_wr8(uint32_t addr, uint32_t value);
uint32_t kt_host_call(uint32_t addr, uint32_t a0, uint32_t a1);
#ifdef __cplusplus
}
#endif

#define KT_RD32(a) kt_host_rd32((uint32_t)(a))
#define KT_WR32(a, v) kt_host_wr32((uint32_t)(a), (uint32_t)(v))
#define KT_WR16(a, v) kt_host_wr16((uint32_t)(a), (uint32_t)(v))
#define KT_WR8(a, v) kt_host_wr8((uint32_t)(a), (uint32_t)(v))
#define KT_CALL2(a, x, y) ((void)kt_host_call((uint32_t)(a), (uint32_t)(x), (uint32_t)(y)))
#define KT_CALL1(a, x) KT_CALL2(a, x, 0)
#define KT_CALL0(a) KT_CALL2(a, 0, 0)

#else

static inline uint32_t kt_rd32(uint32_t addr)
{
    uint32_t v;
    __asm__ volatile("lw %0, 0(%1)" : "=r"(v) : "r"(addr) : "memory");
    return v;
}

static inline void kt_wr32(uint32_t addr, uint32_t value)
{
    __asm__ volatile("sw %0, 0(%1)" : : "r"(value), "r"(addr) : "memory");
}

static inline void kt_wr16(uint32_t addr, uint32_t value)
{
    __asm__ volatile("sh %0, 0(%1)" : : "r"(value), "r"(addr) : "memory");
}

static inline void kt_wr8(uint32_t addr, uint32_t value)
{
    __asm__ volatile("sb %0, 0(%1)" : : "r"(value), "r"(addr) : "memory");
}

#define KT_RD32(a) kt_rd32((uint32_t)(a))
#define KT_WR32(a, v) kt_wr32((uint32_t)(a), (uint32_t)(v))
#define KT_WR16(a, v) kt_wr16((uint32_t)(a), (uint32_t)(v))
#define KT_WR8(a, v) kt_wr8((uint32_t)(a), (uint32_t)(v))
/* Calls of code at an absolute address (boot-ROM routines, the monitor's j). */
#define KT_CALL2(a, x, y) (((void (*)(uint32_t, uint32_t))(uintptr_t)(a))((uint32_t)(x), (uint32_t)(y)))
#define KT_CALL1(a, x) (((void (*)(uint32_t))(uintptr_t)(a))((uint32_t)(x)))
#define KT_CALL0(a) (((void (*)(void))(uintptr_t)(a))())

#endif

/* Read-modify-write helpers. */
#define KT_SET32(a, bits) KT_WR32(a, KT_RD32(a) | (uint32_t)(bits))
#define KT_CLR32(a, bits) KT_WR32(a, KT_RD32(a) & ~(uint32_t)(bits))

#endif
