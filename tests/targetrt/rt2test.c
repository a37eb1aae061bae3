/* Test program run by the MIPS interpreter with the later runtime library,
 * which is built without optimisation: each t_ routine takes its argument
 * from arg and leaves its result in result, for the test to call. */
#include "mcu.h"
#include "rtlib2.h"

volatile uint32_t arg, result;

void t_clock_set(void)
{
    result = (uint32_t)sys_clock_set(arg);
}

void t_clock_get(void)
{
    result = sys_clock_get();
}

void t_bus_div_set(void)
{
    result = (uint32_t)bus_div_set(arg);
}

void t_bus_clock_get(void)
{
    result = bus_clock_get();
}

void user_interrupt(void)
{
}

int main(void)
{
    if (arg == 0xC1EA)
        ram_clear();
    for (;;)
        ;
}
