#include "GPIOconf.h"

void configGPIO()
{
	gpio_setup(1, 255, 0);
}
