// flashconvert: flash images with the clock words (see elfimage.h).
#include "elfimage.h"

int main(int argc, char** argv)
{
    return elfimage::run("flashconvert", argc, argv, true);
}
