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

/* Member arrays after eight bytes, filled in loops before anything else:
   the compiler moves a member's offset into the index it computes only
   where the element size divides it. */
struct tail { int a; int b; char name[5]; short s[2]; };
struct wide { short h[3]; int w; unsigned short u[2]; };

static int fill_tails(void)
{
    int i;
    struct tail t;
    struct wide rows[3];
    struct tail u;
    for (i = 0; i < 5; i++)
        t.name[i] = (char)(i + 1);
    for (i = 0; i < 3; i++)
        rows[i].w = i;
    for (i = 0; i < 2; i++)
        u.s[i] = (short)i;
    t.a = 1;
    rows[0].h[0] = 2;
    u.a = 3;
    return t.a + rows[1].w + u.s[1];
}

int main(void)
{
    return fill() + fill_macro() + fill_tails();
}
