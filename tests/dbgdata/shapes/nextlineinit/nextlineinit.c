/* Declarations whose initialiser starts on the line after its declarator:
   after the "=", or with the "=" opening the next line. */
struct tally
{
    int sum;
};

static int measure(int channel, int samples)
{
    return channel * samples;
}

static int take(struct tally *t, int n)
{
    t->sum += n;
    return t->sum;
}

int main(void)
{
    struct tally t = {1};
    const int got =
        measure(3, 4);
    int total =
        got + 1;
    int res
        = take(&t, got);
    int fixed
        = 7;
    int mixed
        = res * 2 + fixed;
    return got + total + res + fixed + mixed;
}
