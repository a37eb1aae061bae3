/* A lock-free byte queue shared with an interrupt handler. */
#ifndef QUEUE_H
#define QUEUE_H

#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>

typedef atomic_ulong count_t;

/* head and tail are running counts, not slot indexes; their difference is the fill, which lets all
   eight slots be used. */
struct queue {
    int kind;
    bool ready;
    count_t head;
    count_t tail;
    uint8_t slots[8];
};

typedef struct {
    bool armed;
    _Bool fired;
    uint16_t period;
} timer_cfg_t;

/* Both views share four bytes: head overlays raw[0] and raw[1], tail overlays raw[2] and raw[3]. */
union sample {
    uint8_t raw[4];
    struct {
        uint8_t head[2];
        uint8_t tail[2];
    };
};

extern struct queue rx;
extern union sample last;

bool queue_put(struct queue *q, uint8_t byte);
unsigned long queue_drain(struct queue *q);

#endif
