// gpioblink: toggles general-purpose output bit 0 on every pass
#include "mcu.h"

void user_interrupt(void)
{
}

int main(void)
{
    unsigned int pass = 0;

    KT_CLR32(SYS_REG(SYS_GPIO_CTRL), 1);
    KT_SET32(SYS_REG(SYS_GPIO_CTRL), 1);
    for (;;) {
        ++pass;
        KT_CLR32(SYS_REG(SYS_GPIO_DATA), 1);
        if ((pass & 1) == 0)
            KT_SET32(SYS_REG(SYS_GPIO_DATA), 1);
    }
}
