/* Arrays of rows whose rows only calls are handed: of words, bytes and
   ints. */
typedef unsigned int word_t;

/* Copies exactly eight words, so both pointers need room for eight. */
static void set(word_t *to, const word_t *from)
{
    int i;
    for (i = 0; i < 8; i++)
        to[i] = from[i];
}

static void setb(unsigned char *to, int n)
{
    /* The test uses n before the decrement and the body uses it after, so 4 fills indexes 3 down
       to 0, and 0 or less writes nothing. */
    while (n-- > 0)
        to[n] = (unsigned char)n;
}

static void seti(int *to, int v)
{
    to[0] = v;
    to[1] = v + 1;
}

/* Only row 1 of each array is filled and read. With point holding 0 to 15, z[0] is 0 and Ry[1][1]
   is 9. */
static word_t rows(const word_t *point)
{
    word_t Rx[2][8];
    word_t Ry[2][8];
    word_t z[8];
    set(Rx[1], point);
    set(Ry[1], point + 8);
    set(z, Rx[1]);
    return z[0] + Ry[1][1];
}

/* Returns 7: grid[1][3] is 3 and pairs[1][1] is 4. */
static int byte_and_int_rows(void)
{
    unsigned char grid[2][4];
    int pairs[2][2];
    setb(grid[1], 4);
    seti(pairs[1], 3);
    return grid[1][3] + pairs[1][1];
}

int main(void)
{
    word_t point[16];
    int i;
    for (i = 0; i < 16; i++)
        point[i] = (word_t)i;
    return (int)rows(point) + byte_and_int_rows();
}
