/* Plain, signed and unsigned char holding negative values: the target's
 * compiler makes plain char signed. */
char g_plain = -78;
signed char g_signed = -78;
unsigned char g_unsigned = (unsigned char)-78;
char g_text[4] = {-1, 'a', -128, 0};

static int weigh(char c, signed char s, unsigned char u)
{
    char local = c;
    signed char slocal = s;
    unsigned char ulocal = u;
    char row[3];
    row[0] = -5;
    row[1] = local;
    row[2] = (char)ulocal;
    return local + slocal + ulocal + row[0];
}

int main(void)
{
    return weigh(g_plain, g_signed, g_unsigned) + g_text[0];
}
