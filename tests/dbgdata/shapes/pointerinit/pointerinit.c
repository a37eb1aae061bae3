/* Local arrays whose address only a pointer is set to, also a structure's
   pointer member: of words, bytes and ints. */
typedef unsigned int word_t;

struct view {
    int n;
    unsigned char *data;
};

static word_t through_pointer(const word_t *product)
{
    word_t buf[16];
    word_t *w = buf;
    w[0] = product[0];
    w[1] = product[1];
    return w[0] + w[1];
}

static int bytes_and_ints(void)
{
    unsigned char raw[8];
    unsigned char *cursor = raw;
    int wide[6];
    int *at;
    at = wide;
    unsigned char frame[4];
    struct view seen;
    seen.n = 4;
    seen.data = frame;
    cursor[0] = 3;
    seen.data[1] = 5;
    at[0] = cursor[0] + seen.data[1];
    return at[0];
}

int main(void)
{
    word_t product[2] = {1, 2};
    return (int)through_pointer(product) + bytes_and_ints();
}
