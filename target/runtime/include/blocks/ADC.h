/* Block ADC of the chip designer. */
#ifndef ADC_H
#define ADC_H
#include "rtlib2.h"
#include "ktblocks.h"
#endif
