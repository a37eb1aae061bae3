/*
 * Declares the clock setup routine and passes SYSTEM.h on to its includers.
 */
#ifndef SYSTEMCONF_H
#define SYSTEMCONF_H
#include "SYSTEM.h"

void configSYSTEM(void);
#endif
