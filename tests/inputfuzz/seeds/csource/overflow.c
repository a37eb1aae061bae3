/* Constant expressions, sizes and an enum value that overflow or come near it. */
#define MINV (-9223372036854775807-1)
typedef int o[MINV/-1];
typedef int p[0x7fffffffffffffff][4];
struct s { int a[65536]; } t[65536];
enum { A = 0x7fffffffffffffff, B };
typedef struct { struct { struct { int x; } c; } b; } n_t;
char d[1][2][3] __attribute__((aligned(4)));
