/* A global set from a local that the same statement changes first. */
volatile unsigned total;
volatile int drop;
volatile unsigned mixed;

void f2(void)
{
    unsigned k = 40;
    total = ++k;
}

void f3(void)
{
    int d = 9;
    drop = --d;
}

void f4(void)
{
    unsigned w = 3;
    mixed = 2 + ++w;
}

int main(void)
{
    f2();
    f3();
    f4();
    return (int)total + drop + (int)mixed;
}
