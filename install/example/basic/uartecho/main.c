// uartecho: echoes every byte received on UART0 from the interrupt handler
#include "mcu.h"
#include "str.h"

void user_interrupt(void)
{
    if (KT_RD32(MCU_IRQ_STATUS_ADDR) == IRQ_STATUS_UART0_RX)
        outbyte(getch());
}

int main(void)
{
    KT_WR32(UART0_REG(UART_CTRL), UART_CTRL_RX_IRQ); // receive interrupt on
    for (;;)
        ;
}
