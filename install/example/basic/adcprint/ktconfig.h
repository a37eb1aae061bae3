// This example links the interrupt module build for the older register map.
#define KT_BUILD_OLDPLAIN
