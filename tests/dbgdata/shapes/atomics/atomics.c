/* Two atomic macros in one function: each with hidden locals of its own. */
#include <stdatomic.h>

static _Atomic unsigned int head;
static _Atomic unsigned int tail;

static void reset(void)
{
    atomic_store_explicit(&head, 0, memory_order_relaxed);
    atomic_store_explicit(&tail, 0, memory_order_relaxed);
}

int main(void)
{
    reset();
    return (int)atomic_load(&head);
}
