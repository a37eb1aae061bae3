/* Module compiled into every user program: the routines that GCC calls on
 * its own (memory copies, 64-bit division and shifts), which a bare-metal
 * program has no C library for, and defaults for the hooks that the
 * start-up code and the interrupt module call. All are weak, so a program,
 * the interrupt module or a library may bring its own. */
#include <stddef.h>
#include <stdint.h>

#include "mcu.h"

#ifdef KT_HOST
#define KT_HELPER(name) kt_host_##name
#else
#define KT_HELPER(name) name
#endif

#define KT_WEAK __attribute__((weak))
/* Keep GCC from turning the loops below back into calls of themselves. */
#define KT_NOPATTERN __attribute__((optimize("no-tree-loop-distribute-patterns")))

KT_WEAK void user_interrupt(void)
{
}

KT_WEAK void user_init(void)
{
}

/* The start-up's interrupt service routine calls interrupt(); without an
 * interrupt module in the program it only hands the interrupt to the user. */
KT_WEAK void interrupt(void)
{
    KT_WR32(MCU_USER_IRQ_FLAG_ADDR, 1);
    user_interrupt();
}

KT_WEAK KT_NOPATTERN void *KT_HELPER(memcpy)(void *dst, const void *src, size_t n)
{
    unsigned char *d = (unsigned char *)dst;
    const unsigned char *s = (const unsigned char *)src;
    while (n--)
        *d++ = *s++;
    return dst;
}

KT_WEAK KT_NOPATTERN void *KT_HELPER(memmove)(void *dst, const void *src, size_t n)
{
    unsigned char *d = (unsigned char *)dst;
    const unsigned char *s = (const unsigned char *)src;
    if (d < s) {
        while (n--)
            *d++ = *s++;
    } else {
        while (n--)
            d[n] = s[n];
    }
    return dst;
}

KT_WEAK KT_NOPATTERN void *KT_HELPER(memset)(void *dst, int c, size_t n)
{
    unsigned char *d = (unsigned char *)dst;
    while (n--)
        *d++ = (unsigned char)c;
    return dst;
}

KT_WEAK int KT_HELPER(memcmp)(const void *a, const void *b, size_t n)
{
    const unsigned char *x = (const unsigned char *)a;
    const unsigned char *y = (const unsigned char *)b;
    for (; n; n--, x++, y++)
        if (*x != *y)
            return *x < *y ? -1 : 1;
    return 0;
}

/* Unsigned 64-bit division by shift and subtract; a zero divisor gives an
 * all-ones quotient and leaves the dividend as remainder. */
static uint64_t udivmod64(uint64_t n, uint64_t d, uint64_t *rem)
{
    uint64_t q = 0;
    int shift = 0;
    if (d == 0) {
        if (rem)
            *rem = n;
        return ~(uint64_t)0;
    }
    while (!(d & 0x8000000000000000ull) && (d << 1) <= n) {
        d <<= 1;
        shift++;
    }
    for (; shift >= 0; shift--, d >>= 1) {
        q <<= 1;
        if (n >= d) {
            n -= d;
            q |= 1;
        }
    }
    if (rem)
        *rem = n;
    return q;
}

KT_WEAK uint64_t KT_HELPER(__udivdi3)(uint64_t n, uint64_t d)
{
    return udivmod64(n, d, 0);
}

KT_WEAK uint64_t KT_HELPER(__umoddi3)(uint64_t n, uint64_t d)
{
    uint64_t r;
    udivmod64(n, d, &r);
    return r;
}

KT_WEAK int64_t KT_HELPER(__divdi3)(int64_t n, int64_t d)
{
    uint64_t q = udivmod64(n < 0 ? -(uint64_t)n : (uint64_t)n,
                           d < 0 ? -(uint64_t)d : (uint64_t)d, 0);
    return (int64_t)(((n < 0) != (d < 0)) ? -q : q);
}

KT_WEAK int64_t KT_HELPER(__moddi3)(int64_t n, int64_t d)
{
    uint64_t r;
    udivmod64(n < 0 ? -(uint64_t)n : (uint64_t)n, d < 0 ? -(uint64_t)d : (uint64_t)d, &r);
    return (int64_t)(n < 0 ? -r : r);
}

/* 64-bit shifts by a count of 0 to 63, on the two 32-bit halves. */
typedef union {
    uint64_t all;
    struct {
        uint32_t lo, hi; /* little-endian */
    } w;
} kt_dword;

KT_WEAK uint64_t KT_HELPER(__ashldi3)(uint64_t v, int count)
{
    kt_dword x, r;
    x.all = v;
    count &= 63;
    if (count == 0)
        return v;
    if (count >= 32) {
        r.w.lo = 0;
        r.w.hi = x.w.lo << (count - 32);
    } else {
        r.w.lo = x.w.lo << count;
        r.w.hi = (x.w.hi << count) | (x.w.lo >> (32 - count));
    }
    return r.all;
}

KT_WEAK uint64_t KT_HELPER(__lshrdi3)(uint64_t v, int count)
{
    kt_dword x, r;
    x.all = v;
    count &= 63;
    if (count == 0)
        return v;
    if (count >= 32) {
        r.w.hi = 0;
        r.w.lo = x.w.hi >> (count - 32);
    } else {
        r.w.hi = x.w.hi >> count;
        r.w.lo = (x.w.lo >> count) | (x.w.hi << (32 - count));
    }
    return r.all;
}

KT_WEAK int64_t KT_HELPER(__ashrdi3)(int64_t v, int count)
{
    kt_dword x, r;
    uint32_t sign;
    x.all = (uint64_t)v;
    sign = (x.w.hi & 0x80000000u) ? 0xFFFFFFFFu : 0;
    count &= 63;
    if (count == 0)
        return v;
    if (count >= 32) {
        r.w.hi = sign;
        r.w.lo = count == 32 ? x.w.hi : (x.w.hi >> (count - 32)) | (sign << (64 - count));
    } else {
        r.w.hi = (x.w.hi >> count) | (sign << (32 - count));
        r.w.lo = (x.w.lo >> count) | (x.w.hi << (32 - count));
    }
    return (int64_t)r.all;
}

KT_WEAK int KT_HELPER(__clzsi2)(uint32_t v)
{
    int n = 0;
    if (v == 0)
        return 32;
    while (!(v & 0x80000000u)) {
        v <<= 1;
        n++;
    }
    return n;
}
