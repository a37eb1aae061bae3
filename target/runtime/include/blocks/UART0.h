/* Block UART0 of the chip designer. */
#ifndef UART0_H
#define UART0_H
#include "str.h"
#include "rtlib2.h"
#include "ktblocks.h"
#endif
