// The debug record of the program that the MCU runs: an upload installs the
// record of the build that wrote its image, and the breakpoints are placed
// in it. Builds and project reads fill the project's reading and leave the
// record in use alone.
#include "tarvik.h"

#include "ktproject.h"

#include <QDir>
#include <QFileInfo>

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

void Tarvik::programNotLoaded(const QString& file)
{
    if (!project)
        return;
    mcuProgram = QDir::cleanPath(QDir(project->getPath()).absoluteFilePath(file));
    project->dropRecord();
    project->fillVariableTree();
    placeBreakpoints();
    // The user's Disconnect ends the exchange with its own one line; a lost
    // port is no choice of the user's and leaves part of a program as a
    // failed step does.
    if (!busy.endedBy.isEmpty() && busy.endedBy != "the lost port")
        return;
    printOutput("Info: the upload of " + QFileInfo(file).fileName()
                + " did not end, the MCU may hold part of it: the debugger no longer reads the program that was "
                  "on it, and the breakpoints stay in the list, disabled, for the next upload");
}

bool Tarvik::requireProgramRecord()
{
    if (!project || mcuProgram.isEmpty() || project->isRecordInstalled())
        return true;
    if (project->isRecordDropped())
        printError("Variables are not read: the last upload did not end and the MCU may hold part of a program; "
                   "upload the program again to debug it");
    else
        printError("Variables are not read: the program on the MCU is not an upload of " + project->getName()
                   + "; upload its Build Debug to debug it");
    return false;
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
