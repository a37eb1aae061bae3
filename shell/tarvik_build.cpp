#include "tarvik.h"

#include "ktdebugmon.h"
#include "ktproject.h"
#include "processthread.h"
#include "xcompilerdialog.h"

#include <QAction>

// Project and build commands: each forwards to the open project and does
// nothing without one.

void Tarvik::projectCreated()
{
    ui->actionSave_Project->setEnabled(true);
    project->open(project->getPath() + "/" + project->getName() + ".tvk");
    ui->actionSave_Project->setEnabled(true);
}

void Tarvik::on_actionSave_Project_triggered()
{
    if (requireProject())
        project->save();
}

void Tarvik::on_actionBuild_triggered()
{
    showOutputPane();  // what the build says shows where the user looks
    if (!requireProject())
        return;
    if (project->getDebugFileCount() == 0) {
        buildKeepingLoadedTables(false);
        return;
    }
    if (probeWindow) {
        if (probeWindow->isTracing())
            probeWindow->stop();
        probeWindow->resetPlot();
    }
    buildKeepingLoadedTables(true);
}

void Tarvik::on_actionBuild_Debug_triggered()
{
    showOutputPane();
    if (requireProject())
        buildKeepingLoadedTables(true);
}

void Tarvik::buildKeepingLoadedTables(bool debug)
{
    // A debug build is one the session may go on with; a release build ends it.
    if (debug) {
        buildStarting();
        project->buildDebug();
    } else {
        project->buildRelease();
    }
    // A build that did not start (or ended at once) ends here.
    if (project && !project->buildQueue->isBusy())
        buildEnded();
}

void Tarvik::on_actionBuild_Library_triggered()
{
    showOutputPane();
    if (requireProject())
        project->buildLibrary();
}

void Tarvik::on_actionClean_triggered()
{
    showOutputPane();
    if (requireProject())
        project->clean();
}

void Tarvik::on_actionClean_Library_triggered()
{
    showOutputPane();
    if (requireProject())
        project->cleanLibrary();
}

void Tarvik::on_actionCross_Compiler_Configure_triggered()
{
    compilerDialog->updateProgramPaths();
    compilerDialog->showOptions();
    compilerDialog->show();
}
