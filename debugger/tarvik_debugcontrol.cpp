// Debugging control: the MCU's debug support on and off, Start, Disable and
// Reset Debugging, Run, and the enabled states of the debug actions and of
// the user action group.
#include "tarvik.h"

#include "debugqueries.h"
#include "ktproject.h"
#include "kteditor.h"
#include "ktserialport.h"
#include "tarvikform.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QThread>
#include <QTimer>

namespace {

const QByteArray ResetRequest("\x11\x07", 2);
const char DebugStart = '\x14';
const char DebugEnd = '\x15';
const QString UartControl = QStringLiteral("1f800004");
const QString SystemControl = QStringLiteral("1f800700");
const QString IrqNest = QStringLiteral("01001ff4");
const QString DebugResume = QStringLiteral("1f800c03");

// The debug actions in the order of the action-set table.
struct DebugActions
{
    QAction* start;
    QAction* interrupt;
    QAction* disable;
    QAction* cont;
    QAction* over;
    QAction* out;
    QAction* in;
};

DebugActions debugActions(Ui_Tarvik* ui)
{
    return {ui->actionStart_Debugging, ui->actionInterrupt, ui->actionStop_Debugging, ui->actionContinue,
            ui->actionStep_Over,       ui->actionStep_Out,  ui->actionStep_In};
}

void setActions(Ui_Tarvik* ui, bool start, bool disable, bool steps)
{
    const DebugActions a = debugActions(ui);
    a.start->setEnabled(start);
    a.interrupt->setEnabled(false);
    a.disable->setEnabled(disable);
    for (QAction* step : {a.cont, a.over, a.out, a.in})
        step->setEnabled(steps);
}

// One word of the MCU read as a number; false (and a line in the output pane)
// when the monitor gave no readable answer.
bool readWord(Tarvik* w, const QString& address, quint32& value)
{
    const QStringList words = w->readMemory(address, "1");
    bool ok = false;
    if (w->primitiveOk && !words.isEmpty())
        value = quint32(words.first().toLongLong(&ok, 16));
    return ok;
}

QString hexText(quint32 value)
{
    return QString::number(value, 16);
}

} // namespace

void Tarvik::setDebugHaltedActions()
{
    debugging = true;
    setActions(ui, false, true, true);
}

void Tarvik::setDebugReadyActions()
{
    // A program running under the debugger can be interrupted; starting
    // again waits for debugging to end.
    setActions(ui, !debugging, false, false);
    ui->actionInterrupt->setEnabled(debugging);
}

void Tarvik::setDebugEndedActions()
{
    debugging = false;
    stopLocation.address.clear();
    stopLocation.line = -1;
    // A step of this session means nothing in the next one.
    stepSession.active = false;
    setActions(ui, false, false, false);
}

void Tarvik::setUserActionsEnabled(bool on)
{
    for (QAction* a : {ui->actionBuild, ui->actionBuild_Debug, ui->actionDisconnect, ui->actionCore_Registors_View,
                       ui->actionPeripheral_Registors_View, ui->actionRun, ui->actionUpload})
        a->setEnabled(on);
    ui->lineEdit->setEnabled(on);
    ui->lineEdit->setFocus(Qt::OtherFocusReason);
}

void Tarvik::setDebugSupport(bool on)
{
    debugSupportOn = on;
    ui->menuDebug->setEnabled(on);
    ui->actionDebugger->setChecked(on);
}

bool Tarvik::waitForDebuggerGreeting()
{
    // The boot ROM greets the debugger ("hello from MCU debugger"): the MCU
    // state 3 with its monitor answering.
    return waitForMcu([this] { return mcuState == 3 && debugMonitorActive; });
}

bool Tarvik::waitForMcu(const std::function<bool()>& ready, int boundMs)
{
    if (boundMs < 0)
        boundMs = replyWaitMs;
    QEventLoop loop;
    QTimer watch;
    QElapsedTimer elapsed;
    elapsed.start();
    connect(&watch, &QTimer::timeout, &loop, [&] {
        if (ready() || elapsed.elapsed() >= boundMs || mcuState == 0 || !isPortOpen())
            loop.quit();
    });
    watch.start(10);
    if (!ready())
        loop.exec(QEventLoop::AllEvents);
    return ready();
}

void Tarvik::on_actionDebugger_triggered()
{
    setDebugEndedActions();
    if (debugSupportOn) {
        setDebugSupport(false);
        printOutput("Debugger off: the MCU restarts without debugging");
        if (connectionKind == 1)
            return;
        // A refused write (no connection) has shown its box; nothing can answer it.
        if (romVersion == 4) {
            writeData(ResetRequest + DebugEnd, false);
            return;
        }
        writeData(ResetRequest, false);
        if (mcuState == 0)
            return;
        waitMemWriteDone();
        writeData(QByteArray(1, DebugEnd), false);
        return;
    }
    // On once the MCU says so; until then the switch and the Debug menu stay off.
    setDebugSupport(false);
    bool on = false;
    if (connectionKind == 1) {
        on = enterDebugMode();
    } else {
        // The reset ends the program and its monitor; the boot ROM's answer tells.
        debugMonitorActive = false;
        if (romVersion == 4) {
            writeData(ResetRequest + DebugStart, false);
            if (mcuState != 0)
                waitMemWriteDone();
        } else {
            writeData(ResetRequest, false);
            if (mcuState != 0) {
                waitMemWriteDone();
                writeData(QByteArray(1, DebugStart), false);
            }
        }
        on = mcuState != 0 && waitForDebuggerGreeting();
    }
    if (on) {
        setDebugSupport(true);
        ui->actionStart_Debugging->setEnabled(true);
        printOutput("Debugger on: the MCU restarts in its boot ROM for debugging; set breakpoints, then Start "
                    "Debugging");
    } else if (mcuState != 0 && isPortOpen()) {
        printError("Debugger: the MCU did not answer the debug start, the debugger stays off; check the "
                   "connection and choose Tool > Debugger again");
    }
}

void Tarvik::enableDebugRegisters()
{
    primitiveOk = false;
    if (!requireDebugState())
        return;
    quint32 uart = 0;
    quint32 sys = 0;
    if (!readWord(this, UartControl, uart) || !readWord(this, SystemControl, sys)) {
        primitiveOk = false;
        return;
    }
    primitiveOk = writeMemory(IrqNest, "0") && writeMemory(SystemControl, hexText((sys & 0xffffu) | 0x3u))
                  && writeMemory(UartControl, hexText((uart & ~0xff00u) | 0x2u));
}

void Tarvik::enableDebugRegistersJtag()
{
    quint32 sys = 0;
    primitiveOk = false;
    if (!readWord(this, SystemControl, sys)) {
        primitiveOk = false;
        return;
    }
    primitiveOk = writeMemory(IrqNest, "0") && writeMemory(SystemControl, hexText((sys & 0xffffu) | 0x3u));
}

void Tarvik::disableDebugRegisters()
{
    primitiveOk = false;
    if (!requireDebugState())
        return;
    quint32 sys = 0;
    if (!readWord(this, SystemControl, sys)) {
        primitiveOk = false;
        return;
    }
    writeMemory(SystemControl, hexText(sys & 0xfffcu));
}

void Tarvik::releaseTarget()
{
    if (!requireDebugState())
        return;
    const bool halted = mcuState == 3;
    writeMemory(DebugResume, "1");
    debugging = false;
    // A target halted in its monitor runs on only after the go command.
    if (halted && primitiveOk) {
        writeData(QByteArray("g"), false);
        setMCUState(2);
    }
}

void Tarvik::on_actionStart_Debugging_triggered()
{
    // Without the tables no halt could be shown nor a step planned.
    if (!debugQueries && (!project || !project->isDebugBuild())) {
        printError("Start Debugging: " + noDebugTablesText());
        return;
    }
    if (!requireDebugState())
        return;
    // Debugging is on, but the step actions wait for the first halt.
    debugging = true;
    haltPending = false;
    stepSession.active = false;
    setActions(ui, false, true, false);
    ++debugBusy;
    if (connectionKind == 1)
        enableDebugRegistersJtag();
    else
        enableDebugRegisters();
    bool started = primitiveOk;
    if (started) {
        applyBreakpoints();
        started = primitiveOk;
    }
    if (started) {
        primitiveOk = false;
        runToMain();
        started = primitiveOk;
    }
    if (!started) {
        // Nothing runs: the user may start again.
        setDebugEndedActions();
        if (mcuState != 0 && isPortOpen()) {
            printError("Start Debugging: the MCU did not answer or there is no start address; debugging not started");
            ui->actionStart_Debugging->setEnabled(ui->menuDebug->isEnabled());
        }
    }
    endDebugOperation();
}

void Tarvik::on_actionStop_Debugging_triggered()
{
    if (!requireDebugState())
        return;
    ++debugBusy;
    disableDebugRegisters();
    releaseTarget();
    setDebugEndedActions();
    haltPending = false;
    endDebugOperation();
}

void Tarvik::on_actionReset_Debugging_triggered()
{
    if (!requireDebugState() || !project)
        return;
    setUserActionsEnabled(true);
    setActions(ui, true, false, false);
    jumpTo(loadAddress);
    stopLocation.file.clear();
    stopLocation.line = -1;
    for (KTEditor* editor : qAsConst(editors)) {
        if (editor->isVisible())
            editor->update();
    }
}

void Tarvik::on_actionRun_triggered()
{
    if (connectionKind == 1) {
        writeData(QByteArray("R"), false);
        if (mcuState != 0)
            waitMemWriteDone();
        setMCUState(3);
        runToMain();
        setMCUState(1);
    } else if (romVersion == 1) {
        writeData(ResetRequest, false);
        pause(100);
        if (mcuState != 0 && romMenuStep(2, "3", SIGNAL(romMenuAddrReady())))
            romMenuStep(3, loadAddress + "\n", SIGNAL(romMenuValueReady()));
        romMenuWait = 6;
    } else {
        // The boot ROM's monitor answers the reset; its jump starts the
        // loaded program, which then runs (the label says so).
        // The boot ROM greets right after its acknowledge: the jump waits for
        // that greeting (not one read before the acknowledge), so that the
        // label shows the program that runs.
        int greetedAtAck = -1;
        const QMetaObject::Connection atAck = connect(serialPort, &KTSerialPort::memWriteDone, this, [&] {
            if (greetedAtAck < 0)
                greetedAtAck = greetingsSeen;
        });
        writeData(ResetRequest, false);
        const bool acknowledged = mcuState != 0 && waitMemWriteDone();
        disconnect(atAck);
        if (acknowledged) {
            waitForMcu([&] { return greetedAtAck >= 0 && greetingsSeen > greetedAtAck; });
            setMCUState(1);
            jumpTo(loadAddress);
        }
    }
    runTimer.start();
}

void Tarvik::handleSkip()
{
    printOutput("skipped");
    setUserActionsEnabled(true);
}

DebugQueries* Tarvik::debugInfo()
{
    if (debugQueries)
        return debugQueries;
    return projectDebugQueries(project);
}

void Tarvik::endDebugOperation()
{
    if (debugBusy > 0)
        --debugBusy;
    if (debugBusy == 0 && haltPending) {
        haltPending = false;
        QMetaObject::invokeMethod(this, &Tarvik::updateDebugData, Qt::QueuedConnection);
    }
}
