/* Local arrays that calls are handed only as the array plus an offset, or
   as an element's address: of words, bytes and ints. */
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
    int wide[6];
    setb(raw + 4, 4);
    seti(wide + 2, 8);
    return raw[5] + wide[3];
}

int main(void)
{
    word_t point[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    return (int)(offset_call(point) + element_address(point)) + bytes_and_ints();
}
