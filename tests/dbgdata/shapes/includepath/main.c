/* A header's inline function reached through the include path from a
   source in a sub-folder. */
#include "sub/util.h"

int main(void)
{
    return scaled(4);
}
