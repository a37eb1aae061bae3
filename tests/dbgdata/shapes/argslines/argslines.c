/* Locals handed by address to calls whose argument lists run onto later lines. */
static void set1(int *where, int value)
{
    *where = value;
}

static void put5(int a, int b, int c, int d, int *out)
{
    *out = a + b + c + d;
}

int main(void)
{
    int three;
    int two;
    set1(
        &three, 5);
    put5(1, 2,
         3, 4, &two);
    return three + two;
}
