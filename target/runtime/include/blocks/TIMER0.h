/* Block TIMER0 of the chip designer (library TIMER0). */
#ifndef TIMER0_H
#define TIMER0_H
#include "pwmunit.h"
#endif
