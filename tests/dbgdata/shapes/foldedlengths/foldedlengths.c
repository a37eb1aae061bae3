/* Array lengths that the compiler folds from the conditional operator,
 * comparisons, logical operators and macros with arguments, at file level
 * and in a function. */
#define LEN_OF(n) (((n) == 0u) ? 1u : ((n) + (((n) + 253u) / 254u)))
#define MAXOF(a, b) ((a) > (b) ? (a) : (b))
#define WIDE 12
#define NARROW 8

/* 300 plus 553 / 254, which is 2, gives 302 elements. */
unsigned char encoded[LEN_OF(300)];
int picked[12 > 8 ? 4 : 2];
short equal[(3 == 3) + 1];
char logical[(1 && 1) + 2];
int negated[!0 + 2];
int largest[MAXOF(2, 4)];
long either[(0 || WIDE >= NARROW) ? WIDE - NARROW : 1];
/* 0u - 1u wraps to the largest unsigned value, so the length is 3. */
unsigned wrapped[(0u - 1u) > 5u ? 3 : 1];
/* The shift equals 8, so the last branch counts: 6 % 4 plus 1 is 3. */
short shifted[(1 << 3) != 8 ? 1 : (7 & ~1) % 4 + (-3 < -2)];
/* Comparing with 0u turns -1 into the largest unsigned value; the test is false and the length is
   2. */
static char unsignedtest[(-1 < 0u) ? 1 : 2];
/* 4294967290 / 2147483647 is 1 with 32-bit unsigned, so the length is 2. */
char quotient[(0u - 6u) / 0x7fffffffu + 1];
char arithmetic[(-16 >> 2) + 6];
char wide[(1ll << 40) > 0 ? 2 : 1];
char mixed[(-1 > 1u) + 1];
char castunsigned[(unsigned char)-1 - 250];
/* 200 becomes -56 as a signed char, leaving 4 elements. */
char castsigned[(signed char)200 + 60];
/* Depends on the sign of plain char: 4 elements if signed, 260 if unsigned. */
char castplain[(char)200 + 60];
/* sizeof is unsigned, so 4 - 5 wraps to a large value instead of going negative, and the length is
   2. */
char sized[sizeof(int) - 5 > 0 ? 2 : 1];

static int fill(int seed)
{
    /* 20 plus 273 / 254 is 21, the number of turns the first loop makes. */
    unsigned char frame[LEN_OF(20)];
    int ring[WIDE <= NARROW ? 2 : 6];
    short halves[MAXOF(NARROW, WIDE) / 4];
    char flags[(WIDE != NARROW) + (WIDE == NARROW) * 5 + !WIDE];
    int i;
    for (i = 0; i < (int)sizeof frame; i++)
        frame[i] = (unsigned char)(seed + i);
    /* The literal 6 has to match the length chosen for ring above. */
    for (i = 0; i < 6; i++)
        ring[i] = seed * i;
    halves[0] = (short)frame[1];
    flags[0] = (char)ring[2];
    /* For seed 3 this is 6 + 15 + 4 + 6, or 31. */
    return frame[3] + ring[5] + halves[0] + flags[0];
}

int main(void)
{
    encoded[0] = 1;
    picked[3] = 2;
    equal[1] = 3;
    logical[2] = 4;
    negated[2] = 5;
    largest[3] = 6;
    either[3] = 7;
    wrapped[2] = 8;
    shifted[0] = 9;
    unsignedtest[1] = 1;
    quotient[0] = arithmetic[0] = wide[0] = mixed[0] = 1;
    castunsigned[0] = castsigned[0] = castplain[0] = sized[0] = 2;
    return fill(3);
}
