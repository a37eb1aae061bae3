// Run control: Step Over, Step In, Step Out and Continue with the two
// hardware breakpoint registers, and the handling of each halt report.
#include "tarvik.h"

#include "debugqueries.h"
#include "hexhelpers.h"
#include "ktproject.h"
#include "tablewindow.h"
#include "tarvikform.h"

#include <QAction>
#include <QMenu>

#include <utility>

namespace {

const QString BrkOff = QStringLiteral("1FFFFFFF");
const QString DebugResume = QStringLiteral("1f800c03");
const QString IrqPc = QStringLiteral("01001ff8");

bool isActive(const BreakpointRecord& bp)
{
    return bp.enabled && bp.line >= 0;
}

// Loads Tarvik::brk0 and brk1 into the registers, then lets the target run:
// "1" to the resume register and the go command. Stops at the first write
// that gets no answer and says so; false then.
bool loadAndResume(Tarvik* w, const QString& operation)
{
    const bool written = w->writeMemory(w->brk0RegAddr, w->brk0) && w->writeMemory(w->brk1RegAddr, w->brk1)
                         && w->writeMemory(DebugResume, "1");
    if (!written) {
        w->endDebuggingAfterFailure(operation);
        return false;
    }
    w->writeData(QByteArray("g"), false);
    return true;
}

// Moves a register value by +8 or -8; "1FFFFFFF" and a value that is not
// hexadecimal stay as they are.
QString moved(const QString& value, bool up)
{
    if (value == BrkOff)
        return value;
    const QString result = up ? hexAdd(value, "8") : hexSub(value, "8");
    return result.isEmpty() ? value : result;
}

// The step targets of the stop location; false (after the queries' own
// message) when there are none to compute.
bool stepTargets(Tarvik* w, bool in, QString& b0, QString& b1, bool& endOfFunction)
{
    DebugQueries* q = w->debugInfo();
    if (!q) {
        w->printError("No debug information: build the project with Build Debug");
        return false;
    }
    endOfFunction = false;
    if (!q->findNextBreakpoint(w->stopLocation.address, in, b0, b1, endOfFunction))
        return false;
    if (b0.isEmpty())
        std::swap(b0, b1);
    return true;
}

// One of the four action slots: a step that resumed the target switches to
// the ready set; one that sent nothing leaves the halted set and says so.
void runAction(Tarvik* w, bool (Tarvik::*operation)(), const QString& nothingSent)
{
    if (!w->requireDebugState())
        return;
    ++w->debugBusy;
    if ((w->*operation)()) {
        w->setDebugReadyActions();
        w->setMCUState(2);
    } else if (w->debugging) {
        w->printOutput(nothingSent);
    }
    w->endDebugOperation();
}

// Steps to the targets the tables give (Step Over or Step In). Result: 1 the
// target was resumed, 0 nothing was sent, -1 the line ends its function and
// there are no targets.
int makeStep(Tarvik* w, bool in)
{
    if (!w->requireDebugState())
        return 0;
    QString b0;
    QString b1;
    bool endOfFunction = false;
    if (!stepTargets(w, in, b0, b1, endOfFunction))
        return 0;
    if (b0.isEmpty())
        return endOfFunction ? -1 : 0;
    w->brk0 = b0;
    w->brk1 = b1.isEmpty() ? BrkOff : b1;
    const QString tag = in ? "STEPIN" : "STEPOVER";
    w->printInfo(tag + " set brk0 at " + w->brk0 + " " + tag + " set brk1 at " + w->brk1);
    return loadAndResume(w, in ? "Step In" : "Step Over") ? 1 : 0;
}

} // namespace

void Tarvik::endDebuggingAfterFailure(const QString& operation)
{
    setDebugEndedActions();
    haltPending = false;
    // A lost port or a disconnected MCU has been reported by the link.
    if (mcuState == 0 || !isPortOpen())
        return;
    printError(operation + ": no answer from the MCU, debugging ended");
    ui->actionStart_Debugging->setEnabled(ui->menuDebug->isEnabled());
}

bool Tarvik::stepOver()
{
    const int made = makeStep(this, false);
    if (made < 0)
        return stepOut();
    if (made == 0)
        return false;
    printInfo("step over ...");
    setMCUState(2);
    return true;
}

bool Tarvik::stepIn()
{
    if (makeStep(this, true) <= 0)
        return false;
    // Only a step that was made has a frame to come back to.
    frameStack.append(stopLocation);
    printInfo("step in ...");
    setMCUState(2);
    return true;
}

bool Tarvik::stepOut()
{
    if (!requireDebugState() || frameStack.isEmpty())
        return false;
    const BreakpointRecord halted = stopLocation;
    stopLocation = frameStack.takeLast();
    if (!stepOver()) {
        // Nothing was sent: the target still stands where it halted.
        frameStack.append(stopLocation);
        stopLocation = halted;
        return false;
    }
    printInfo("step out ...");
    return true;
}

bool Tarvik::continueRun()
{
    if (!requireDebugState())
        return false;
    brk0 = BrkOff;
    brk1 = BrkOff;
    for (int i = 1; i < breakpoints.size(); ++i) {
        if (!isActive(breakpoints[i]))
            continue;
        if (brk0 == BrkOff)
            brk0 = breakpoints[i].address;
        else if (brk1 == BrkOff)
            brk1 = breakpoints[i].address;
        else
            printError("Debugger can not have more than two breakpoints enabled");
    }
    if (!loadAndResume(this, "Continue"))
        return false;
    printInfo("continue ...");
    setMCUState(2);
    return true;
}

bool Tarvik::continueSpecial()
{
    if (!requireDebugState())
        return false;
    cont2Pending = false;
    if (cont2Slot == 0)
        brk0 = cont2Address;
    else if (cont2Slot == 1)
        brk1 = cont2Address;
    const auto isFree = [](const QString& value) { return value.isEmpty() || value == BrkOff; };
    for (int i = 1; i < breakpoints.size(); ++i) {
        if (!isActive(breakpoints[i]) || breakpoints[i].address == cont2Address)
            continue;
        if (isFree(brk0))
            brk0 = breakpoints[i].address;
        else if (isFree(brk1))
            brk1 = breakpoints[i].address;
        else
            printError("Debugger can not have more than two breakpoints enabled");
    }
    if (brk0.isEmpty())
        brk0 = BrkOff;
    if (brk1.isEmpty())
        brk1 = BrkOff;
    printInfo("CONT2 set brk0 " + brk0 + " brk1 " + brk1);
    if (!loadAndResume(this, "Continue"))
        return false;
    printInfo("cont2 ...");
    setMCUState(2);
    return true;
}

void Tarvik::on_actionStep_Over_triggered()
{
    runAction(this, &Tarvik::stepOver,
              "Step Over: no step target (a step needs an enabled breakpoint); the target stays halted");
}

void Tarvik::on_actionStep_In_triggered()
{
    runAction(this, &Tarvik::stepIn,
              "Step In: no step target (a step needs an enabled breakpoint); the target stays halted");
}

void Tarvik::on_actionStep_Out_triggered()
{
    runAction(this, &Tarvik::stepOut, "Step Out: no step to return from; the target stays halted");
}

void Tarvik::on_actionContinue_triggered()
{
    runAction(this, &Tarvik::continueRun, "Continue: nothing sent; the target stays halted");
}

void Tarvik::updateDebugData()
{
    // A halt that comes while an operation talks to the MCU waits for its end.
    if (debugBusy > 0) {
        haltPending = true;
        return;
    }
    if (!requireDebugState())
        return;
    printInfo("update debug data ...");
    if (!debugging)
        return;
    ++debugBusy;
    if (cont2Pending) {
        if (continueSpecial())
            setDebugReadyActions();
        endDebugOperation();
        return;
    }
    const int located = updateDebugView();
    if (located < 0) {
        endDebuggingAfterFailure("Halt");
    } else if (located == 0) {
        if (specialBrkPhase == 1) {
            // The registers still stand 8 bytes up from the last halt outside
            // the debug area: put them back where the step or continue put them.
            brk0 = moved(brk0, false);
            brk1 = moved(brk1, false);
            if (!writeMemory(brk0RegAddr, brk0) || !writeMemory(brk1RegAddr, brk1)) {
                specialBrkPhase = 0;
                endDebuggingAfterFailure("Halt");
                endDebugOperation();
                return;
            }
        }
        specialBrkPhase = 0;
        ui->vartable->setTableType(0);
        setDebugHaltedActions();
    } else {
        const QStringList words = readMemory(IrqPc, "1");
        if (!primitiveOk || words.isEmpty()) {
            endDebuggingAfterFailure("Halt");
            endDebugOperation();
            return;
        }
        const QString pc = words.first();
        DebugQueries* q = debugInfo();
        const QString end = q ? q->functionEndAt(pc) : QString();
        printInfo("REACH out of debug area at " + pc + " function end at " + end);
        const bool up = specialBrkPhase == 0;
        specialBrkPhase = up ? 1 : 0;
        brk0 = moved(brk0, up);
        brk1 = moved(brk1, up);
        printInfo(QString("special breakpoint handle ") + (up ? "0" : "1") + " to set brk0 at " + brk0
                  + " brk1 at " + brk1);
        loadAndResume(this, "Halt");
    }
    endDebugOperation();
}
