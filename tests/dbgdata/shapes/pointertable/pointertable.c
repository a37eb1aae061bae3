/* Local arrays whose addresses only a pointer array's initialiser holds. */
typedef unsigned int word_t;

static word_t pointer_table(const word_t *product)
{
    word_t tmp[4];
    word_t copy[8];
    /* Holds the addresses of both arrays, not copies, so writes through v land in tmp and copy and
       the pointers are valid only during this call. */
    word_t *v[2] = {tmp, copy};
    v[0][0] = product[0];
    v[1][0] = product[1];
    return v[0][0] + v[1][0];
}

/* Works like pointer_table but on bytes: one write through each pointer, then 1 + 2 gives 3. */
static int byte_table(void)
{
    unsigned char low[4];
    unsigned char high[4];
    unsigned char *halves[2] = {low, high};
    halves[0][0] = 1;
    halves[1][0] = 2;
    return halves[0][0] + halves[1][0];
}

int main(void)
{
    word_t product[2] = {1, 2};
    return (int)pointer_table(product) + byte_table();
}
