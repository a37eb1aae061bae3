// The debug tables of the program that the MCU runs. A build while the MCU
// debugs the project's program fills the project's tables for a program
// that is not loaded yet: the debugger keeps the tables of the program that
// runs, and takes the new ones at the next load.
#include "tarvik.h"

#include "ktproject.h"

#include <QPointer>

namespace {

// The tables and their validity, as a project holds them.
struct HeldTables
{
    DebugTables tables;
    bool valid = false;
};

HeldTables take(KTProject* project)
{
    return HeldTables{*project, project->isDebugBuild()};
}

void put(KTProject* project, const HeldTables& held)
{
    static_cast<DebugTables&>(*project) = held.tables;
    project->debugTablesValid = held.valid;
}

} // namespace

struct Tarvik::LoadedTables
{
    QPointer<KTProject> project;
    HeldTables running;  // the program on the MCU
    bool building = false;
    bool haveNewer = false;
    HeldTables newer;    // built since, not loaded yet
};

void Tarvik::buildStarting()
{
    if (!project)
        return;
    if (loadedTables && (loadedTables->project != project || loadedTables->building))
        return;
    // Only a session on the project's own debug build has tables to keep.
    if (!loadedTables) {
        if (!(debugging || debugSupportOn) || !project->isDebugBuild())
            return;
        loadedTables.reset(new LoadedTables);
        loadedTables->project = project;
        loadedTables->running = take(project);
    }
    loadedTables->building = true;
    // A halt waits for the tables of the program that halted.
    ++debugBusy;
}

void Tarvik::finishBuild(bool imageBuilt)
{
    if (!loadedTables || !loadedTables->building)
        return;
    loadedTables->building = false;
    if (loadedTables->project == project) {
        if (imageBuilt) {
            loadedTables->newer = take(project);
            loadedTables->haveNewer = true;
            printError("The program on the MCU is older than this build: the debugger keeps the debug information "
                       "of the program on the MCU until the next upload. Upload to debug the new build.");
        }
        // A failed build leaves the program on the MCU as it was.
        put(project, loadedTables->running);
    }
    endDebugOperation();
}

void Tarvik::codeImageReady()
{
    finishBuild(true);
}

void Tarvik::buildEnded()
{
    // A build that wrote its image has said so before its end.
    finishBuild(false);
}

void Tarvik::programLoaded()
{
    if (!loadedTables || loadedTables->building)
        return;
    if (loadedTables->project == project && loadedTables->haveNewer)
        put(project, loadedTables->newer);
    loadedTables.reset();
}
