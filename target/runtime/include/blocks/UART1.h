/* Block UART1 of the chip designer. */
#ifndef UART1_H
#define UART1_H
#include "str.h"
#include "rtlib2.h"
#include "ktblocks.h"
#endif
