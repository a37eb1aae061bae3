// convert: RAM and ROM images for the technologies T4, T5 and D6 (see elfimage.h).
#include "elfimage.h"

int main(int argc, char** argv)
{
    return elfimage::run("convert", argc, argv, false);
}
