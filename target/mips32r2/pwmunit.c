/* Timer/counter 0 driver. Each mode setter reads the control register,
 * changes only its own bits, writes the other registers and writes the
 * control register last. */
#include "pwmunit.h"

/* A register is one 32-bit value at its own byte address, odd ones
 * included. A host build may map them elsewhere by defining these. */
#ifndef T0_READ
#define T0_READ(off) (*(volatile unsigned int *)(MCU_TIMER0_BASE + (off)))
#define T0_WRITE(off, v) (*(volatile unsigned int *)(MCU_TIMER0_BASE + (off)) = (v))
#endif

void RT_T0_Stop(void)
{
    T0_WRITE(T0_CONTROL, 0);
}

void RT_T0_Clr(void)
{
    T0_WRITE(T0_CLEAR_A, 0);
    T0_WRITE(T0_CLEAR_B, 0);
}

unsigned int RT_T0_Flag(void)
{
    return (T0_READ(T0_CONTROL) & T0_FLAG) ? 1u : 0u;
}

static void setTimer(unsigned int prescale, unsigned int ref, unsigned int ie)
{
    unsigned int ctl = T0_READ(T0_CONTROL);
    ctl &= ~(1u << T0_IE_SHIFT);
    ctl |= (ie << T0_IE_SHIFT) | T0_TIMER;
    T0_WRITE(T0_PRESCALER, prescale);
    T0_WRITE(T0_REFERENCE, ref);
    T0_WRITE(T0_CONTROL, ctl);
}

void RT_T0_Set1u(unsigned int ref, unsigned int ie)
{
    setTimer(T0_PRESCALE_1US, ref, ie);
}

void RT_T0_Set100u(unsigned int ref, unsigned int ie)
{
    setTimer(T0_PRESCALE_100US, ref, ie);
}

void RT_T0_SetTimer(unsigned int unit, unsigned int ref, unsigned int ie)
{
    if (unit == 1)
        RT_T0_Set1u(ref, ie);
    else
        RT_T0_Set100u(ref, ie);
}

void RT_T0_PWM(unsigned int duty, unsigned int period, unsigned int out)
{
    unsigned int ctl = T0_READ(T0_CONTROL);
    ctl &= ~((1u << T0_PWM_OUT_SHIFT) | (1u << T0_IE_SHIFT));
    ctl |= (out << T0_PWM_OUT_SHIFT) | (out << T0_IE_SHIFT) | T0_PWM_MODE;
    T0_WRITE(T0_PRESCALER, duty);
    T0_WRITE(T0_REFERENCE, period);
    T0_WRITE(T0_CONTROL, ctl);
}

static unsigned int edgeMode(unsigned int mode, unsigned int edge, unsigned int ie)
{
    unsigned int ctl = T0_READ(T0_CONTROL);
    ctl &= ~(T0_EVENT_COUNT | (1u << T0_EDGE_SHIFT) | (1u << T0_IE_SHIFT));
    ctl |= (edge << T0_EDGE_SHIFT) | (ie << T0_IE_SHIFT) | mode;
    return ctl;
}

void RT_T0_Ecnt(unsigned int ref, unsigned int edge, unsigned int ie)
{
    unsigned int ctl = edgeMode(T0_EVENT_COUNT, edge, ie);
    T0_WRITE(T0_REFERENCE, ref);
    T0_WRITE(T0_CONTROL, ctl);
}

void RT_T0_PulseWidth(unsigned int edge, unsigned int ie)
{
    T0_WRITE(T0_CONTROL, edgeMode(T0_PULSE_WIDTH, edge, ie));
}

unsigned int RT_T0_ReadCnt(void)
{
    return T0_READ(T0_COUNT);
}
