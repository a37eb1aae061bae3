/*
 * Declares the timer 0 setup routine that main calls after the UART's.
 */
#ifndef TIMER0CONF_H
#define TIMER0CONF_H
#include "TIMER0.h"

void configTIMER0(void);
#endif
