// The debug record of the program that the MCU runs: an upload installs the
// record of the build that wrote its image, and the breakpoints are placed
// in it. Builds and project reads leave the record in use alone
// (KTProject::ReadingScope).
#include "tarvik.h"

#include "ktproject.h"

void Tarvik::programLoaded(const QString& file)
{
    if (!project)
        return;
    project->installRecord(file);
    // The probe window's variables are those of the program on the MCU.
    project->fillVariableTree();
    placeBreakpoints();
}
