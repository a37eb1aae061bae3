/* Locals whose address only a builtin is handed, which the compiler expands
   in place: no call stores them. */
int main(void)
{
    int a = 40000, b = 50000;
    int sum, product;
    unsigned char raw[4] = {1, 2, 3, 4};
    int word;
    int wrapped = __builtin_add_overflow(a, b, &sum);
    wrapped += __builtin_mul_overflow(a, b, &product);
    __builtin_memcpy(&word, raw, sizeof word);
    return wrapped + sum + product + word;
}
