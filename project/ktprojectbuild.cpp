// Placeholders for the build driver and the library build, which replace
// this file: until then a build only says that it is not available.

#include "ktproject.h"
#include "projecthost.h"

void KTProject::build(bool debug)
{
    Q_UNUSED(debug)
    host->printError("build is not available in this version");
}

void KTProject::buildRelease()
{
    build(false);
}

void KTProject::buildDebug()
{
    builtForDebug = true;
    build(true);
}

void KTProject::buildLibrary()
{
    build(false);
}

void KTProject::runConvert(int option)
{
    Q_UNUSED(option)
    build(false);
}
