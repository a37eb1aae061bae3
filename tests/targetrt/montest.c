/* Test program run by the MIPS interpreter: halts in a known loop with a0
 * holding 0xA0A0, so that the monitor can be asked for the interrupted
 * context; resumed() is where the test redirects it. */
#include "mcu.h"

volatile unsigned int marker;

void user_interrupt(void)
{
}

void resumed(void)
{
    marker = 0xBEEF;
    for (;;)
        ;
}

int main(void)
{
    sys_init();
    __asm__ volatile(".set noreorder\n"
                     "    li $4, 0xA0A0\n"
                     "1:  b 1b\n"
                     "    nop\n"
                     ".set reorder\n" ::: "$4");
    return 0;
}
