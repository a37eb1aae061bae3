/* Block GPIO of the chip designer. */
#ifndef GPIO_H
#define GPIO_H
#include "ktblocks.h"
#endif
