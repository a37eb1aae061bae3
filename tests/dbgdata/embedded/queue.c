/*
 * Keeps an eight-byte ring whose head and tail count up without wrapping to the slot range; only
 * the slot access reduces them. queue_put advances tail and queue_drain advances head.
 */
#include "queue.h"

#define REG32(a) (*(volatile uint32_t *)(a))
#define PWM REG32(0x1f800104u)

struct queue rx;
union sample last;
static count_t drops;
static timer_cfg_t timer = { true, 0, 100 };

bool queue_put(struct queue *q, uint8_t byte)
{
    static unsigned calls;
    unsigned long tail = atomic_load(&q->tail);

    calls++;
    /* Unsigned subtraction gives the fill even after the counters overflow. With tail 10 and head
       2 it is 8, so the byte is refused and counted in drops. */
    if (tail - q->head >= sizeof q->slots) {
        atomic_store(&drops, drops + 1);
        return false;
    }
    q->slots[tail % sizeof q->slots] = byte;
    /* Stored after the slot is written, so a reader that sees the new tail also finds the byte. */
    q->tail = tail + 1;
    {
        /* Hides the static counter of the same name, so the register receives the old tail. */
        int calls = (int)tail;
        PWM = calls;
    }
    return timer.armed;
}

unsigned long queue_drain(struct queue *q)
{
    unsigned long head;
    unsigned long total = 0;
    int turn;

    for (turn = 0; turn < 4; turn++) {
        head = atomic_load(&q->head);
        total += head;
        q->head = head + 1;
    }
    /* The last head counts twice: starting from 0, the turns add 0, 1, 2 and 3, and the result is
       9. */
    return total + head;
}
