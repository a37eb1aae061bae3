/* A one-bit field on an array type of 320,000,000 bytes. */
typedef char row_t[16000000];
typedef row_t big_t[20];
struct s { big_t f : 1; };
