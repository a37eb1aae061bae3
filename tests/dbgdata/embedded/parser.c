/*
 * Turns a kind and six text bytes into one number through a variadic sum, a function pointer and a
 * switch.
 */
#include <stdarg.h>
#include <stdint.h>
#include "queue.h"

void *memcpy(void *dest, const void *src, unsigned int n);

struct ops {
    int (*fn)(int);
    int scale;
};

static int twice(int v)
{
    return v * 2;
}

static struct ops table_ops = { twice, 3 };

static int collect(int a, int b, int c, int d, int *out, ...)
{
    va_list args;
    int sum = a + b + c + d;

    va_start(args, out);
    /* The caller must pass one int after out, since exactly one is read. */
    sum += va_arg(args, int);
    va_end(args);
    *out = sum;
    return sum;
}

int parse_field(int kind, const uint8_t *text)
{
    uint8_t copy[6];
    int result;
    int r;
    struct ops *p = &table_ops;
    int first = kind * 3,
        second = kind + 4;
    unsigned char
        third = 5;
    union sample probe;

    /* Six bytes are read regardless of content, so text must hold that many. */
    memcpy(copy, text, sizeof copy);
    collect(first, second, third, copy[0], &result, 7);
    r = p->fn(3);
    switch (kind) {
    case 1: {
        char value = (char)copy[1];
        result += value;
        break;
    }
    case 2: {
        /* The byte counts 256-fold here: 'P' (80) adds 20480. */
        int value = copy[2] << 8;
        result += value;
        break;
    }
    default:
        break;
    }
    probe.raw[0] = copy[3];
    probe.tail[1] = copy[4];
    last.head[0] = probe.raw[0];
    return result + r + probe.tail[1];
}
