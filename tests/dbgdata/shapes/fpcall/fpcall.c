/* Locals first assigned by a call through a function pointer. */
typedef unsigned char state_t;
/* Declared ahead of the structure because the function types below take a machine_t pointer and
   the structure in turn holds those types. */
typedef struct machine machine_t;
typedef state_t (*state_fn)(machine_t *me);
typedef short (*short_fn)(machine_t *me);
struct machine { state_fn fp; short_fn sp; int count; };

static state_t ready(machine_t *me) { me->count++; return 1; }
static short level(machine_t *me) { return (short)me->count; }

/* The call order matters, since ready raises count and level reads it. From count 0 the three
   calls each return 1, giving 3, and count ends at 2. */
static int dispatch(machine_t *me)
{
    state_t r;
    short s;
    int n;
    state_fn fp = me->fp;
    r = (*fp)(me);
    s = (*me->sp)(me);
    n = (me->fp)(me);
    return r + s + n;
}

int main(void)
{
    machine_t m = {ready, level, 0};
    return dispatch(&m);
}
