/* UART receive phase search for the older register map. */
#include "mcu.h"
#include "str.h"
#include "phase.h"

int uart_phase_sync(void)
{
    kt_phase_sync(SYS_REG(SYS_BUSDIV), 4, 0, getch);
    (void)getch(); /* one more sync byte, dropped */
    return 1;
}
