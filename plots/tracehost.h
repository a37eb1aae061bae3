#ifndef TRACEHOST_H
#define TRACEHOST_H

// What the trace monitor needs of the main window: the state of the link,
// its write path with the write acknowledge, the output pane, the Run action
// and the hand-over of trace blocks. The program answers through the main
// window's adapter (createMainWindowTraceHost); a monitor without a host
// traces nothing.

#include <QByteArray>
#include <QString>

class Tarvik;

class TraceHost
{
public:
    virtual ~TraceHost() = default;

    virtual int connectionKind() = 0;
    virtual int mcuState() = 0;
    virtual bool isPortOpen() = 0;
    virtual void printOutput(const QString& text) = 0;
    virtual void printError(const QString& text) = 0;
    // The Run action, also while it is shown disabled.
    virtual void runProgram() = 0;
    // A command after the link's last event was set to none; then its write
    // acknowledge, waited for within the link's bound or at most ms.
    virtual void sendCommand(const QByteArray& command) = 0;
    virtual bool waitWriteAck() = 0;
    virtual bool waitWriteAckFor(int ms) = 0;
    // The window's UART buffer, the link's unread input, the decoder's state
    // (its start state, last event none).
    virtual void clearUartBuffer() = 0;
    virtual void dropInput() = 0;
    virtual void resetDecoder() = 0;
    // The link's trace blocks go to the window's trace-sample slot (on) or
    // to nobody (off); at most one such connection exists.
    virtual void linkTraceData(bool on) = 0;
    // True, having said so in one line, when the user's `action` must wait:
    // the window waits on the MCU.
    virtual bool refuses(const QString& action)
    {
        Q_UNUSED(action);
        return false;
    }
};

// The adapter that answers for the main window (owned by the caller).
TraceHost* createMainWindowTraceHost(Tarvik* mainWindow);

#endif // TRACEHOST_H
