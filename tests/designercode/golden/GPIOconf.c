/*
 * Sets up the GPIO port with one call, which main makes last before entering its endless loop.
 */
#include "GPIOconf.h"

void configGPIO(void)
{
	gpio_setup(1, 255, 0);
}
