/* Host build of the timer/counter-0 driver: register accesses go to the
 * test's register file, which logs them. */
#ifndef T0REGS_H
#define T0REGS_H

#ifdef __cplusplus
extern "C" {
#endif
unsigned int t0Read(unsigned int offset);
void t0Write(unsigned int offset, unsigned int value);
#ifdef __cplusplus
}
#endif

#define T0_READ(off) t0Read(off)
#define T0_WRITE(off, v) t0Write((off), (v))

#endif
