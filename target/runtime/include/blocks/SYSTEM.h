/* Block SYSTEM of the chip designer (library SYSTEM). */
#ifndef SYSTEM_H
#define SYSTEM_H
#include "rtlib2.h"

#ifdef __cplusplus
extern "C" {
#endif
void xtal_set(uint32_t mhz);
#ifdef __cplusplus
}
#endif

#endif
