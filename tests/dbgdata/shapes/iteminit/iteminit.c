/* Local arrays and structures whose initialisers the compiler stores item
   by item, each item at a position of its own. */
struct span { int from; int to; unsigned char tag; };

static volatile int last;

static void record(int code) {
    int ticks[3] = {code, code + 1, code + 2};
    last = ticks[1];
}

static int measure(int from, int width)
{
    struct span s = {from, from + width, (unsigned char)width};
    short steps[4] = {(short)from, 0, (short)width, (short)(from - width)};
    return s.to - s.from + steps[3];
}

int main(void)
{
    record(4);
    return measure(2, 5) + last;
}
