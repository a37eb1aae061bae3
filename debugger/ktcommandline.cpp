#include "ktcommandline.h"

KTCommandLine::KTCommandLine(Tarvik* tarvik) : tarvik(tarvik) {}
