/*
 * Declares the GPIO setup routine for main, with a guard against double inclusion.
 */
#ifndef GPIOCONF_H
#define GPIOCONF_H
#include "GPIO.h"

void configGPIO(void);
#endif
