#include "tarvik.h"

#include "ktdebugmon.h"
#include "kteditor.h"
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
    // The lines the build's tables give are those of the text the user sees.
    KTEditor::catchUpWithDisk(editors);
    if (project->getDebugFileCount() == 0) {
        project->buildRelease();
        return;
    }
    if (probeWindow) {
        if (probeWindow->isTracing())
            probeWindow->stop();
        probeWindow->resetPlot();
    }
    project->buildDebug();
}

void Tarvik::on_actionBuild_Debug_triggered()
{
    showOutputPane();
    if (!requireProject())
        return;
    KTEditor::catchUpWithDisk(editors);
    project->buildDebug();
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
