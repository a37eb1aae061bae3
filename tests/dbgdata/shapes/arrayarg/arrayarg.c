/* An array handed by name as a call's first argument, filled by the callee. */
static void name3(char *out)
{
    out[0] = 'a';
    out[1] = 'b';
    out[2] = 0;
}

int main(void)
{
    char tag[3];
    name3(tag);
    return tag[0];
}
