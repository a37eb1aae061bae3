// The debug record of the program that the MCU runs: an upload installs the
// record of the build that wrote its image, and the breakpoints are placed
// in it. Builds and project reads leave the record in use alone
// (KTProject::ReadingScope).
#include "tarvik.h"

#include "ktproject.h"

#include <QDir>

void Tarvik::programLoaded(const QString& file)
{
    if (!project)
        return;
    mcuProgram = QDir::cleanPath(QDir(project->getPath()).absoluteFilePath(file));
    project->installRecord(file);
    // The probe window's variables are those of the program on the MCU.
    project->fillVariableTree();
    placeBreakpoints();
}

QString Tarvik::debuggerOnText()
{
    const QString on = "Debugger on: the MCU restarts in its boot ROM for debugging; ";
    if (!project)
        return on + "no project is open: open the project of the program on the MCU to debug it";
    if (!mcuProgram.isEmpty() && !project->isRecordInstalled())
        return on + "the program on the MCU was not uploaded from this project: upload its Build Debug to set "
                    "breakpoints";
    if (project->isDebugBuild())
        return on + "set breakpoints, then Start Debugging";
    if (project->isRecordPinned() && project->latestReading().debugTablesValid)
        return on + "the program on the MCU has no debug information: upload the program of the last Build Debug "
                    "to set breakpoints";
    return on + "the program on the MCU has no debug information: " + noDebugTablesText();
}
