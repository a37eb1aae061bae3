/* Parameters whose names a macro pastes together. */
#define PARAM(tag) unsigned int arg_##tag
#define PARAM_PTR(tag) unsigned char *buf_##tag

static unsigned int total;

/* The body must use arg_speed, the name PARAM builds from speed. */
static int scale(PARAM(speed))
{
    int step = (int)arg_speed / 2;
    return step + 1;
}

/* The caller guarantees arg_count writable bytes at buf_out; a count of 0 writes nothing. */
static void fill(PARAM_PTR(out), PARAM(count), int seed)
{
    unsigned int k;
    for (k = 0; k < arg_count; k++)
        buf_out[k] = (unsigned char)(seed + k);
}

int main(void)
{
    unsigned char bytes[4];
    fill(bytes, sizeof bytes, 3);
    /* scale(10) is 6 and bytes holds 3, 4, 5, 6, so total becomes 11. */
    total = (unsigned int)scale(10) + bytes[2];
    return (int)total;
}
