/* A function head written twice, one of them compiled. */
#define WITH_SPEED 1

#if WITH_SPEED
static int step(int speed, int extra)
#else
static int step(int rate)
#endif
{
    int moved = speed * 2;
#if WITH_SPEED
    moved += extra;
#endif
    return moved;
}

#ifndef WITH_SPEED
static int stop(short when)
#else
static int stop(long at, char code)
#endif
{
    return (int)at + code;
}

int main(void)
{
    return step(5, 1) + stop(3, 'a');
}
