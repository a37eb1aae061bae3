/* Test program run by the MIPS interpreter: halts in a known loop with a0
 * holding 0xA0A0, so that the monitor can be asked for the interrupted
 * context; resumed() is where the test redirects it; t_setMAC() calls setMAC
 * with the id the test stores in mac_arg. */
#include "mcu.h"

volatile unsigned int marker;

void user_interrupt(void)
{
}

/* setMAC with its argument from RAM, for the test to call. */
volatile unsigned int mac_arg;
void t_setMAC(void)
{
    setMAC((unsigned char)mac_arg);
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
