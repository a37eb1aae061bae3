// The debug record of the program that the MCU runs: an upload installs the
// record of the build that wrote its image, and the breakpoints are placed
// in it. Builds and project reads fill the project's reading and leave the
// record in use alone.
#include "tarvik.h"

#include "ktproject.h"
#include "recordfile.h"
#include "tablewindow.h"
#include "tarvikform.h"

#include <QDir>
#include <QFileInfo>

void Tarvik::programLoaded(const QString& file, const QByteArray& sent)
{
    if (!project)
        return;
    // The program on the MCU is the bytes the load read as it began, whatever
    // the file holds by now (a build in another window may have written it).
    mcuProgram.path = QDir::cleanPath(QDir(project->getPath()).absoluteFilePath(file));
    mcuProgram.digest = RecordFile::digestOf(sent);
    project->installRecord(file, mcuProgram.digest);
    // The probe window's variables are those of the program on the MCU.
    project->fillVariableTree();
    placeBreakpoints();
}

void Tarvik::programNotLoaded(const QString& file)
{
    if (!project)
        return;
    mcuProgram.path = QDir::cleanPath(QDir(project->getPath()).absoluteFilePath(file));
    mcuProgram.digest.clear();
    mcuProgram.startsAtReset = false;  // what the boot ROM finds now is not known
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

void Tarvik::programKeptOnReopen(const DebugRecord* kept)
{
    // The project opened again whose image this window uploaded: its
    // program on the MCU is debugged on, with the record that the project
    // before had installed for it, or else the one its build kept.
    if (!project || mcuProgram.isEmpty() || project->getPath().isEmpty()
        || !mcuProgram.path.startsWith(QDir::cleanPath(QDir(project->getPath()).absolutePath()) + "/"))
        return;
    const QString file = QDir(project->getPath()).relativeFilePath(mcuProgram.path);
    if (mcuProgram.digest.isEmpty())
        project->dropRecord();
    else
        project->installRecord(file, mcuProgram.digest, kept);
    project->fillVariableTree();
    // A halted program's variables are read again through its record.
    if (debugging && mcuState == 3 && busy.debugOps == 0 && refreshVariables())
        ui->vartable->setTableType(0);
}

QString programNotOfProject(Tarvik* w)
{
    KTProject* p = w->project;
    if (!p || w->mcuProgram.isEmpty() || p->isRecordInstalled())
        return QString();
    if (p->isRecordDropped())
        return "the last upload did not end and the MCU may hold part of a program; upload the program again to "
               "debug it";
    return "the program on the MCU is not an upload of " + p->getName() + "; upload its Build Debug to debug it";
}

bool Tarvik::requireProgramRecord()
{
    const QString why = programNotOfProject(this);
    if (!why.isEmpty())
        printError("Variables are not read: " + why);
    return why.isEmpty();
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
