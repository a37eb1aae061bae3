/* A structure with an array member declared after a local array. */
struct point { int x; int y; int z[20]; };
#define POINT struct point

static int fill(void)
{
    int arr[24];
    struct point e;
    int k;
    for (k = 0; k < 24; k++)
        arr[k] = k + 4;
    for (k = 0; k < 20; k++)
        e.z[k] = k;
    e.x = 1;
    e.y = 2;
    return arr[3] + e.x + e.z[2];
}

static int fill_macro(void)
{
    short w[5];
    POINT q;
    char c;
    for (c = 0; c < 5; c++)
        w[(int)c] = c;
    for (c = 0; c < 3; c++)
        q.z[c + 1] = c;
    q.x = w[1];
    q.y = w[2];
    return q.x + q.y + c;
}

int main(void)
{
    return fill() + fill_macro();
}
