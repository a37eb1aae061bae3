/* Two structures that point to each other through typedefs declared before
   either is defined. */
typedef struct a_s a_t;
typedef struct b_s b_t;
struct a_s { b_t *peer; char tag; };
struct b_s { a_t *peer; int count; };

b_t g_b;

int main(void)
{
    a_t a;
    a.peer = &g_b;
    g_b.peer = &a;
    a.tag = 1;
    g_b.count = 2;
    return a.tag + a.peer->count;
}
