// The roads through the Halvo adapter: no reset request, which would reset
// the adapter and leave it at another rate than the link's.
#include "halvorun.h"

#include "ktserialport.h"
#include "mcurule.h"
#include "settingsdialog.h"
#include "tarvik.h"

#include <QMutexLocker>

namespace {

const char DebugStart = '\x14';
const char HaltByte = '\x06';  // the running program's debug monitor enters on it
const char DebugEnd = '\x15';
const QString DirectOn = QStringLiteral("Debugger on: the MCU restarts in its boot ROM for debugging; ");
const QString AdapterOn =
    QStringLiteral("Debugger on: the MCU's boot ROM serves the debugger (through the Halvo adapter it is not "
                   "restarted); ");

// The program runs, or debugging goes on in it: what the kept MCU state
// says.
bool programRuns(const Tarvik& w)
{
    switch (McuRule::Doing(w.mcuDoing)) {
    case McuRule::Doing::Runs:
    case McuRule::Doing::RunsDebug:
    case McuRule::Doing::Halted:
        return true;
    case McuRule::Doing::Debugger:
        // The debug monitor of a session's program (at a halt, in a step).
        return w.debugging || w.debugPhase != Tarvik::DebugEnded;
    default:
        return false;
    }
}

} // namespace

void HalvoRun::start(Tarvik& w)
{
    if (w.mcuState != 1) {
        w.printError("Run: through the Halvo adapter the MCU is not reset from here (the reset request would reset "
                     "the adapter): press the MCU's reset button, then Run");
        return;
    }
    if (w.loadAddress.isEmpty()) {
        w.printError("Run: no load address to start the program at: upload the program first");
        return;
    }
    if (w.romVersion >= 2) {
        // The boot ROM's monitor: its jump starts the program.
        w.jumpTo(w.loadAddress);
        return;
    }
    // The boot ROM 1.0 menu: run at an address.
    const bool ran = w.romMenuStep(2, "3", SIGNAL(romMenuAddrReady()))
                     && w.romMenuStep(3, w.loadAddress + "\n", SIGNAL(romMenuValueReady()));
    w.romMenuWait = 6;
    if (!ran && w.mcuState != 0)
        w.printError("Run: the boot ROM menu did not answer; press the MCU's reset button, then Run");
}

QString HalvoRun::programRunsRefusal(const Tarvik& w, const QString& action)
{
    if (!programRuns(w))
        return QString();
    // The reset pair is the one way back to the boot ROM that does not
    // start the program in flash again, and the adapter takes it for itself.
    return action + ": the MCU runs its program and through the Halvo adapter it cannot be taken back to its boot "
           "ROM (the reset request would reset the adapter, the reset button starts a program in flash again): "
           "Disconnect, untick \"Use Debug Interface\", Connect to the MCU's own UART, then " + action;
}

QString HalvoRun::loadRefusal(const Tarvik& w, const QString& action)
{
    const QString refusal = programRunsRefusal(w, action);
    if (refusal.isEmpty() && w.mcuState == 3)
        return action + ": the MCU's boot ROM serves the debugger; Tool > Debugger switches it off (through the "
               "Halvo adapter the MCU is not restarted), then " + action;
    return refusal;
}

QString HalvoRun::reloadRefusal(const Tarvik& w, const QString& action)
{
    // The debugger's boot ROM: Tool > Debugger hands it back.
    if (!programRuns(w))
        return loadRefusal(w, action);
    // The last load wrote the flash header that starts its program at the
    // reset: the button would start it again.
    if (w.mcuProgram.startsAtReset)
        return programRunsRefusal(w, action);
    return QString();
}

QString HalvoRun::debugStartRefusal(Tarvik& w, const QString& action)
{
    const QString refusal = programRunsRefusal(w, action);
    if (!refusal.isEmpty())
        return refusal;
    if (w.mcuState != 1 && w.mcuState != 3)
        return action + ": the MCU's boot ROM has not answered through the Halvo adapter, and the reset request "
               "may not pass it (it would reset the adapter): press the MCU's reset button, then " + action;
    if (w.mcuState == 1 && w.romVersion >= 2 && !bootRomAnswers(w))
        return noBootRomText(action);
    return QString();
}

bool HalvoRun::debugStart(Tarvik& w)
{
    // The boot ROM answers: the debug start alone, as it follows the reset
    // on a direct link, and the boot ROM greets the debugger.
    w.debugMonitorActive = false;
    w.writeData(QByteArray(1, DebugStart), false);
    return w.waitForDebuggerGreeting();
}

void HalvoRun::debuggerOff(Tarvik& w, bool wasDebugging)
{
    if (wasDebugging) {
        // The program keeps running without the debugger: nothing restarts
        // it. Its breakpoint registers are taken out at a halt: a program
        // that runs is halted for it first, its halt this exchange's own.
        DebugOperation operation(&w);
        if (w.mcuState == 2) {
            w.writeData(QByteArray(1, HaltByte), false);
            w.waitForMcu([&w] { return w.mcuState == 3 || w.mcuState == 0; });
        }
        bool takenOut = false;
        if (w.mcuState == 3) {
            w.disableDebugRegisters();
            takenOut = w.primitiveOk;
            w.releaseTarget();
        }
        w.busy.dropHalt();
        if (w.mcuState == 0 || !w.isPortOpen() || w.exchangeEnded())
            return;  // Disconnect or the lost port has said so
        if (w.mcuState == 2)
            w.setMCUState(2);  // the program runs, without the debugger now
        if (!takenOut) {
            w.printError("Debugger off: the program did not halt for its breakpoints to be taken out, and through "
                         "the Halvo adapter the MCU is not restarted: a breakpoint may still stop it; push the "
                         "MCU's reset button");
            return;
        }
        w.printOutput("Debugger off: through the Halvo adapter the MCU is not restarted (the reset request would "
                      "reset the adapter); the program runs on without the debugger");
        return;
    }
    if (w.mcuState == 3 && w.debugMonitorActive) {
        // The boot ROM's debug monitor: debugging ends, the boot ROM answers.
        w.debugMonitorActive = false;
        w.writeData(QByteArray(1, DebugEnd), false);
        w.setMCUState(1);
    }
    w.printOutput(w.mcuState == 1 ? QString("Debugger off: the MCU's boot ROM answers without debugging (through the "
                                            "Halvo adapter the MCU is not restarted)")
                                  : QString("Debugger off: through the Halvo adapter the MCU is not restarted (the "
                                            "reset request would reset the adapter)"));
}

QString HalvoRun::debuggerOnText(const QString& direct)
{
    return direct.startsWith(DirectOn) ? AdapterOn + direct.mid(DirectOn.size()) : direct;
}

bool HalvoRun::bootRomAnswers(Tarvik& w)
{
    // Y6's and Y7's boot ROM greets alike whether or not it then starts a
    // program in flash: one read of the UART control word, which the boot
    // ROM answers and a running program passes over, tells.
    bool answered = false;
    const QMetaObject::Connection read =
        QObject::connect(w.serialPort, &KTSerialPort::memReadReady, &w, [&answered] { answered = true; });
    {
        QMutexLocker lock(&w.memReadMutex);
        w.memReadBuf.clear();
    }
    w.writeData(QByteArray("r1f800004 1\r"), false);
    w.waitForMcu([&answered] { return answered; });
    QObject::disconnect(read);
    if (answered)
        w.takeMemReadReply();
    return answered;
}

QString HalvoRun::noBootRomText(const QString& action)
{
    return action + ": the MCU's boot ROM does not answer through the Halvo adapter (a program in its flash may "
           "have started at its reset, and the reset request may not pass the adapter: it would reset it): push the "
           "MCU's reset button, then " + action + "; where the reset starts a program in flash, Disconnect, untick "
           "\"Use Debug Interface\", Connect to the MCU's own UART, then " + action;
}

QString HalvoRun::tickTheBoxText(const Tarvik& w, const QString& action)
{
    return "the Halvo adapter answers on " + w.settingsDialog->settings().name
           + ", not the MCU (it took the reset request for itself and restarted): Disconnect, tick \"Use Debug "
             "Interface\", Connect, then " + action;
}

QString HalvoRun::resetRequestRefusal(const Tarvik& w, const QString& action)
{
    if (!w.halvoConnected())
        return QString();
    return action + ": through the Halvo adapter it would reset the adapter (the reset request and a change of "
           "rate are the adapter's own: it restarts at 9600 and leaves the link); nothing is sent: push the MCU's "
           "reset button to reset the MCU, or Disconnect, untick \"Use Debug Interface\", Connect to the MCU's own "
           "UART, then " + action;
}
