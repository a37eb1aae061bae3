/* Local arrays used only through pointers: a pointer set to the array, a
   row of an array of rows, an element's address, the array plus an offset,
   arrays in a pointer array's initialiser; of words, bytes and ints. */
typedef unsigned int word_t;

static void set(word_t *to, const word_t *from)
{
    int i;
    for (i = 0; i < 8; i++)
        to[i] = from[i];
}

static void setb(unsigned char *to, int n)
{
    while (n-- > 0)
        to[n] = (unsigned char)n;
}

static void seti(int *to, int v)
{
    to[0] = v;
    to[1] = v + 1;
}

static word_t through_pointer(const word_t *product)
{
    word_t buf[16];
    word_t *w = buf;
    w[0] = product[0];
    w[1] = product[1];
    return w[0] + w[1];
}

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

static word_t pointer_table(const word_t *product)
{
    word_t tmp[4];
    word_t copy[8];
    word_t *v[2] = {tmp, copy};
    v[0][0] = product[0];
    v[1][0] = product[1];
    return v[0][0] + v[1][0];
}

static word_t offset_call(const word_t *point)
{
    word_t buf[16];
    set(buf + 8, point);
    return buf[8];
}

static word_t element_address(const word_t *point)
{
    word_t cells[8];
    set(&cells[0], point);
    return cells[7];
}

static int bytes_and_ints(void)
{
    unsigned char raw[8];
    unsigned char grid[2][4];
    unsigned char *cursor = raw;
    int pairs[2][2];
    int wide[6];
    int *at = wide;
    setb(raw + 4, 4);
    setb(grid[1], 4);
    seti(pairs[1], 3);
    seti(wide + 2, 8);
    cursor[0] = grid[1][3];
    at[0] = pairs[1][1];
    return cursor[0] + at[0] + raw[5] + wide[3];
}

int main(void)
{
    word_t product[16];
    int i;
    for (i = 0; i < 16; i++)
        product[i] = (word_t)i;
    return (int)(through_pointer(product) + rows(product) + pointer_table(product) + offset_call(product)
                 + element_address(product))
           + bytes_and_ints();
}
