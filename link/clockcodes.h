#ifndef CLOCKCODES_H
#define CLOCKCODES_H

// The MCU's clock divider code (bits 8 to 11 of the clock word) for a divider
// of 128 MHz, and its trim code (bits 12 to 15) for a number of trim steps.
int toClockCode(int divider);
int toTrimCode(int steps);

#endif // CLOCKCODES_H
