/*
 * Sets crystal, system clock and bus divider in that order; main runs this before configuring the
 * peripherals.
 */
#include "SYSTEMconf.h"

void configSYSTEM(void)
{
	xtal_set(8);
	sys_clock_set(48);
	bus_div_set(4);
}
