/* Timer/counter 0 driver: periodic timer, PWM generator, event counter and
 * pulse-width meter. Every routine works directly on the registers; the
 * driver keeps no state. Flags are 0 or 1 (a larger value spills into the
 * neighbouring control bits). */
#ifndef PWMUNIT_H
#define PWMUNIT_H

#ifndef MCU_TIMER0_BASE
#define MCU_TIMER0_BASE 0x1F800100u
#endif

/* Register offsets (bytes) from MCU_TIMER0_BASE: each is a 32-bit register
 * at its own byte address. */
#define T0_CONTROL   0
#define T0_REFERENCE 1
#define T0_COUNT     2
#define T0_CLEAR_A   3
#define T0_PRESCALER 4 /* the duty value in PWM mode */
#define T0_CLEAR_B   5

/* Control register bits. */
#define T0_EVENT_COUNT (1u << 0)
#define T0_TIMER       (1u << 1)
#define T0_EDGE_SHIFT  2
#define T0_PULSE_WIDTH (1u << 3)
#define T0_PWM_MODE    (1u << 4)
#define T0_PWM_OUT_SHIFT 6
#define T0_IE_SHIFT    7
#define T0_FLAG        (1u << 31)

#define T0_PRESCALE_1US   3u
#define T0_PRESCALE_100US 255u

#ifdef __cplusplus
extern "C" {
#endif

void RT_T0_Stop(void);
void RT_T0_Clr(void);
unsigned int RT_T0_Flag(void);
void RT_T0_Set1u(unsigned int ref, unsigned int ie);
void RT_T0_Set100u(unsigned int ref, unsigned int ie);
void RT_T0_SetTimer(unsigned int unit, unsigned int ref, unsigned int ie);
void RT_T0_PWM(unsigned int duty, unsigned int period, unsigned int out);
void RT_T0_Ecnt(unsigned int ref, unsigned int edge, unsigned int ie);
void RT_T0_PulseWidth(unsigned int edge, unsigned int ie);
unsigned int RT_T0_ReadCnt(void);

#ifdef __cplusplus
}
#endif

#endif
