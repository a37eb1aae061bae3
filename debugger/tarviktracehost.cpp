// The main window as the host of the trace monitor: trace blocks of the link
// reach the window's trace-sample slot while a trace runs.
#include "tracehost.h"

#include "ktserialport.h"
#include "tarvik.h"
#include "tarvikform.h"

#include <QAction>

namespace {

// Lets a trace run over the main window's serial link. Commands and waits go through the window
// and its port, but the trace data does not pass through this object: linkTraceData connects the
// port's signal directly to the window's slot. traceLink remembers that connection, so that it is
// cut when the trace stops or this host is destroyed.
class TarvikTraceHost : public TraceHost
{
public:
    explicit TarvikTraceHost(Tarvik* window) : w(window) {}
    ~TarvikTraceHost() override { QObject::disconnect(traceLink); }

    int connectionKind() override { return w->getConnectionKind(); }
    int mcuState() override { return w->getMCUState(); }
    bool isPortOpen() override { return w->isPortOpen(); }
    void printOutput(const QString& text) override { w->printOutput(text); }
    void printError(const QString& text) override { w->printError(text); }
    void runProgram() override { emit w->ui->actionRun->triggered(false); }
    void sendCommand(const QByteArray& command) override
    {
        // The token of an earlier reply is cleared before the command goes out; cleared
        // afterwards, it could wipe out the answer to this command.
        w->getSerialPort()->setLastToken(0);
        w->writeData(command, false);
    }
    // The trace says itself what was not acknowledged.
    bool waitWriteAck() override { return !w->writeAck || w->waitMemWriteDoneFor(w->replyWaitMs); }
    bool waitWriteAckFor(int ms) override { return w->waitMemWriteDoneFor(ms); }
    void clearUartBuffer() override { w->clearSPortBuf(); }
    void dropInput() override { w->getSerialPort()->clear(QSerialPort::Input); }
    void resetDecoder() override
    {
        w->getSerialPort()->resetState();
        w->getSerialPort()->setLastToken(0);
    }
    void linkTraceData(bool on) override
    {
        // Cutting the old connection first keeps a second call with true from delivering each
        // block twice.
        QObject::disconnect(traceLink);
        traceLink = QMetaObject::Connection();
        if (on)
            traceLink = QObject::connect(w->getSerialPort(), &KTSerialPort::traceReadReady, w, &Tarvik::readProbeData);
    }
    bool refuses(const QString& action) override { return w->exchangeBusy(action); }

private:
    Tarvik* w;
    QMetaObject::Connection traceLink;
};

} // namespace

// The caller owns the host; the window must outlive it.
TraceHost* createMainWindowTraceHost(Tarvik* mainWindow)
{
    return new TarvikTraceHost(mainWindow);
}
