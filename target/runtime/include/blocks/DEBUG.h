/* Block DEBUG of the chip designer. */
#ifndef DEBUG_H
#define DEBUG_H
#include "ktblocks.h"
#endif
