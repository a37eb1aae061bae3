#include "processthread.h"

// Until the main window is in place the queue has no host of its own.
BuildHost* makeMainWindowBuildHost(Tarvik*)
{
    return nullptr;
}
