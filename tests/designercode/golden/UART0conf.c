/*
 * Sets the UART's baud rate, then its receive interrupt setting.
 */
#include "UART0conf.h"

void configUART0(void)
{
	uart_set_baud(528482304, 115200);
	/* Same first argument as above, 0x1F800000 in hex; change both together. */
	uart_rx_irq(528482304, 0);
}
