/* Sets the crystal frequency that the clock routines of the later library
 * compute with. A program whose initialised data is not loaded (the IDE's
 * plain link) sets it before it sets the clocks. */
#include "rtlib2.h"

void xtal_set(uint32_t mhz)
{
    xtal_mhz = mhz;
}
