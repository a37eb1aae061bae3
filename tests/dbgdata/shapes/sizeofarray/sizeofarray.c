/* An array sized by sizeof. */
static void swap_bytes(char *to, int v)
{
    /* Only the outer bytes are written: 0x01020304 puts 1 in to[0] and 4 in to[3]. */
    to[0] = (char)(v >> 24);
    to[3] = (char)v;
}

int main(void)
{
    char swapped[sizeof(int)];
    long copies[sizeof(short) * 2];
    swap_bytes(swapped, 0x01020304);
    copies[0] = swapped[0];
    return (int)copies[0];
}
