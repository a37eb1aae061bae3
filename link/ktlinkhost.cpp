#include "ktlinkhost.h"

KTLinkHost* createMainWindowLinkHost(Tarvik* mainWindow)
{
    Q_UNUSED(mainWindow);
    return nullptr;
}
