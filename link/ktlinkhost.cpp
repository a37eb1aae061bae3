/*
 * Answers the link object's questions from the main window's settings and forwards its calls to
 * that window. The window is held through a QPointer, which turns null when the window is
 * destroyed; the methods then give a default or do nothing, so late calls from the link are
 * harmless.
 */
#include "ktlinkhost.h"

#include "ktproject.h"
#include "ktserialport.h"
#include "linkoperation.h"
#include "tarvik.h"

#include <QPointer>

namespace {

// The main window as the link sees it. The link object may outlive the
// window (it is never freed by it): without the window nothing is asked of it.
class MainWindowLinkHost : public KTLinkHost
{
public:
    explicit MainWindowLinkHost(Tarvik* w) : w(w) {}

    // Port ids are in use only with masterSlave set and romStandalone clear; otherwise the decoder
    // takes its reads as unframed.
    bool usePortIds() override { return w && w->masterSlave && !w->romStandalone; }
    bool isUartSync() override { return w && w->uartSync; }
    // Without a window this gives 0x20, the id the decoder accepts whatever is configured.
    int getPortId() override { return w ? w->portId : 0x20; }
    int getRecvPortId() override { return w ? w->recvPortId : 0x20; }
    bool isWriteAck() override { return !w || w->writeAck; }
    int getConnectionKind() override { return w ? w->connectionKind : 0; }

    void writeMemReadData(const QByteArray& data) override
    {
        if (w)
            w->writeMemReadData(data);
    }
    void setMCUState(int state) override
    {
        if (w)
            w->setMCUState(state);
    }
    void setDebugMonitorActive(bool on) override
    {
        if (w)
            w->debugMonitorActive = on;
    }
    void printLog(const QString& text, const QString& colour) override
    {
        if (w)
            w->printLog(text, colour);
    }
    void printError(const QString& text) override
    {
        if (w)
            w->printError(text);
    }

    QWidget* dialogParent() override { return w; }

    void linkLost() override
    {
        if (w)
            LinkOperation::record(w, LinkFault::PortLost);
    }

    void disconnectLink() override
    {
        if (w)
            w->disconnectLink(true);
    }

private:
    QPointer<Tarvik> w;
};

} // namespace

KTLinkHost* createMainWindowLinkHost(Tarvik* mainWindow)
{
    return new MainWindowLinkHost(mainWindow);
}

int linkTechIndex(Tarvik* mainWindow)
{
    // Unlike the adapter above, this needs a live window; only the project may be absent.
    return mainWindow->project ? mainWindow->project->getTechIndex() : -1;
}
