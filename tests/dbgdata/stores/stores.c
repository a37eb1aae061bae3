/* Locals that the compiler stores in ways other than "name = value;": through
 * pointers, by element and member, by copies. Each must be found at its own
 * frame offset, and no store may invent or move a local. */
#define COUNT 5

typedef struct {
    short x;
    short y;
} point_t;

typedef struct {
    int id;
    point_t corners[3];
    char name[6];
} shape_t;

shape_t template_shape;
int results[COUNT];

static void touch(point_t *target, int *value)
{
    point_t *walk = target;
    *value = 3;
    walk->y = 4;
    target->x = 5;
}

static shape_t made(int id)
{
    shape_t s;
    s.id = id;
    return s;
}

static long long widen(char tag, long long base, point_t at, int list[])
{
    long long sum = base + tag + at.y + list[0];
    return sum;
}

int main(void)
{
    int first = 1, second = 2;
    point_t here = { 1, 2 }, *there = &here;
    shape_t copy;
    shape_t parts;
    shape_t built;
    unsigned char filled[COUNT];
    int table[COUNT];
    short halves[4];
    long long wide;
    char letter;
    int i;

    *there = here;
    there->y = 7;
    copy = template_shape;
    parts.corners[1].y = 9;
    for (i = 0; i < COUNT; i++) {
        filled[i] = (unsigned char)i;
        results[i] = i;
    }
    table[2] = 4;
    *(table + 1) = 3;
    halves[i - 2] = 6;
    wide = 5;
    letter = 'a';
    second += first;
    touch(&here, &first);
    built = made(second);
    wide += widen(letter, wide, here, table);
    if (first)
        letter++;
    return first + second + here.x + copy.id + parts.corners[1].y + filled[1] + table[2] + halves[3]
        + (int)wide + letter + built.id;
}

/* A name declared static in two blocks of one function. */
int counted(int kind)
{
    switch (kind) {
    case 1: {
        static int seen;
        seen += 1;
        return seen;
    }
    case 2: {
        static int seen = 40;
        seen += 2;
        return seen;
    }
    }
    return 0;
}
