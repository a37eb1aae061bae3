/* Functions returning a structure (the caller's result address is the
 * hidden first argument word) whose heads follow a #define, a #pragma, a
 * #undef, an #endif and a comment, and one whose type follows a macro of
 * attributes. */
typedef struct {
    int lo;
    int hi;
} pair_t;

#define SCALE 3
pair_t scaled_pair(int a, int k)
{
    pair_t r;
    r.lo = a * SCALE;
    r.hi = k * SCALE;
    return r;
}

#pragma GCC diagnostic ignored "-Wunused-parameter"
static pair_t swapped(int a, int b, int unused)
{
    pair_t r = {b, a};
    return r;
}

#undef SCALE
#define SCALE(x) ((x) * 4)
pair_t widened(short w, char c)
{
    pair_t r;
    r.lo = SCALE(w);
    r.hi = c;
    return r;
}

#if SCALE(1) == 4
#define OFFSET 5
#endif
pair_t shifted(int a)
{
    pair_t r = {a + OFFSET, a - OFFSET};
    return r;
}

/* after a comment */
pair_t plain(int a, int b)
{
    pair_t r = {a, b};
    return r;
}

/* a macro of attributes before the type */
#define KEEP __attribute__((noinline))
KEEP pair_t kept(int a, int b)
{
    pair_t r = {a - b, b};
    return r;
}

int main(void)
{
    pair_t p = scaled_pair(1, 40);
    pair_t q = swapped(p.lo, p.hi, 9);
    pair_t w = widened(7, 'x');
    pair_t s = shifted(q.hi);
    pair_t t = plain(w.lo, s.lo);
    pair_t u = kept(t.lo, 4);
    return t.lo + u.hi;
}
