/* One array name in two case blocks, each filled by a call. */
static void fill(char *to, int n)
{
    int i;
    for (i = 0; i < n; i++)
        to[i] = (char) i;
}

static int field(int kind)
{
    int sum = 0;
    switch (kind) {
    case 1: {
        char raw[4];
        fill(raw, 4);
        sum = raw[3];
        break;
    }
    case 2: {
        char raw[12];
        fill(raw, 12);
        sum = raw[11];
        break;
    }
    default:
        break;
    }
    return sum;
}

int main(void)
{
    return field(1) + field(2);
}
