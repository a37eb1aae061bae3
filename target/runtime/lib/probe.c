/* Probe set-up step of the debug monitor's probe connection: a short pause
 * between two looks at UART0, so that the monitor's 100000 tries span a few
 * seconds. */
#include "str.h"

int probe_setup(void)
{
    volatile int i;
    for (i = 0; i < 200; i++)
        ;
    return 0;
}
