#include "ktcommandline.h"

KTCommandLine::KTCommandLine(Tarvik* tarvik) : tarvik(tarvik) {}

void KTCommandLine::runCommand(QString line)
{
    Q_UNUSED(line)
}
