/* Lengths and values written as casts, sizeof, enum members and shifts. */
typedef signed char int8_t;
typedef unsigned char signal_t;
typedef void (*handler_t)(void);
#define MAX_DEPTH ((int8_t)6)
/* Gives 8 where int has four bytes. */
#define LANES ((unsigned)(sizeof(int) << 1))

/* NEXT follows START as 9, and LAST is (8 + 2) << 1, or 20. */
enum { Q_EMPTY = ((signal_t)0), START = ((signal_t)8), NEXT, LAST = (START + 2) << 1 };

struct hold { handler_t path[MAX_DEPTH]; signal_t sigs[LAST]; };

handler_t table[MAX_DEPTH];
short lanes[LANES];
struct hold holder;

static void idle(void) {}

/* Returns 15: NEXT is 9, and depth is left at 6 when the loop ends. int8_t can hold MAX_DEPTH
   itself, which the loop needs in order to stop. */
static int walk(struct hold *h)
{
    handler_t path[MAX_DEPTH];
    char sig[START];
    int8_t depth;
    for (depth = 0; depth < MAX_DEPTH; depth++)
        path[depth] = idle;
    sig[0] = NEXT;
    h->path[0] = path[1];
    return sig[0] + depth;
}

int main(void)
{
    table[0] = idle;
    lanes[1] = 2;
    return walk(&holder);
}
