/* Arrays sized by sizeof of a variable, with and without parentheses. */
static struct { int a; short b; } s_frame;

static void fill(unsigned char *to, int n)
{
    while (n-- > 0)
        to[n] = (unsigned char)n;
}

int main(void)
{
    unsigned char sized[sizeof s_frame];
    unsigned char sized2[sizeof(s_frame)];
    int words[sizeof s_frame / sizeof(int)];
    fill(sized, sizeof sized);
    fill(sized2, sizeof sized2);
    words[0] = sized[1] + sized2[2];
    s_frame.a = words[0];
    return s_frame.a;
}
