#include "ktlinkhost.h"

#include "ktserialport.h"
#include "tarvik.h"

namespace {

// The main window as the link sees it.
class MainWindowLinkHost : public KTLinkHost
{
public:
    explicit MainWindowLinkHost(Tarvik* w) : w(w) {}

    bool usePortIds() override { return w->masterSlave && !w->romStandalone; }
    bool isUartSync() override { return w->uartSync; }
    int getPortId() override { return w->portId; }
    int getRecvPortId() override { return w->recvPortId; }
    bool isWriteAck() override { return w->writeAck; }
    int getConnectionKind() override { return w->connectionKind; }

    void writeMemReadData(const QByteArray& data) override { w->writeMemReadData(data); }
    void setMCUState(int state) override { w->setMCUState(state); }
    void setDebugMonitorActive(bool on) override { w->debugMonitorActive = on; }
    void printLog(const QString& text, const QString& colour) override { w->printLog(text, colour); }
    void printError(const QString& text) override { w->printError(text); }

    QWidget* dialogParent() override { return w; }

    void disconnectLink() override
    {
        if (QMetaObject::invokeMethod(w, "on_actionDisconnect_triggered", Qt::DirectConnection))
            return;
        // Without the Disconnect action: close the link and show it.
        w->serialPort->closePort();
        w->setMCUState(0);
    }

private:
    Tarvik* w;
};

} // namespace

KTLinkHost* createMainWindowLinkHost(Tarvik* mainWindow)
{
    return new MainWindowLinkHost(mainWindow);
}

int linkTechIndex(Tarvik* mainWindow)
{
    if (!mainWindow->project)
        return -1;
    static const char* const names[] = {"T4", "T5", "D6", "Y5", "Y6", "Y7"};
    for (int i = 0; i < 6; ++i)
        if (mainWindow->technology.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
