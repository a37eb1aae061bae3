// The open project's answers to the debugger's queries.
#include "debugqueries.h"

#include "ktproject.h"

DebugQueries* projectDebugQueries(KTProject* project)
{
    // The stop-location, step-target, function and variable lookups of the
    // debug tables answer here once they are built.
    Q_UNUSED(project)
    return nullptr;
}
