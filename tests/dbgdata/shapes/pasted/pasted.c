/* Locals whose names exist only through token pasting. */
#define DECL(tag) unsigned int saved_##tag
/* Joins both parts with an underscore, so PAIR(left, edge) declares left_edge. */
#define PAIR(a, b) int a##_##b = 0
#define KEEP(tag, v) saved_##tag = (v)

static unsigned int next_id(void)
{
    /* Keeps its value between calls, so saved_first gets 100 and the later saved_id_alloc gets
       101. */
    static unsigned int id = 100;
    return id++;
}

static void take(unsigned int *to)
{
    *to = 3;
}

int main(void)
{
    DECL(id_alloc);
    DECL(mark) = 5;
    DECL(first) = next_id();
    DECL(filled);
    DECL(kept);
    PAIR(left, edge);
    saved_id_alloc = next_id();
    take(&saved_filled);
    KEEP(kept, 9);
    /* Adds 101 + 5 + 100 + 3 + 9, which is 218. */
    left_edge = (int)(saved_id_alloc + saved_mark + saved_first + saved_filled + saved_kept);
    return left_edge;
}
