/*
 * Turns preprocessor settings into concrete types, a history length and record layouts. With
 * CFG_WIDE at 1, sample_t is unsigned long.
 */
#ifndef CONFIG_H
#define CONFIG_H

/* Settings chosen by the preprocessor, as configuration headers do. */
#define CFG_WIDE 1
#define CFG_REAL_T long

#if CFG_WIDE
typedef unsigned long sample_t;
#else
typedef unsigned char sample_t;
#endif

#ifdef CFG_MISSING
#define HIST_LEN 3
#else
#define HIST_LEN 5
#endif

/* Works for any positive a, not just powers of two: 10 and 4 give 13 / 4 * 4, or 12. It evaluates
   a three times, so arguments need to be free of side effects. */
#define ROUND_UP(n, a) (((n) + (a) - 1) / (a) * (a))

typedef CFG_REAL_T real_t;

typedef struct point point_t;
struct point
{
    short x;
    short y;
};

/* Packing removes the padding, so value sits at offset 1, directly after tag. */
typedef struct __attribute__((packed)) {
    unsigned char tag;
    unsigned int value;
    unsigned short crc;
} frame_hdr_t;

#pragma pack(push, 1)
typedef struct {
    char kind;
    long stamp;
} pack_rec_t;
#pragma pack(pop)

extern sample_t shared_level;
extern int (*shared_hook)(int);

#endif
