// Run control: Step Over, Step In, Step Out and Continue with the two
// hardware breakpoint registers, and the handling of each halt report.
#include "tarvik.h"

#include "debugqueries.h"
#include "hexhelpers.h"
#include "ktproject.h"
#include "mcurule.h"
#include "tablewindow.h"
#include "tarvikform.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QSet>

#include <functional>

namespace {

const QString BrkOff = QStringLiteral("1FFFFFFF");
const QString DebugResume = QStringLiteral("1f800c03");
const QString IrqPc = QStringLiteral("01001ff8");
// The interrupt routine's saved context lies on the program's stack, just
// below where the program's stack pointer stood.
const uint32_t ContextSize = 0x6c;
// Registers of the 22 context words from offset 0x10 (-1: the resume address, hi, lo).
const int ContextRegs[22] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 31, -1, -1, -1, 30};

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
    // The program runs: no console read may go out until the next halt.
    w->setMCUState(2);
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

// One of the four action slots: a step that resumed the target switches to
// the ready set; one that sent nothing leaves the halted set and says so.
// The step and continue actions are off while one runs (updateControls),
// so that a second click cannot start another in its register writes.
void runAction(Tarvik* w, bool (Tarvik::*operation)(), const QString& name,
               const std::function<QString()>& nothingSent)
{
    if (w->busy.debugOps > 0 || w->exchangeBusy(name) || !w->requireDebugState())
        return;
    McuExchange exchange(w, name);
    DebugOperation debugOp(w);
    const bool resumed = (w->*operation)();
    if (w->exchangeEnded()) {
        // Disconnect or the window's close ended it and said so.
        if (w->debugging && !w->isPortOpen())
            w->setDebugEndedActions();
    } else if (resumed) {
        w->setDebugReadyActions();
        w->setMCUState(2);
    } else if (w->debugging) {
        w->updateControls();
        w->printOutput(nothingSent());
    }
}

// What the user calls a step of the given kind.
QString stepName(int mode)
{
    return mode == StepSession::Out ? "Step Out" : mode == StepSession::In ? "Step In" : "Step Over";
}

// A step of the given kind: true when the target was resumed.
bool resumedStep(Tarvik* w, int mode, const QString& said)
{
    if (!w->startStep(mode))
        return false;
    w->printInfo(said);
    w->setMCUState(2);
    return true;
}

// A planning turn of the step from the halt. The plan holds the project's
// tables, so it reads nothing from the MCU itself: each word it asks for is
// read after the turn, with nothing held, and the turn is planned anew from
// the same session (a read's wait may run what replaces the tables). A word
// the MCU does not give counts as unreadable in the next turn.
int planTurn(Tarvik* w, StepSession& session, const HaltedProgram& halt, bool first, QString& b0, QString& b1)
{
    const StepSession before = session;
    QHash<uint32_t, uint32_t> read;
    QSet<uint32_t> unreadable;
    // Each turn that asks reads at least one word more; a plan asks for a
    // few dozen at most.
    const int MaxTurns = 64;
    for (int turn = 1;; ++turn) {
        DebugQueries* q = w->debugInfo();
        if (!q || w->exchangeEnded())
            return StepFailed;
        HaltedProgram known = halt;
        QVector<uint32_t> wanted;
        const bool last = turn == MaxTurns || !halt.readWord;
        known.readWord = [&](uint32_t address, uint32_t& value) {
            const auto it = read.constFind(address);
            if (it != read.constEnd()) {
                value = it.value();
                return true;
            }
            if (!last && !unreadable.contains(address)) {
                wanted.append(address);
                known.wordsMissing = true;
            }
            return false;
        };
        session = before;
        const int result = q->planStep(session, known, first, b0, b1);
        if (wanted.isEmpty())
            return result;
        for (uint32_t address : qAsConst(wanted)) {
            uint32_t value = 0;
            if (halt.readWord(address, value))
                read.insert(address, value);
            else
                unreadable.insert(address);
            if (w->exchangeEnded())
                return StepFailed;
        }
    }
}

} // namespace

QString Tarvik::stepUnderWay() const
{
    return debugging && stepSession.active ? stepName(stepSession.mode) : QString();
}

void Tarvik::endDebuggingAfterFailure(const QString& operation)
{
    setDebugEndedActions();
    busy.dropHalt();
    // A lost port or a disconnected MCU has been reported by the link; an
    // exchange ended by the user has said so.
    if (mcuState == 0 || !isPortOpen() || !busy.endedBy.isEmpty())
        return;
    printError(operation + ": no answer from the MCU, debugging ended");
    // The label leaves the debug stage: nothing answers on the open port.
    setMCUState(4);
    McuRule::set(this, McuRule::Doing::Silent);
}

// The registers of the halted program: the saved context (its stack
// pointer just above it) and the code word at the halt.
bool Tarvik::readHaltedProgram(HaltedProgram& halt)
{
    halt = HaltedProgram();
    const QString context = framePointer();
    if (context.isEmpty() || context == "0")
        return false;
    const QStringList words = readMemory(hexAdd(context, "10"), "22");
    if (!primitiveOk || words.size() < 22)
        return false;
    for (int i = 0; i < 22; ++i)
        if (ContextRegs[i] > 0)
            halt.setReg(ContextRegs[i], uint32_t(hexToInt(words.at(i))));
    const uint32_t sp = uint32_t(hexToInt(context)) + ContextSize;
    halt.setReg(29, sp);
    halt.pc = uint32_t(hexToInt(words.at(18)));
    const QStringList code = readMemory(words.at(18), "1");
    if (!primitiveOk || code.isEmpty())
        return false;
    halt.insn = uint32_t(hexToInt(code.first()));
    halt.haveInsn = true;
    halt.readWord = [this](uint32_t address, uint32_t& value) {
        const QStringList got = readMemory(QString::number(address, 16), "1");
        if (!primitiveOk || got.isEmpty() || !isHex(got.first()))
            return false;
        value = uint32_t(hexToInt(got.first()));
        return true;
    };
    return true;
}

// A step of the given kind from the stop location, in stages where the two
// registers cannot cover every way out of the line. True when it resumed.
bool Tarvik::startStep(int mode)
{
    if (!requireDebugState())
        return false;
    if (!debugInfo()) {
        printError("No debug information: build the project with Build Debug");
        return false;
    }
    if (countActiveBreakpoints() == 0)
        return false;
    HaltedProgram halt;
    if (!readHaltedProgram(halt)) {
        endDebuggingAfterFailure(stepName(mode));
        return false;
    }
    // The queries are asked for after the reads: nothing is held across a wait.
    DebugQueries* q = debugInfo();
    if (!q)
        return false;
    stepSession = StepSession();
    stepSession.mode = mode;
    QString b0;
    QString b1;
    if (planTurn(this, stepSession, halt, true, b0, b1) != StepLoad)
        return false;
    stepSession.active = true;
    brk0 = b0;
    brk1 = b1.isEmpty() ? BrkOff : b1;
    const QString tag = mode == StepSession::Out ? "STEPOUT" : mode == StepSession::In ? "STEPIN" : "STEPOVER";
    printInfo(tag + " set brk0 at " + brk0 + " " + tag + " set brk1 at " + brk1);
    if (!loadAndResume(this, stepName(mode))) {
        stepSession.active = false;
        return false;
    }
    return true;
}

// A halt while a step is under way: true when it is handled here (the step
// goes on, or the MCU gave no answer and debugging ended), false when the
// halt is to be shown.
bool Tarvik::stepHalted()
{
    HaltedProgram halt;
    if (!debugInfo())
        stepSession.active = false;
    else if (!readHaltedProgram(halt)) {
        stepSession.active = false;
        endDebuggingAfterFailure(stepName(stepSession.mode));
        return true;
    }
    // The queries are asked for after the reads: nothing is held across a wait.
    DebugQueries* q = debugInfo();
    if (!q) {
        stepSession.active = false;
        return false;
    }
    QString b0;
    QString b1;
    const int turn = planTurn(this, stepSession, halt, false, b0, b1);
    // Disconnect or a lost port during the plan's reads has said so.
    if (exchangeEnded()) {
        stepSession.active = false;
        return true;
    }
    if (turn != StepLoad && turn != StepRunOn) {
        stepSession.active = false;
        return false;
    }
    // The user's Interrupt, clicked while this halt was read, ends the step
    // here; the registers keep what was loaded.
    if (interruptFlag || busy.interruptHeld) {
        stepSession.active = false;
        printOutput("Interrupt: the step ended where the program halted");
        return false;
    }
    if (turn == StepLoad) {
        brk0 = b0;
        brk1 = b1.isEmpty() ? BrkOff : b1;
        printInfo("STEP set brk0 at " + brk0 + " STEP set brk1 at " + brk1);
    }
    if (!loadAndResume(this, stepName(stepSession.mode)))
        stepSession.active = false;
    return true;
}

bool Tarvik::stepOver()
{
    return resumedStep(this, StepSession::Over, "step over ...");
}

bool Tarvik::stepIn()
{
    return resumedStep(this, StepSession::In, "step in ...");
}

bool Tarvik::stepOut()
{
    // To the function's return, whatever entered it, then to the caller's
    // next line.
    return resumedStep(this, StepSession::Out, "step out ...");
}

bool Tarvik::continueRun()
{
    if (!requireDebugState())
        return false;
    stepSession.active = false;
    const QStringList active = activeBreakpointAddresses();
    brk0 = active.value(0, BrkOff);
    brk1 = active.value(1, BrkOff);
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
    for (const QString& address : activeBreakpointAddresses()) {
        if (address == cont2Address)
            continue;
        if (isFree(brk0))
            brk0 = address;
        else if (isFree(brk1))
            brk1 = address;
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

// What a step that sent nothing says: the planner has given its own
// reason unless no breakpoint is enabled.
static std::function<QString()> stepRefusal(Tarvik* w, const QString& name)
{
    return [w, name]() {
        const QString otherProgram = programNotOfProject(w);
        if (!otherProgram.isEmpty())
            return name + ": " + otherProgram + "; the target stays halted";
        if (w->countActiveBreakpoints() == 0)
            return name + ": a step needs an enabled breakpoint: set one in your code and Continue; the target "
                          "stays halted";
        return name + ": the target stays halted";
    };
}

void Tarvik::on_actionStep_Over_triggered()
{
    runAction(this, &Tarvik::stepOver, "Step Over", stepRefusal(this, "Step Over"));
}

void Tarvik::on_actionStep_In_triggered()
{
    runAction(this, &Tarvik::stepIn, "Step In", stepRefusal(this, "Step In"));
}

void Tarvik::on_actionStep_Out_triggered()
{
    runAction(this, &Tarvik::stepOut, "Step Out", stepRefusal(this, "Step Out"));
}

void Tarvik::on_actionContinue_triggered()
{
    runAction(this, &Tarvik::continueRun, "Continue",
              [] { return QString("Continue: nothing sent; the target stays halted"); });
}

void Tarvik::updateDebugData()
{
    // A halt that comes while an operation talks to the MCU waits for its end.
    if (busy.debugOps > 0) {
        busy.holdHalt();
        return;
    }
    if (!requireDebugState())
        return;
    printInfo("update debug data ...");
    if (!debugging)
        return;
    // A step's halt is the step's own exchange.
    const QString step = stepUnderWay();
    McuExchange exchange(this, step.isEmpty() ? QString("the halt") : step);
    DebugOperation operation(this);
    if (cont2Pending) {
        if (continueSpecial())
            setDebugReadyActions();
        return;
    }
    // Interrupt ends any step: the halt it made is shown.
    if (stepSession.active && (interruptFlag || busy.interruptHeld)) {
        stepSession.active = false;
        printOutput("Interrupt: the step ended where the program halted");
    }
    if (stepSession.active && stepHalted()) {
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
}
