/*
 * Declares the UART setup routine; includers also get SYSTEM.h through it.
 */
#ifndef UART0CONF_H
#define UART0CONF_H
#include "UART0.h"
#include "SYSTEM.h"

void configUART0(void);
#endif
