#ifndef KTLINKHOST_H
#define KTLINKHOST_H

// What the serial link object needs of the main window: the link options,
// the state and log calls of the decoder, the error printer and the
// Disconnect action. The main window answers through an adapter; tests give
// their own.

#include <QByteArray>
#include <QString>

class QWidget;
class Tarvik;

class KTLinkHost
{
public:
    virtual ~KTLinkHost() = default;

    virtual bool usePortIds() = 0;
    virtual bool isUartSync() = 0;
    virtual int getPortId() = 0;
    virtual int getRecvPortId() = 0;
    virtual bool isWriteAck() = 0;
    virtual int getConnectionKind() = 0;

    virtual void writeMemReadData(const QByteArray& data) = 0;
    virtual void setMCUState(int state) = 0;
    virtual void setDebugMonitorActive(bool on) = 0;
    virtual void printLog(const QString& text, const QString& colour) = 0;
    virtual void printError(const QString& text) = 0;

    // Parent of the link's message boxes.
    virtual QWidget* dialogParent() = 0;
    // The Disconnect action, run after a lost port has been closed.
    virtual void disconnectLink() = 0;
    // The port is gone: told before the warning, so that the operation that
    // runs ends at once.
    virtual void linkLost() {}
};

// The adapter that answers for the main window (owned by the caller).
KTLinkHost* createMainWindowLinkHost(Tarvik* mainWindow);

// The open project's technology index (0 T4 .. 5 Y7), -1 without a project.
int linkTechIndex(Tarvik* mainWindow);

#endif // KTLINKHOST_H
