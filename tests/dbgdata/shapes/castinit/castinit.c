/* Declarations initialised by a cast of a call and by a parenthesised call. */
static int pool[8];

static void *take(int n)
{
    return &pool[n];
}

static int next(int step)
{
    return step + 1;
}

int main(void)
{
    short *w = (short *) take(2);
    int p = (next(2));
    int same = (int) next(p);
    int both = (int)(next(same));
    w[0] = (short) p;
    return p + same + both;
}
