#include "tarvik.h"

#include "ktproject.h"

// The technology and the load address are kept equal with the open project in
// both directions: each side stores the value before it calls the other, and
// the call back finds the two equal and stops.

void Tarvik::setTechnology(QString name)
{
    technology = name;
    if (project && project->getTech() != name)
        project->setTech(name);
}

void Tarvik::setLoadAddress(QString address)
{
    loadAddress = address;
    if (project && project->getTargetAddress() != address)
        project->setTargetAddress(address);
}

void Tarvik::setProject(KTProject* newProject)
{
    if (newProject == project)
        return;  // the open project is never destroyed under its own feet
    // The breakpoints, their markers and the debug views belong to the
    // project's program: another project starts without them.
    clearBreakpoints();
    resetDebugData();   // the open tabs keep their symbols
    // A new project in another folder: the tabs of the one open go with it.
    if (project && newProject && !newProject->getPath().isEmpty() && newProject->getPath() != project->getPath())
        dropFolderEditors(project->getPath());
    delete project;
    project = newProject;
}

void Tarvik::rememberToolchainAnswer(const QString& folder, bool allowed)
{
    toolchainAnswers.insert(folder, allowed);
}

int Tarvik::toolchainAnswer(const QString& folder) const
{
    const auto it = toolchainAnswers.constFind(folder);
    return it == toolchainAnswers.constEnd() ? -1 : int(*it);
}
