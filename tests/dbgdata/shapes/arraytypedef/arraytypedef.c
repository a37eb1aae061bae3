/* A parameter of an array typedef: the callee gets a pointer. */
typedef unsigned char bits_t[32];

static int count_bits(const bits_t b)
{
    int n = 0;
    int i;
    for (i = 0; i < 32; i++)
        n += b[i] & 1;
    return n;
}

bits_t field;

int main(void)
{
    field[3] = 1;
    return count_bits(field);
}
