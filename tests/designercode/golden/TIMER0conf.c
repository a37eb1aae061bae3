/*
 * Stops and clears timer 0 before giving it new settings.
 */
#include "TIMER0conf.h"

void configTIMER0(void)
{
	RT_T0_Stop();
	RT_T0_Clr();
	RT_T0_SetTimer(1, 500, 0);
}
