/* The timer/counter-0 driver for the MIPS-I runtime: the driver's own source
 * with every register access through one lw/sw. */
#include "ktreg.h"

#define T0_READ(off) KT_RD32(0x1F800100u + (off))
#define T0_WRITE(off, v) KT_WR32(0x1F800100u + (off), (v))
#include "../../mips32r2/pwmunit.c"
