// Debugging control: the MCU's debug support on and off, Start, Disable and
// Reset Debugging, Run, and the enabled states of the debug actions and of
// the user action group.
#include "tarvik.h"

#include "afterread.h"
#include "debugqueries.h"
#include "halvorun.h"
#include "ktproject.h"
#include "recordfile.h"
#include "kteditor.h"
#include "ktserialport.h"
#include "linkoperation.h"
#include "mcurule.h"
#include "tablewindow.h"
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
const QString BreakpointOff = QStringLiteral("1FFFFFFF");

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

// Both hardware breakpoint registers off; true when there are none to
// write (no project named them) or both writes were acknowledged.
bool breakpointsDisarmed(Tarvik* w)
{
    if (w->brk0RegAddr.isEmpty() || w->brk1RegAddr.isEmpty())
        return true;
    w->brk0 = w->brk1 = BreakpointOff;
    return w->writeMemory(w->brk0RegAddr, w->brk0) && w->writeMemory(w->brk1RegAddr, w->brk1);
}

// Over JTAG the probe holds the MCU without resetting it: debugging (the
// system block word's two low bits) stays on with the breakpoint registers
// an earlier session armed, and would halt the next program at them. Takes
// both out where debugging is on; false when the MCU gave no answer.
bool debuggingTakenOut(Tarvik* w)
{
    quint32 sys = 0;
    if (!readWord(w, SystemControl, sys))
        return false;
    return (sys & 0x3u) == 0 || (w->writeMemory(SystemControl, hexText(sys & 0xfffcu)) && breakpointsDisarmed(w));
}

// After a missing answer over JTAG: nothing is known to answer on the open
// port; the operation's line says what to do.
void fellSilent(Tarvik* w)
{
    if (w->mcuState == 0 || !w->isPortOpen() || !w->busy.endedBy.isEmpty())
        return;
    w->setMCUState(4);
    McuRule::set(w, McuRule::Doing::Silent);
}

const QString PushReset = QStringLiteral("push the MCU's reset button (it switches debugging off), then ");

// Tool > Debugger off over JTAG: the probe's Run letter holds the MCU and
// its monitor takes debugging out (the system word's debug bits, both
// breakpoint registers). No break request reaches a program that runs under
// the debugger over JTAG, and the probe lets no held program go on where it
// stood: that program starts again at its load address without the
// debugger, as Run starts it. Otherwise (a halt, the debugger's boot ROM)
// the probe holds the MCU until Run. One line says which.
void jtagDebuggerOff(Tarvik* w, bool running)
{
    LinkOperation off(w, "Debugger off: ");
    if (!w->enterRomMode() || !debuggingTakenOut(w)) {
        off.fail("the MCU did not answer, debugging may still be on in it: " + PushReset + "Run");
        fellSilent(w);
        return;
    }
    if (!running) {
        w->printOutput("Debugger off: the JTAG probe holds the MCU, debugging taken out; Run starts the program");
        return;
    }
    w->setMCUState(3);  // the probe's monitor takes the jump
    w->primitiveOk = false;
    w->runToMain();
    if (w->primitiveOk) {
        w->printOutput("Debugger off: the program restarts without the debugger (over JTAG the probe holds the MCU "
                       "to take debugging out, and the program starts again at its load address)");
    } else if (off.failed()) {
        off.fail("the MCU did not answer the jump to the program, debugging is off in it: Run starts the program");
        fellSilent(w);
    } else if (w->mcuState != 0) {
        w->setMCUState(1);  // no load address: said; the probe's monitor answers
    }
}

// Run over JTAG: the probe's Run letter holds the MCU (also a program under
// the debugger), its monitor takes debugging out, and its jump starts the
// program at the load address. A missing or late answer ends Run with one
// line that says what to do; nothing more is sent.
void jtagRun(Tarvik* w)
{
    LinkOperation run(w, "Run: ");
    const QString again = "the program was not started: " + PushReset + "Run again";
    w->writeData(QByteArray("R"), false);
    if (w->mcuState == 0 || !w->waitMemWriteDone()) {
        run.fail("the JTAG probe did not answer Run; " + again);
        fellSilent(w);
        return;
    }
    w->setMCUState(3);
    // The program runs without debugging, which an earlier session (of
    // this window or another) may have left on.
    if (!debuggingTakenOut(w)) {
        run.fail("the MCU did not answer in time when its debug settings were read and cleared; " + again);
        fellSilent(w);
        return;
    }
    w->primitiveOk = false;
    w->runToMain();
    // The acknowledged jump started the program, which runs now (the label
    // says so); without it the probe's monitor answers.
    if (w->primitiveOk)
        return;
    if (run.failed()) {
        run.fail("the MCU did not answer the jump to the program; " + again);
        fellSilent(w);
    } else if (w->mcuState != 0) {
        w->setMCUState(1);
    }
}

} // namespace

void Tarvik::setDebugHaltedActions()
{
    debugging = true;
    debugPhase = DebugHalted;
    updateControls();
}

void Tarvik::setDebugReadyActions()
{
    // The target runs: the last halt's line is no longer where it stands.
    debugPhase = debugging ? DebugRunning : DebugEnded;
    clearHaltViews(false);
    updateControls();
}

void Tarvik::setDebugEndedActions()
{
    debugging = false;
    debugPhase = DebugEnded;
    // A step of this session means nothing in the next one.
    stepSession.active = false;
    clearHaltViews(true);
    updateControls();
}

void Tarvik::clearHaltViews(bool rows)
{
    stopLocation.address.clear();
    stopLocation.line = -1;
    for (KTEditor* editor : qAsConst(editors)) {
        editor->paintDebugLine();
        editor->update();
    }
    if (!rows)
        return;
    varList.clear();
    for (VariableRecord& watched : monitoredVars)
        watched.value.clear();
    if (ui->vartable->getType() == 0)
        ui->vartable->setTableType(0);
}

void Tarvik::setUserActionsEnabled(bool)
{
    // The controls follow the state; the command line takes the keys.
    updateControls();
    ui->lineEdit->setFocus(Qt::OtherFocusReason);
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
        if (ready() || elapsed.elapsed() >= boundMs || mcuState == 0 || !isPortOpen() || exchangeEnded())
            loop.quit();
    });
    watch.start(10);
    if (!ready() && !exchangeEnded()) {
        McuWait waiting(this);
        loop.exec(QEventLoop::AllEvents);
    }
    return !exchangeEnded() && ready();
}

// The reset request and the debug start or end, as the ROM generation takes
// them; false when the reset was refused or not acknowledged.
static bool sendDebugSwitch(Tarvik* w, char code)
{
    if (w->romVersion == 4) {
        w->writeData(ResetRequest + code, false);
        return w->mcuState != 0 && w->waitMemWriteDone();
    }
    w->writeData(ResetRequest, false);
    if (w->mcuState == 0 || !w->waitMemWriteDone())
        return false;
    w->writeData(QByteArray(1, code), false);
    return true;
}

void Tarvik::on_actionDebugger_triggered()
{
    if (exchangeBusy("Debugger")) {
        updateControls();  // the check mark the click moved goes back
        return;
    }
    McuExchange exchange(this, "Debugger");
    const bool wasOn = debugSupportOn;
    const bool wasDebugging = debugging || debugPhase != DebugEnded;
    const bool wasRunning = McuRule::doing(this) == McuRule::Doing::RunsDebug;
    // No reset request passes the Halvo adapter, which would take it for
    // itself: what needs one there is refused before anything changes.
    const bool viaAdapter = halvoConnected();
    const QString refused = !wasOn && viaAdapter ? HalvoRun::debugStartRefusal(*this, "Tool > Debugger") : QString();
    if (!refused.isEmpty()) {
        printError(refused);
        updateControls();  // the check mark the click moved goes back
        return;
    }
    setDebugEndedActions();
    if (wasOn && viaAdapter) {
        HalvoRun::debuggerOff(*this, wasDebugging);
        updateControls();
        return;
    }
    if (wasOn && connectionKind == 1) {
        jtagDebuggerOff(this, wasRunning);
        updateControls();
        return;
    }
    if (wasOn) {
        printOutput("Debugger off: the MCU restarts without debugging");
        // The boot ROM greets after the reset: its greeting sets the state.
        const int greeted = greetingsSeen;
        debugMonitorActive = false;
        if (sendDebugSwitch(this, DebugEnd) && !waitForMcu([&] { return greetingsSeen > greeted; }) && mcuState == 3)
            setMCUState(1);  // acknowledged by the boot ROM, which did not greet
        if (mcuState == 3 && isPortOpen() && !exchangeEnded()) {
            printError("Debugger: the MCU did not answer the reset; check the connection");
            setMCUState(4);
        }
        updateControls();
        return;
    }
    bool on = false;
    // The reset request was answered: the MCU is heard, whatever follows.
    bool acknowledged = false;
    if (connectionKind == 1) {
        // The probe's debug mode holds the MCU for the debugger; without its
        // answer nothing is known to answer, and one line says what to do.
        LinkOperation start(this, "Debugger: ");
        on = enterDebugMode();
        if (!on) {
            start.fail("the JTAG probe did not answer the debug start, the debugger stays off: push the MCU's "
                       "reset button, then choose Tool > Debugger again");
            fellSilent(this);
        }
    } else if (viaAdapter) {
        on = HalvoRun::debugStart(*this);
    } else {
        // The reset ends the program and its monitor; the boot ROM's answer tells.
        debugMonitorActive = false;
        acknowledged = sendDebugSwitch(this, DebugStart);
        on = acknowledged && waitForDebuggerGreeting();
    }
    updateControls();
    if (on && debugSupportOn) {
        // The session reads the record of the program on the MCU: what a
        // project read under way gives is said as the read ends.
        const KTProject* const opened = project;
        const auto said = [this, opened, viaAdapter] {
            if (project != opened || !debugSupportOn)
                return;
            if (project)
                project->holdRecordForSession();
            printOutput(viaAdapter ? HalvoRun::debuggerOnText(debuggerOnText()) : debuggerOnText());
            // Sources edited since the program on the MCU was built, read beside
            // the window; the controls stay as while the Debugger runs.
            QString changed;
            if (project && project->record().debugTablesValid) {
                DebugOperation reading(this);
                updateControls();
                changed = project->changedDebugSource(project->record());
            }
            if (!changed.isEmpty())
                printOutput(RecordKeeper::changedLine(changed));
        };
        if (AfterRead::recordAwaitsRead(project))
            AfterRead::run(project, this, said);
        else
            said();
    } else if (connectionKind != 1 && mcuState != 0 && isPortOpen() && !exchangeEnded()
               && (acknowledged || McuRule::unheardText(this).isEmpty())) {
        // (An MCU never heard has been said by the wait, with the port and rate;
        // one that answered the reset but did not greet has not.)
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
    updateControls();
}

void Tarvik::on_actionStart_Debugging_triggered()
{
    if (exchangeBusy("Start Debugging"))
        return;
    // The session's tables are those the project read under way gives: it
    // starts as the read ends.
    if (AfterRead::recordAwaitsRead(project)
        && !AfterRead::run(project, this, [this] {
               if (ui->actionStart_Debugging->isEnabled())
                   on_actionStart_Debugging_triggered();
           }))
        return;
    // Without the tables no halt could be shown nor a step planned.
    if (!debugQueries && (!project || !project->isDebugBuild())) {
        printError("Start Debugging: " + noDebugTablesText());
        return;
    }
    if (!requireDebugState())
        return;
    McuExchange exchange(this, "Start Debugging");
    // Debugging is on; the step actions wait for the first halt, Interrupt
    // for the program to run.
    debugging = true;
    debugPhase = DebugEnded;
    busy.dropHalt();
    stepSession.active = false;
    updateControls();
    DebugOperation operation(this);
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
    if (started) {
        setDebugReadyActions();
        if (countActiveBreakpoints() == 0)
            printOutput(QString("Start Debugging: no breakpoint is enabled, the program runs until ")
                        + (connectionKind == 1 ? "Tool > Debugger off restarts it without the debugger" : "Interrupt"));
    } else {
        // Nothing runs: the user may start again.
        setDebugEndedActions();
        if (mcuState != 0 && isPortOpen() && !exchangeEnded())
            printError("Start Debugging: the MCU did not answer or there is no start address; debugging not "
                       "started");
    }
}

void Tarvik::on_actionStop_Debugging_triggered()
{
    if (exchangeBusy("Disable Debugging") || !requireDebugState())
        return;
    McuExchange exchange(this, "Disable Debugging");
    {
        DebugOperation operation(this);
        disableDebugRegisters();
        releaseTarget();
        setDebugEndedActions();
        busy.dropHalt();
    }
    if (primitiveOk)
        printOutput("Disable Debugging: the program runs on without the debugger; Tool > Debugger switches it on "
                    "again");
}

void Tarvik::on_actionReset_Debugging_triggered()
{
    if (exchangeBusy("Reset Debugging") || !project)
        return;
    McuExchange exchange(this, "Reset Debugging");
    // Through the Halvo adapter no reset request restarts the program.
    const bool viaAdapter = halvoConnected();
    const QString refused = viaAdapter ? HalvoRun::debugStartRefusal(*this, "Reset Debugging") : QString();
    if (!refused.isEmpty()) {
        printError(refused);
        return;
    }
    // The program starts again from the MCU's reset, under the debugger,
    // with the breakpoints it had.
    printOutput("Reset Debugging: the MCU restarts the program under the debugger");
    setDebugEndedActions();
    debugMonitorActive = false;
    if (connectionKind == 1       ? enterDebugMode()
        : viaAdapter              ? HalvoRun::debugStart(*this)
                                  : sendDebugSwitch(this, DebugStart) && waitForDebuggerGreeting())
        on_actionStart_Debugging_triggered();
    else if (mcuState != 0 && isPortOpen() && !exchangeEnded())
        printError("Reset Debugging: the MCU did not answer the debug start; choose Tool > Debugger");
    updateControls();
}

void Tarvik::on_actionRun_triggered()
{
    if (exchangeBusy("Run"))
        return;
    McuExchange exchange(this, "Run");
    // The program runs without the debugger.
    setDebugEndedActions();
    if (connectionKind == 1) {
        jtagRun(this);
    } else if (halvoConnected()) {
        HalvoRun::start(*this);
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
    updateControls();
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
    // What a halt, a step or a view reads waits for a project read under way
    // whose end gives the record in use (Start Debugging goes on after it).
    if (AfterRead::recordAwaitsRead(project))
        project->awaitRead();
    return projectDebugQueries(project);
}

DebugOperation::DebugOperation(Tarvik* window) : w(window)
{
    if (w)
        ++w->busy.debugOpCount;
}

DebugOperation::~DebugOperation()
{
    if (!w || --w->busy.debugOpCount > 0)
        return;
    w->updateControls();
    // A halt report that came meanwhile is handled now.
    if (w->busy.heldHalt) {
        w->busy.heldHalt = false;
        QMetaObject::invokeMethod(w, &Tarvik::updateDebugData, Qt::QueuedConnection);
    }
}
