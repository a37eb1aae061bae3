/* Block INTERRUPT of the chip designer. */
#ifndef INTERRUPT_H
#define INTERRUPT_H
#include "ktblocks.h"
#endif
