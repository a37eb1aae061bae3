// The debugger against the simulated MCU's debug monitor, with the debug
// tables' answers given by the test: the action sets, the Debugger toggle,
// Start, Disable and Reset Debugging, Run, the steps and Continue with their
// exact bytes, the halt handling, the views of the halted target and the
// table views, and a silent or vanishing MCU in the middle of a step.
#include "debugrig.h"
#include "recordsetup.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolBar>

#include "tablewindow.h"

namespace {

const QString Off = "1FFFFFFF";
const quint32 MainStart = 0x10000040;
const quint32 Line15 = 0x10000060;   // sum = sum + twice(i);
const quint32 Line16 = 0x10000078;   // if (i & 1)
const quint32 Line17 = 0x10000088;   // odd = odd + 1;
const quint32 Twice = 0x10000000;    // twice's first line
const quint32 Ret15 = 0x10000070;    // where twice returns to, in line 15
const quint32 Line19 = 0x100000a0;   // total = sum;

QString hex(quint32 v)
{
    return QString::number(v, 16);
}

BreakpointRecord stopAt(int line)
{
    BreakpointRecord r;
    r.file = "main.c";
    r.line = line;
    return r;
}

// The rig with the fixture project open on a technology, the MCU halted in
// its monitor with the system and UART control words set, the debug tables'
// answers for the fixture, and the walk: main, line 15, twice, back in
// line 15, line 16, line 17, line 15 again, twice, back, line 16, line 19.
struct Stepper : DebugRig
{
    PlanningQueries tables;
    int offset;

    explicit Stepper(int tech = 0, bool jtag = false) : DebugRig(tech, jtag), offset(tech <= 1 ? 0xc : 4)
    {
        // The rig has moved the current folder: the fixture is found from the sources.
        openProject(qEnvironmentVariable("TARVIK_SOURCE") + "/tests/debugger/fixture", "stepper.tvk", tech);
        // The open's read ends before the tables below are set by hand.
        w->project->awaitRead();
        w->debugQueries = &tables;
        tables.offset = quint32(offset);
        tables.printError = [this](const QString& text) { w->printError(text); };
        w->loadAddress = hex(MainStart);
        RecordSetup::inUse(*w->project).lineAddresses["main.c"].resize(24);
        RecordSetup::inUse(*w->project).lineAddresses["main.c"][15] = hex(Line15);
        RecordSetup::inUse(*w->project).lineAddresses["main.c"][16] = hex(Line16);
        RecordSetup::inUse(*w->project).lineAddresses["main.c"][19] = hex(Line19);
        RecordSetup::inUse(*w->project).debugTablesValid = true;
        tables.functions = {{Twice, 0x1000003c}, {MainStart, 0x100000c0}};
        tables.stops[hex(Line15)] = stopAt(15);
        tables.stops[hex(Line16)] = stopAt(16);
        tables.stops[hex(Line17)] = stopAt(17);
        tables.stops[hex(Line19)] = stopAt(19);
        tables.stops[hex(Twice)] = stopAt(7);
        tables.stops[hex(Ret15)] = stopAt(15);
        mcu.write(DebugMonitorPersona::SystemWord, 0xabcd0004);
        mcu.write(DebugMonitorPersona::UartControl, 0x1234ff41);
        mcu.setWalk({MainStart, Line15, Twice, Ret15, Line16, Line17, Line15, Twice, Ret15, Line16, Line19});
        halted();
    }

    QString reg(quint32 code) const { return hex(code + quint32(offset)); }

    // Start Debugging with a breakpoint on a line, up to the first halt.
    bool startAt(int line)
    {
        if (w->addBreakpoint(dir.filePath("main.c"), line) < 1)
            return false;
        sent();
        debuggerOn();
        w->ui->actionStart_Debugging->trigger();
        return waitForHalt();
    }

    // The Debugger switched on, as its press leaves the window once the MCU
    // has greeted it: the Debug menu on, Start Debugging ready.
    void debuggerOn()
    {
        w->setMCUState(3);
        w->ui->actionStart_Debugging->setEnabled(true);
    }

    // A stray halt in another function's code, then the program runs on with
    // the registers 8 up and halts 8 bytes past line 16.
    quint32 strayThenLine16()
    {
        const quint32 elsewhere = 0x10000200;
        if (!tables.stops.contains(hex(Line16 + 8))) {
            tables.functions.append({elsewhere, elsewhere + 0x80});
            tables.stops[hex(Line16 + 8)] = stopAt(16);
        }
        mcu.setWalk({elsewhere, Line16, Line16 + 8}, {0});
        return elsewhere;
    }

    // Halted at line 15, Step In into twice: its entry ends the step.
    bool stepIntoTwice()
    {
        tables.targets[hex(Line15) + " in"] = {{Twice, StepSession::Entry}};
        w->ui->actionStep_In->trigger();
        return waitForHalt() && w->stopLocation.line == 7;
    }
};

// The command lines a byte stream holds (split at carriage returns; the go
// command and other single bytes stand alone).
QStringList commands(const QByteArray& bytes)
{
    QStringList out;
    QByteArray line;
    for (char c : bytes) {
        if (c == '\r') {
            out << QString::fromLatin1(line);
            line.clear();
        } else if (line.isEmpty() && (c == 'g' || uchar(c) < 0x20 || c == 'R')) {
            out << (c == 'g' || c == 'R' ? QString(c) : QString("<%1>").arg(uchar(c), 2, 16, QChar('0')));
        } else {
            line.append(c);
        }
    }
    if (!line.isEmpty())
        out << QString::fromLatin1(line);
    return out;
}

QStringList loadRegisters(const QString& reg0, const QString& b0, const QString& reg1, const QString& b1)
{
    return {"w" + reg0 + " 1 " + b0, "w" + reg1 + " 1 " + b1};
}

// The registers loaded, then the resume register and the go command.
QStringList resume(const QString& reg0, const QString& b0, const QString& reg1, const QString& b1)
{
    return loadRegisters(reg0, b0, reg1, b1) + QStringList{"w1f800c03 1 1", "g"};
}

// What a step reads of the program halted at pc (the saved context at its
// default place): the nesting count, the context pointer, the 22 context
// words and the code word at pc.
QStringList haltedProgram(quint32 pc)
{
    return {"r01001ff4 1", "r1001ff0 1", "r1001f10 16", "r" + hex(pc).toUpper() + " 1"};
}

// The saved program counter read when a halt is shown.
const QStringList ShowHalt{"r01001ff8 1"};

} // namespace

class TestDebugger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL")); }

    void actionsAtStart();
    void debuggerToggle_data();
    void debuggerToggle();
    void debuggerStartNotGreeted_data();
    void debuggerStartNotGreeted();
    void startDebugging_data();
    void startDebugging();
    void startWithoutAnswer();
    void stepOverBytes_data();
    void planReadsNothingItself();
    void stepOverBytes();
    void stepWithoutTarget_data();
    void stepWithoutTarget();
    void stepInAndOut_data();
    void stepInAndOut();
    void deeperFrameRunsOn();
    void stepsOfOneSession();
    void continueToBreakpoints();
    void disableDebuggingRunsOn();
    void resetDebugging();
    void runAction_data();
    void runAction();
    void handleSkip();
    void outsideDebugArea();
    void interruptLocatesAnywhere();
    void droppedInterruptLeavesNoMark();
    void haltDuringRefresh();
    void framePointer_data();
    void framePointer();
    void emptyContextStopsRefresh();
    void variablesView();
    void registerViews();
    void shortRegisterReply();
    void memoryView_data();
    void memoryView();
    void memoryViewMaxCount_data();
    void memoryViewMaxCount();
    void baseConversion();
    void variablesViewInChosenBase();
    void silentMcuMidStep_data();
    void silentMcuMidStep();
    void vanishingMcuMidStep();
    void readWaitRestoresActions();
};

void TestDebugger::actionsAtStart()
{
    DebugRig r;
    // The MCU's debug support is off until the Debugger switches it on.
    QVERIFY(!r->ui->menuDebug->isEnabled());
    QVERIFY(!r->ui->actionDebugger->isChecked());
    QCOMPARE(r.actions(), EndedSet);
    QVERIFY(!r->ui->actionReset_Debugging->isEnabled());
    QVERIFY(!r->debugging);
}

void TestDebugger::debuggerToggle_data()
{
    QTest::addColumn<bool>("jtag");
    QTest::addColumn<int>("rom");
    QTest::addColumn<QStringList>("off");
    QTest::addColumn<QStringList>("on");
    QTest::newRow("UART ROM 4.0") << false << 4 << QStringList{"<11><07><15>"} << QStringList{"<11><07><14>"};
    QTest::newRow("UART ROM 2.0") << false << 2 << QStringList{"<11><07>", "<15>"} << QStringList{"<11><07>", "<14>"};
    // Over JTAG the probe's monitor then reads whether debugging is still on.
    QTest::newRow("JTAG") << true << 2 << QStringList{"R", "r1f8007001"} << QStringList{"D"};
}

void TestDebugger::debuggerToggle()
{
    QFETCH(bool, jtag);
    QFETCH(int, rom);
    QFETCH(QStringList, off);
    QFETCH(QStringList, on);
    DebugRig r(0, jtag);
    // The program runs without the debugger.
    r->setMCUState(2);
    r->romVersion = rom;
    // The first press switches the debug support on, and says so.
    r->ui->actionDebugger->trigger();
    QCOMPARE(commands(r.sent()).join("").remove(' '), on.join(""));
    QVERIFY(r->ui->menuDebug->isEnabled());
    QVERIFY(r->ui->actionDebugger->isChecked());
    QCOMPARE(r.actions(), "1000000");
    QVERIFY(r->ui->textBrowser->toPlainText().contains("Debugger on"));

    r->ui->actionDebugger->trigger();
    QCOMPARE(commands(r.sent()).join("").remove(' '), off.join(""));
    QVERIFY(!r->ui->menuDebug->isEnabled());
    QVERIFY(!r->ui->actionDebugger->isChecked());
    QCOMPARE(r.actions(), EndedSet);
    QVERIFY(r->ui->textBrowser->toPlainText().contains("Debugger off"));
    QCOMPARE(r.mcu.debugStarts + r.mcu.debugEnds, jtag ? 0 : 2);
    QCOMPARE(r.prompts.titles(), QStringList());
}

void TestDebugger::debuggerStartNotGreeted_data()
{
    QTest::addColumn<int>("rom");
    QTest::newRow("UART ROM 2.0") << 2;
    QTest::newRow("UART ROM 4.0") << 4;
}

// The reset request is answered but the boot ROM does not greet the
// debugger: the debugger stays off and one line says so.
void TestDebugger::debuggerStartNotGreeted()
{
    QFETCH(int, rom);
    DebugRig r;
    // Nothing heard from the MCU since Connect before the reset's answer.
    r->romVersion = rom;
    r->replyWaitMs = MonitorRig::SilentBoundMs;
    r.mcu.greetsDebugStart = false;
    r->ui->actionDebugger->trigger();
    r.sent();
    QCOMPARE(r.mcu.debugStarts, 1);
    const QString out = r->ui->textBrowser->toPlainText();
    QCOMPARE(out.count("Debugger: the MCU did not answer the debug start"), 1);
    QVERIFY(!r->ui->actionDebugger->isChecked());
    QVERIFY(!r->ui->menuDebug->isEnabled());
    QCOMPARE(r.prompts.titles(), QStringList());
}

void TestDebugger::startDebugging_data()
{
    QTest::addColumn<int>("tech");
    QTest::addColumn<bool>("jtag");
    QTest::addColumn<QString>("reg0");
    QTest::addColumn<QString>("reg1");
    QTest::newRow("T4 UART") << 0 << false << "1f800c04" << "1f800c05";
    QTest::newRow("T5 UART") << 1 << false << "1f800c01" << "1f800c02";
    QTest::newRow("D6 UART") << 2 << false << "1f800c04" << "1f800c05";
    QTest::newRow("Y7 UART") << 5 << false << "1f800c04" << "1f800c05";
    QTest::newRow("T4 JTAG") << 0 << true << "1f800c04" << "1f800c05";
}

void TestDebugger::startDebugging()
{
    QFETCH(int, tech);
    QFETCH(bool, jtag);
    QFETCH(QString, reg0);
    QFETCH(QString, reg1);
    Stepper s(tech, jtag);
    QCOMPARE(s->addBreakpoint(s.dir.filePath("main.c"), 16), 1);
    QCOMPARE(commands(s.sent()), loadRegisters(reg0, s.reg(Line16), reg1, Off));

    s.debuggerOn();
    s->ui->actionStart_Debugging->trigger();
    QStringList expected;
    if (!jtag)
        expected << "r1f800004 1";
    expected << "r1f800700 1"
             << "w01001ff4 1 0"
             << "w1f800700 1 7";
    if (!jtag)
        expected << "w1f800004 1 12340043";
    expected << loadRegisters(reg0, s.reg(Line16), reg1, Off);
    if (jtag)
        expected << "j10000040";
    else
        expected << "j10000040";
    const QByteArray bytes = s.sent();
    QCOMPARE(commands(bytes).mid(0, expected.size()), expected);
    QVERIFY(bytes.contains("j10000040\r"));
    // The target halted at line 16: the step actions come with the halt.
    QVERIFY(s.waitForHalt(0));
    QCOMPARE(s.mcu.halts, QList<quint32>{Line16});
    QCOMPARE(s.actions(), HaltedSet);
    QCOMPARE(s->stopLocation.line, 16);
    QCOMPARE(s->stopLocation.file, QString("main.c"));
    QCOMPARE(s.prompts.titles(), QStringList());
}

void TestDebugger::startWithoutAnswer()
{
    Stepper s;
    s.peer.setSilent(true);
    s->replyWaitMs = MonitorRig::SilentBoundMs;
    s.debuggerOn();
    s->ui->actionStart_Debugging->trigger();
    // No register is written blindly after an unanswered read.
    QCOMPARE(commands(s.sent()), QStringList{"r1f800004 1"});
    QVERIFY(!s->debugging);
    QCOMPARE(s.actions(), "1000000");
    QVERIFY(s.output().contains("Start Debugging: the MCU did not answer"));
}

void TestDebugger::stepOverBytes_data()
{
    QTest::addColumn<int>("tech");
    QTest::addColumn<QString>("reg0");
    QTest::addColumn<QString>("reg1");
    QTest::newRow("T4") << 0 << "1f800c04" << "1f800c05";
    QTest::newRow("T5") << 1 << "1f800c01" << "1f800c02";
    QTest::newRow("D6") << 2 << "1f800c04" << "1f800c05";
}

// A plan that needs words of the halted program's stack gets them read
// before it is made again: nothing goes to the MCU while a plan runs (it
// holds the project's tables), and the step goes on as planned.
void TestDebugger::planReadsNothingItself()
{
    Stepper s;
    QVERIFY(s.startAt(15));
    const quint32 slot = 0x1001e00;
    s.mcu.write(slot, 0x10000030);
    s.tables.stackWords = {slot, slot + 4};
    s.mcu.write(slot + 4, 0x10000034);
    s.tables.mcuBytes = [&s] { return int(s.peer.received().size()); };
    s.tables.targets[hex(Line15) + " over"] = {{Line16}};
    s->ui->actionStep_Over->trigger();
    QVERIFY(s.waitForHalt());
    QCOMPARE(s.tables.bytesInsidePlans, 0);
    QCOMPARE(s.tables.gotWords.value(slot), 0x10000030u);
    QCOMPARE(s.tables.gotWords.value(slot + 4), 0x10000034u);
    QCOMPARE(s->stopLocation.line, 16);
    QVERIFY2(!s.output().contains("ERR:"), qPrintable(s.output()));
}

void TestDebugger::stepOverBytes()
{
    QFETCH(int, tech);
    QFETCH(QString, reg0);
    QFETCH(QString, reg1);
    Stepper s(tech);
    QVERIFY(s.startAt(15));
    s.mcu.write(Line15, 0x0c000000);  // jal twice
    s.mcu.setSavedRegister(17, 0x10000030);  // ra
    s.mcu.setSavedRegister(21, 0x1001e80);   // fp
    // A line with a call: step over to the next line only.
    s.tables.targets[hex(Line15) + " over"] = {{Line16}};
    s.sent();
    s->ui->actionStep_Over->trigger();
    QCOMPARE(s.actions(), RunningSet);
    QCOMPARE(s->mcuState, 2);
    QVERIFY(s.waitForHalt());
    // The halted program read, the registers loaded, resume; at the halt the
    // halted program again for the planner's turn, then the halt shown
    // (nothing more without variables).
    QCOMPARE(commands(s.sent()),
             haltedProgram(Line15) + resume(reg0, s.reg(Line16), reg1, Off) + haltedProgram(Line16) + ShowHalt);
    QCOMPARE(s.tables.asked, QStringList{hex(Line15) + " over"});
    // The plan was made from the saved context: its program counter, the
    // code word there and the registers, the stack pointer just above it.
    QCOMPARE(s.tables.halts.size(), 2);
    const HaltedProgram& halt = s.tables.halts.first();
    QCOMPARE(halt.pc, Line15);
    QVERIFY(halt.haveInsn);
    QCOMPARE(halt.insn, 0x0c000000u);
    uint32_t value = 0;
    QVERIFY(halt.reg(31, value));
    QCOMPARE(value, 0x10000030u);
    QVERIFY(halt.reg(30, value));
    QCOMPARE(value, 0x1001e80u);
    QVERIFY(halt.reg(29, value));
    QCOMPARE(value, s.mcu.context() + 0x6c);
    QCOMPARE(s.tables.halts.last().pc, Line16);
    QCOMPARE(s.mcu.halts.last(), Line16);
    QCOMPARE(s->stopLocation.line, 16);
    QCOMPARE(s.actions(), HaltedSet);
    QCOMPARE(s->mcuState, 3);

    // A conditional branch: two targets, the branch's and the next line's.
    s.tables.targets[hex(Line16) + " over"] = {{Line17}, {Line15}};
    s->ui->actionStep_Over->trigger();
    QVERIFY(s.waitForHalt());
    QCOMPARE(commands(s.sent()), haltedProgram(Line16) + resume(reg0, s.reg(Line17), reg1, s.reg(Line15))
                                     + haltedProgram(Line17) + ShowHalt);
    QCOMPARE(s->stopLocation.line, 17);
}

void TestDebugger::stepWithoutTarget_data()
{
    QTest::addColumn<bool>("enabled");   // the breakpoint at line 15
    QTest::addColumn<bool>("tables");    // a project with debug tables
    QTest::addColumn<bool>("reads");     // the step reads the halted program
    QTest::addColumn<QStringList>("said");  // %1 the step's name, %2 the plan asked for
    QTest::newRow("no breakpoint enabled")
        << false << true << false
        << QStringList{"%1: a step needs an enabled breakpoint: set one in your code and Continue; the target stays halted"};
    QTest::newRow("no way on from the halt")
        << true << true << true << QStringList{"Step: no way on from %2", "%1: the target stays halted"};
    QTest::newRow("no debug tables") << true << false << false
                                     << QStringList{"No debug information: build the project with Build Debug",
                                                    "%1: the target stays halted"};
}

void TestDebugger::stepWithoutTarget()
{
    QFETCH(bool, enabled);
    QFETCH(bool, tables);
    QFETCH(bool, reads);
    QFETCH(QStringList, said);
    Stepper s;
    QVERIFY(s.startAt(15));
    if (!enabled)
        s->disableBreakpoint(1);
    if (!tables) {
        s->debugQueries = nullptr;
        delete s->project;
        s->project = nullptr;
    }
    s.sent();
    const QStringList names{"Step Over", "Step In", "Step Out"};
    const QStringList modes{"over", "in", "out"};
    const QList<QAction*> actions{s->ui->actionStep_Over, s->ui->actionStep_In, s->ui->actionStep_Out};
    QStringList asked;
    for (int i = 0; i < actions.size(); ++i) {
        s.clearOutput();
        actions[i]->trigger();
        QCOMPARE(s.actions(), HaltedSet);
        QCOMPARE(s->mcuState, 3);
        // Nothing is written; the halted program is read only for a plan.
        QCOMPARE(commands(s.sent()), reads ? haltedProgram(Line15) : QStringList());
        if (reads)
            asked << hex(Line15) + " " + modes[i];
        for (QString text : said) {
            text.replace("%1", names[i]).replace("%2", asked.value(i));
            QVERIFY2(s.output().contains(text), qPrintable(text));
        }
    }
    QCOMPARE(s.tables.asked, asked);
    QVERIFY(s->debugging);
    QVERIFY(!s->stepSession.active);
}

void TestDebugger::stepInAndOut_data()
{
    QTest::addColumn<QString>("mode");  // of the step out of twice
    QTest::addColumn<bool>("goesOn");   // the planner has a way on from the return
    QTest::newRow("Step Out") << "out" << true;
    QTest::newRow("Step Over of the return line") << "over" << true;
    QTest::newRow("no way on from the return") << "out" << false;
}

void TestDebugger::stepInAndOut()
{
    QFETCH(QString, mode);
    QFETCH(bool, goesOn);
    Stepper s;
    QVERIFY(s.startAt(15));
    s.sent();
    // Step In: the halt at twice's entry ends the step.
    QVERIFY(s.stepIntoTwice());
    QCOMPARE(commands(s.sent()),
             haltedProgram(Line15) + resume("1f800c04", s.reg(Twice), "1f800c05", Off) + haltedProgram(Twice) + ShowHalt);

    // Out of twice: the caller's return address, a halt there that is not
    // shown, then on to the caller's next line.
    s.tables.targets[hex(Twice) + " " + mode] = {{Ret15, StepSession::Return}};
    if (goesOn)
        s.tables.targets[hex(Ret15) + " on"] = {{Line16}};
    s.clearOutput();
    (mode == "out" ? s->ui->actionStep_Out : s->ui->actionStep_Over)->trigger();
    QCOMPARE(s.actions(), RunningSet);
    QVERIFY(s.waitForHalt(goesOn ? 2 : 1));
    QStringList expected = haltedProgram(Twice) + resume("1f800c04", s.reg(Ret15), "1f800c05", Off)
                           + haltedProgram(Ret15);
    if (goesOn)
        expected += resume("1f800c04", s.reg(Line16), "1f800c05", Off) + haltedProgram(Line16);
    QCOMPARE(commands(s.sent()), expected + ShowHalt);
    QCOMPARE(s.tables.asked, QStringList({hex(Line15) + " in", hex(Twice) + " " + mode, hex(Ret15) + " on"}));
    QCOMPARE(s.mcu.halts.last(), goesOn ? Line16 : Ret15);
    // A step that cannot go on shows where the program halted, and says why.
    QCOMPARE(s->stopLocation.line, goesOn ? 16 : 15);
    QCOMPARE(s.output().contains("Step: no way on from " + hex(Ret15) + " on"), !goesOn);
    QCOMPARE(s.actions(), HaltedSet);
    QVERIFY(!s->stepSession.active);
}

// A halt at the target in a deeper frame (a recursive call) is run through:
// the same registers loaded again and resumed, nothing shown; the next halt
// there ends the step.
void TestDebugger::deeperFrameRunsOn()
{
    Stepper s;
    QVERIFY(s.startAt(15));
    s.tables.targets[hex(Line15) + " over"] = {{Line16}};
    s.tables.deeper[Line16] = 1;
    s.mcu.setWalk({Line16, Line16});
    s.sent();
    s->ui->actionStep_Over->trigger();
    QVERIFY(s.waitForHalt(2));
    const QStringList load = resume("1f800c04", s.reg(Line16), "1f800c05", Off);
    QCOMPARE(commands(s.sent()),
             haltedProgram(Line15) + load + haltedProgram(Line16) + load + haltedProgram(Line16) + ShowHalt);
    QCOMPARE(s->stopLocation.line, 16);
    QCOMPARE(s.actions(), HaltedSet);
}

// A step belongs to its session: one left under way when debugging ended
// does not take the next session's first halt for one of its own.
void TestDebugger::stepsOfOneSession()
{
    Stepper s;
    s->stepSession.active = true;
    s->stepSession.targets = {{Line15, StepSession::Decide}};
    QVERIFY(s.startAt(15));
    QVERIFY(!s->stepSession.active);
    QVERIFY(s.tables.asked.isEmpty());
    QCOMPARE(s->stopLocation.line, 15);
    QCOMPARE(s.actions(), HaltedSet);
}

void TestDebugger::continueToBreakpoints()
{
    Stepper s;
    QVERIFY(s.startAt(15));
    QCOMPARE(s->addBreakpoint(s.dir.filePath("main.c"), 19), 2);
    s.sent();
    s->ui->actionContinue->trigger();
    QCOMPARE(s.actions(), RunningSet);
    QVERIFY(s.waitForHalt());
    // The walk passes line 16 and halts at line 15 again, the first breakpoint.
    const QStringList resume{"w1f800c03 1 1", "g"};
    QCOMPARE(commands(s.sent()).mid(0, 4), loadRegisters("1f800c04", s.reg(Line15), "1f800c05", s.reg(Line19)) + resume);
    QCOMPARE(s.mcu.halts.last(), Line15);
    s->disableBreakpoint(1);
    s.sent();
    s->ui->actionContinue->trigger();
    QVERIFY(s.waitForHalt());
    QCOMPARE(s.mcu.halts.last(), Line19);
    QCOMPARE(s->stopLocation.line, 19);

    // A list holding a third active one (no road enables it): loaded are the first two.
    s->breakpoints[1].enabled = true;
    s->breakpoints.append(s->breakpoints[1]);
    s->breakpoints.last().address = s.reg(Line17);
    s->continueRun();
    QCOMPARE(s->brk0, s.reg(Line15));
    QCOMPARE(s->brk1, s.reg(Line19));
}

void TestDebugger::disableDebuggingRunsOn()
{
    Stepper s;
    QVERIFY(s.startAt(15));
    s.sent();
    s->ui->actionStop_Debugging->trigger();
    // System word abcd0007 back with bits 0, 1 and 16 to 31 clear; the resume
    // register; then the go command lets the program run on.
    QCOMPARE(commands(s.sent()), QStringList({"r1f800700 1", "w1f800700 1 4", "w1f800c03 1 1", "g"}));
    QVERIFY(!s.mcu.inMonitor());
    QCOMPARE(s.actions(), EndedSet);
    QVERIFY(!s->debugging);
    QCOMPARE(s->stopLocation.line, -1);
    QVERIFY(s->stopLocation.address.isEmpty());
    QCOMPARE(s->stopLocation.file, QString("main.c"));
    // Said like every other change of the debugger's state.
    QVERIFY2(s.output().contains("Disable Debugging: the program runs on without the debugger"),
             qPrintable(s.output()));
}

void TestDebugger::resetDebugging()
{
    Stepper s;
    QVERIFY(s.startAt(15));
    s.mcu.setWalk({MainStart});
    s.sent();
    QVERIFY(s->ui->actionReset_Debugging->isEnabled());
    s->ui->actionReset_Debugging->trigger();
    // The MCU restarts for the debugger, then debugging starts again from the load address.
    const QStringList sent = commands(s.sent());
    QVERIFY2(sent.join("").remove(' ').startsWith("<11><07><14>"), qPrintable(sent.join(" | ")));
    QVERIFY2(sent.contains("j10000040"), qPrintable(sent.join(" | ")));
    QVERIFY(s->debugging);
    QVERIFY(s->stopLocation.file.isEmpty() || s->stopLocation.line == -1);

    // With no project open, nothing happens.
    delete s->project;
    s->project = nullptr;
    s->ui->actionReset_Debugging->trigger();
    QCOMPARE(s.sent(), QByteArray());
}

void TestDebugger::runAction_data()
{
    QTest::addColumn<bool>("jtag");
    QTest::addColumn<int>("rom");
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("greetingAfterMs");  // the boot ROM's greeting after the reset; -1 none
    QTest::addColumn<quint32>("systemWord");    // the system block word before Run
    // Over JTAG too the acknowledged jump leaves the program running; the
    // probe's hold resets nothing, so debugging that an earlier session left
    // on (its bits and both breakpoint registers) is taken out before the jump.
    QTest::newRow("JTAG") << true << 2 << "Rr1f800700 1j10000040" << 2 << -1 << 0xabcd0004u;
    QTest::newRow("JTAG, debugging left on")
        << true << 2 << "Rr1f800700 1w1f800700 1 4w1f800c04 1 1FFFFFFFw1f800c05 1 1FFFFFFFj10000040" << 2 << -1
        << 0xabcd0007u;
    // The boot ROM's monitor answers the reset; its jump starts the program.
    QTest::newRow("UART ROM 2.0") << false << 2 << "<11><07>j10000040" << 2 << -1 << 0xabcd0007u;
    QTest::newRow("UART ROM 4.0") << false << 4 << "<11><07>j10000040" << 2 << -1 << 0xabcd0007u;
    // A greeting read late (a busy machine) still comes before the jump: the
    // label shows the program that runs, not the boot ROM.
    QTest::newRow("UART ROM 2.0, greeting read late") << false << 2 << "<11><07>j10000040" << 2 << 200 << 0xabcd0004u;
}

void TestDebugger::runAction()
{
    QFETCH(bool, jtag);
    QFETCH(int, rom);
    QFETCH(QString, bytes);
    QFETCH(int, state);
    QFETCH(int, greetingAfterMs);
    QFETCH(quint32, systemWord);
    Stepper s(0, jtag);
    s->romVersion = rom;
    s.mcu.write(DebugMonitorPersona::SystemWord, systemWord);
    if (greetingAfterMs >= 0) {
        QObject::connect(&s.peer, &McuPeer::bytesReceived, &s.peer, [&](const QByteArray& got) {
            if (got.contains("\x11\x07"))
                QTimer::singleShot(greetingAfterMs, &s.peer,
                                   [&] { s.peer.send("\r\nBootloader V1.12 from MCU\r\n"); });
        });
    }
    // This monitor does not greet after a reset: Run waits for the greeting only a short while.
    if (greetingAfterMs < 0)
        s->replyWaitMs = MonitorRig::SilentBoundMs;
    const int greeted = s->greetingsSeen;
    s->ui->actionRun->trigger();
    QCOMPARE(commands(s.sent()).join(""), bytes);
    if (greetingAfterMs >= 0)
        QTRY_VERIFY(s->greetingsSeen > greeted);
    QCOMPARE(s->mcuState, state);
    QVERIFY(s->runTimer.isValid());
}

void TestDebugger::handleSkip()
{
    Stepper s;
    emit s->serialPort->skipReady();
    QTRY_VERIFY(s.output().contains("skipped"));
    QVERIFY(s->ui->lineEdit->isEnabled());
    QVERIFY(s->ui->actionBuild->isEnabled());
}

void TestDebugger::outsideDebugArea()
{
    Stepper s;
    QVERIFY(s.startAt(16));
    const quint32 elsewhere = s.strayThenLine16();
    s.sent();
    s->ui->actionContinue->trigger();
    QVERIFY(s.waitForHalt(2));
    const QStringList heard = commands(s.sent());
    const QString up = s.reg(Line16 + 8);
    const QString loaded = s.reg(Line16);
    // The stray halt: the saved program counter, both loaded values 8 up (the
    // off value stays off), resume.
    const QString expected = "r01001ff8 1,r01001ff8 1," + loadRegisters("1f800c04", up, "1f800c05", Off).join(",")
                             + ",w1f800c03 1 1,g";
    QVERIFY2(heard.join(",").contains(expected), qPrintable(heard.join(",")));
    QCOMPARE(s.mcu.halts.mid(s.mcu.halts.size() - 2), QList<quint32>({elsewhere, Line16 + 8}));
    // The located halt puts the registers back where Continue put them.
    QCOMPARE(s->brk0, loaded);
    QCOMPARE(s.mcu.read(0x1f800c04), loaded.toUInt(nullptr, 16));
    QCOMPARE(s->specialBrkPhase, 0);
    QCOMPARE(s->stopLocation.line, 16);
    QCOMPARE(s.actions(), HaltedSet);
}

void TestDebugger::interruptLocatesAnywhere()
{
    Stepper s;
    QVERIFY(s.startAt(15));
    // A stop in a function other than the breakpoints' is located after the user's interrupt.
    s.tables.functions.append({0x10000300, 0x10000380});
    s.tables.stops[hex(0x10000300)] = stopAt(3);
    s.mcu.setWalk({0x10000300});
    s->ui->actionContinue->trigger();
    s.sent();
    QVERIFY(!s.mcu.inMonitor());
    // Interrupt is the action the user has while the program runs.
    QCOMPARE(s.actions(), RunningSet);
    s->ui->actionInterrupt->trigger();
    QVERIFY(s.waitForHalt());
    QCOMPARE(s->stopLocation.line, 3);
    QVERIFY(!s->interruptFlag);
    QCOMPARE(s.actions(), HaltedSet);
}

// Interrupt clicked while a halt is handled waits for its end; the program
// halted meanwhile, so its byte is dropped, and the halt after it is judged
// as if Interrupt had not been clicked: a stray one is passed over.
void TestDebugger::droppedInterruptLeavesNoMark()
{
    Stepper s;
    QVERIFY(s.startAt(16));
    // The halt 8 past line 16 puts the registers back from 8 up: the click
    // comes during that write.
    const QByteArray up = "w1f800c04 1 " + s.reg(Line16 + 8).toLatin1();
    const QByteArray back = "w1f800c04 1 " + s.reg(Line16).toLatin1();
    QByteArray heard;
    bool clicked = false;
    QObject::connect(&s.peer, &McuPeer::bytesReceived, [&](const QByteArray& bytes) {
        heard += bytes;
        const int upAt = heard.indexOf(up);
        if (clicked || upAt < 0 || heard.indexOf(back, upAt) < 0)
            return;
        clicked = true;
        QVERIFY(s->ui->actionInterrupt->isEnabled());
        QTest::mouseClick(s->ui->mainToolBar->widgetForAction(s->ui->actionInterrupt), Qt::LeftButton);
    });
    for (int run = 0; run < 2; ++run) {
        s.strayThenLine16();
        s.sent();
        s->ui->actionContinue->trigger();
        QVERIFY2(s.waitForHalt(2), qPrintable(s.output().right(800)));
        QVERIFY(clicked);
        QVERIFY(!s.sent().contains('\x06'));
        QVERIFY(!s->interruptFlag);
        QCOMPARE(s->stopLocation.line, 16);
        QCOMPARE(s.actions(), HaltedSet);
    }
}

void TestDebugger::haltDuringRefresh()
{
    Stepper s;
    QVERIFY(s.startAt(15));
    s->debugMessages = true;
    s.clearOutput();
    // The monitor reports a halt while the core registers are being read.
    bool sentHalt = false;
    QObject::connect(&s.peer, &McuPeer::bytesReceived, [&](const QByteArray& bytes) {
        if (!sentHalt && bytes.contains("r1001f10 16")) {
            sentHalt = true;
            s.peer.send(QByteArray("\x05\x05", 2));
        }
    });
    s.mcu.setContext(0x1001f00);
    s->ui->coretable->refresh();
    QVERIFY(sentHalt);
    QCOMPARE(s.output().count("update debug data ..."), 0);
    QTRY_COMPARE(s.output().count("update debug data ..."), 1);
    QTest::qWait(50);
    QCOMPARE(s.output().count("update debug data ..."), 1);
}

void TestDebugger::framePointer_data()
{
    QTest::addColumn<quint32>("nest");
    QTest::addColumn<quint32>("context");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("slot");  // where the context pointer is read
    QTest::newRow("level 1") << 1u << 0x1001e00u << "1001E00" << "r1001ff0 1";
    QTest::newRow("level 2") << 2u << 0x1001d00u << "1001D00" << "r1001fec 1";
    QTest::newRow("level 0") << 0u << 0u << "" << "r1001ff4 1";
    QTest::newRow("end of RAM") << 1u << 0x1002000u << "1002000" << "r1001ff0 1";
    QTest::newRow("past RAM") << 1u << 0x1002001u << "" << "r1001ff0 1";
}

void TestDebugger::framePointer()
{
    QFETCH(quint32, nest);
    QFETCH(quint32, context);
    QFETCH(QString, result);
    QFETCH(QString, slot);
    Stepper s;
    s.mcu.write(DebugMonitorPersona::IrqNest, nest);
    if (nest > 0)
        s.mcu.write(DebugMonitorPersona::IrqNest - 4 * nest, context);
    QCOMPARE(s->framePointer(), result);
    QCOMPARE(commands(s.sent()), QStringList({"r01001ff4 1", slot}));
}

void TestDebugger::emptyContextStopsRefresh()
{
    Stepper s;
    s.mcu.write(DebugMonitorPersona::IrqNest, 0);
    s.tables.locals = {VariableRecord("8", "i", "main.c", "main", 0, 0xffffffffu, 0),
                       VariableRecord("1000100", "total", "", "", 0, 0xffffffffu, 0)};
    s.mcu.write(0x1000100, 0x55);
    QVERIFY(s->refreshVariables());
    // The local is not read with no address; the global is.
    QCOMPARE(commands(s.sent()), QStringList({"r01001ff4 1", "r1001ff4 1", "r1000100 1"}));
    QVERIFY(s.output().contains("Variables: the saved register context is not in RAM"));
    QCOMPARE(s->varList[1].value.toString(), QString("55"));
    QCOMPARE(s->varList[0].value.toString(), QString(NotReadText));

    s.clearOutput();
    QVERIFY(!s->refreshCoreRegs());
    QCOMPARE(commands(s.sent()), QStringList({"r01001ff4 1", "r1001ff4 1"}));
    QVERIFY(s.output().contains("Core registers: the saved register context is not in RAM"));
}

void TestDebugger::variablesView()
{
    Stepper s;
    const quint32 context = 0x1001e00;
    const quint32 frame = 0x1001d80;
    s.mcu.setContext(context);
    s.mcu.setSavedRegister(21, frame);
    s.mcu.write(frame + 8, 0x1234);
    s.mcu.write(frame + 0xc, 0xffffffff);
    s.mcu.write(0x1000100, 0x2a);
    s.tables.locals = {VariableRecord("8", "i", "main.c", "main", 0, 0xffffffffu, 0),
                       VariableRecord("c", "sum", "main.c", "main", 0, 0xffffffffu, 0),
                       VariableRecord("1000100", "total", "", "", 0, 0xffffffffu, 0)};
    QVERIFY(s.startAt(15));
    QCOMPARE(s->ui->vartable->column(0), QStringList({"1001d88", "1001d8c", "1000100"}));
    QCOMPARE(s->ui->vartable->column(1), QStringList({"i", "sum", "total"}));
    QCOMPARE(s->ui->vartable->values(), QStringList({"1234", "FFFFFFFF", "2A"}));
    QCOMPARE(s->ui->vartable->windowTitle(), QString("Variable View"));

    // A watch list adds its words after the variables of the halt ("mon add 1000104").
    VariableRecord watched;
    watched.name = "1000104";
    watched.address = QString("1000104");
    s.mcu.write(0x1000104, 7);
    s->monitoredVars = {watched};
    s.sent();
    QCOMPARE(s->updateDebugView(), 0);
    QStringList shown;
    for (const VariableRecord& v : qAsConst(s->varList))
        shown << v.name + "=" + v.value.toString();
    QCOMPARE(shown, QStringList({"i=1234", "sum=FFFFFFFF", "total=2A", "1000104=7"}));
}

void TestDebugger::registerViews()
{
    Stepper s;
    const quint32 context = 0x1001e00;
    s.mcu.setContext(context);
    for (int i = 0; i < 22; ++i)
        s.mcu.setSavedRegister(i, 0x100 + quint32(i));
    s->ui->coretable->setTableType(1);
    s->ui->coretable->refreshButton->click();
    QCOMPARE(commands(s.sent()), QStringList({"r01001ff4 1", "r1001ff0 1", "r1001e10 16"}));
    QStringList expected;
    for (int i = 0; i < 22; ++i)
        expected << QString::number(0x100 + i, 16).toUpper();
    expected << "1001E6C"; // sp: the program's, above the 0x6c-byte context
    QCOMPARE(s->ui->coretable->values(), expected);
    QCOMPARE(s->ui->coretable->column(1).mid(17, 6), QStringList({"ra", "pc", "hi", "lo", "fp", "sp"}));
    QCOMPARE(s->ui->coretable->windowTitle(), QString("Core Registors View"));
    QVERIFY(s->ui->coretable->refreshButton->isEnabled());

    // Peripheral registers: one read each, at the register's own byte address.
    s->periRegs = {VariableRecord("1f800101", "TIMER0_REF", "", "", 0, 0xffffffffu, 0),
                   VariableRecord("1f800707", "IRQ_STATUS", "", "", 0, 0xffffffffu, 0)};
    s.mcu.write(0x1f800101, 0x3e8);
    s.mcu.write(0x1f800707, 0x11);
    s->ui->peritable->setTableType(2);
    s->ui->peritable->refresh();
    QCOMPARE(commands(s.sent()), QStringList({"r1f800101 1", "r1f800707 1"}));
    QCOMPARE(s->ui->peritable->values(), QStringList({"3E8", "11"}));
}

void TestDebugger::shortRegisterReply()
{
    Stepper s;
    s.mcu.setContext(0x1001e00);
    s.mcu.setSavedRegister(0, 0xaa);
    // The monitor answers the 22-word read with two words only.
    s.peer.setOutputFilter([](const QByteArray& b) {
        if (!b.startsWith("\x02\x02") || b.count(' ') < 20)
            return b;
        return QByteArray("\x02\x02" "AA 0 \x03\x03");
    });
    QVERIFY(s->refreshCoreRegs());
    QCOMPARE(s->coreRegs[0].value.toString(), QString("AA"));
    QVERIFY(s->coreRegs[5].value.toString().isEmpty());
    QCOMPARE(s->coreRegs[22].value.toString(), QString("1001E6C"));
}

void TestDebugger::memoryView_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QStringList>("rows");  // "address=value", or the error
    QTest::newRow("SRAM, four bytes a row") << 3 << "1000000" << "3" << "r1000000 3"
                                           << QStringList{"0x1000000=11", "0x1000004=22", "0x1000008=0"};
    QTest::newRow("flash") << 4 << "10000000" << "2" << "r10000000 2"
                           << QStringList{"0x10000000=3C1C1000", "0x10000004=0"};
    QTest::newRow("last RAM word") << 3 << "1001ffc" << "1" << "r1001ffc 1" << QStringList{"0x1001ffc=0"};
    // A field that does not read says so (the line whole, as the pane shows it).
    QTest::newRow("bad address") << 3 << "xyz" << "3" << ""
                                 << QStringList{"ERR: Address is not a valid Hex number"};
    QTest::newRow("empty address") << 3 << "" << "3" << "" << QStringList{"ERR: Address is not a valid Hex number"};
    QTest::newRow("flash, address zz") << 4 << "zz" << "1" << ""
                                       << QStringList{"ERR: Address is not a valid Hex number"};
    QTest::newRow("bad count") << 3 << "1000000" << "ten" << ""
                               << QStringList{"ERR: Count is not a valid decimal number"};
    QTest::newRow("flash, empty count") << 4 << "10000000" << "" << ""
                                        << QStringList{"ERR: Count is not a valid decimal number"};
    QTest::newRow("count 0") << 3 << "1000000" << "0" << "" << QStringList{"Count is out of range: 1 to 2048"};
    QTest::newRow("past RAM") << 3 << "1001ffc" << "2" << "" << QStringList{"Count is out of range: 1 to 1 "};
    QTest::newRow("outside RAM") << 3 << "2000000" << "1" << "" << QStringList{"Address is outside the region"};
}

void TestDebugger::memoryView()
{
    QFETCH(int, type);
    QFETCH(QString, address);
    QFETCH(QString, count);
    QFETCH(QString, sent);
    QFETCH(QStringList, rows);
    Stepper s;
    s.mcu.write(0x1000000, 0x11);
    s.mcu.write(0x1000004, 0x22);
    s.mcu.write(0x10000000, 0x3c1c1000);
    tableWindow* view = type == 3 ? s->ui->sramtable : s->ui->flashtable;
    QVERIFY(view->addressEdit->isVisibleTo(view));
    view->addressEdit->setText(address);
    view->countEdit->setText(count);
    view->refresh();
    QCOMPARE(commands(s.sent()).join(","), sent);
    if (sent.isEmpty()) {
        if (rows.first().startsWith("ERR: "))
            QCOMPARE(s.output().trimmed().section('\n', -1), rows.first());
        QVERIFY2(s.output().contains(rows.first()), qPrintable(s.output()));
        QCOMPARE(view->table->rowCount(), 0);
        return;
    }
    QStringList shown;
    for (int r = 0; r < view->table->rowCount(); ++r)
        shown << view->column(0).value(r) + "=" + view->values().value(r);
    QCOMPARE(shown, rows);
}

// The range label's Max Count and the Count field are in one unit: from the
// region's start, Count at Max Count reads the whole region and one more is
// refused.
void TestDebugger::memoryViewMaxCount_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("SRAM") << 3;
    QTest::newRow("flash") << 4;
}

void TestDebugger::memoryViewMaxCount()
{
    QFETCH(int, type);
    Stepper s;
    tableWindow* view = type == 3 ? s->ui->sramtable : s->ui->flashtable;
    const QStringList label = view->rangeLabel->text().split(' ', Qt::SkipEmptyParts);
    QCOMPARE(label.value(0), QString("Start"));
    const QString start = label.value(3);
    const QString most = label.value(label.indexOf("Count") + 2);
    QVERIFY2(most.toInt() > 0, qPrintable(view->rangeLabel->text()));
    view->addressEdit->setText(start);
    view->countEdit->setText(QString::number(most.toInt() + 1));
    view->refresh();
    QVERIFY2(s.output().contains("Count is out of range: 1 to " + most + " words"), qPrintable(s.output()));
    QVERIFY(commands(s.sent()).isEmpty());
    view->countEdit->setText(most);
    view->refresh();
    QCOMPARE(commands(s.sent()).join(","), "r" + start + " " + QString::number(most.toInt(), 16));
    QCOMPARE(view->table->rowCount(), most.toInt());
}

void TestDebugger::baseConversion()
{
    Stepper s;
    s.mcu.setContext(0x1001e00);
    s.mcu.setSavedRegister(0, 0x1f);
    tableWindow* view = s->ui->coretable;
    view->setTableType(1);
    view->refresh();
    QCOMPARE(view->values().first(), QString("1F"));
    view->decButton->click();
    QCOMPARE(view->values().first(), QString("31"));
    view->decButton->click();
    QCOMPARE(view->values().first(), QString("31"));
    view->binaryButton->click();
    QCOMPARE(view->values().first(), QString("11111"));
    view->hexButton->click();
    QCOMPARE(view->values().first(), QString("1f"));
    // A refresh keeps the chosen base.
    view->decButton->click();
    s.mcu.setSavedRegister(0, 0x20);
    view->refresh();
    QCOMPARE(view->values().first(), QString("32"));
    QVERIFY(view->decButton->isChecked());
    // The memory views convert their Value column too.
    s.mcu.write(0x1000000, 0xff);
    s->ui->sramtable->addressEdit->setText("1000000");
    s->ui->sramtable->countEdit->setText("1");
    s->ui->sramtable->decButton->click();
    s->ui->sramtable->refresh();
    QCOMPARE(s->ui->sramtable->values(), QStringList{"255"});
}

// The Variables view filled at a halt shows the base chosen before it, and
// the base buttons convert from what it shows.
void TestDebugger::variablesViewInChosenBase()
{
    Stepper s;
    s.mcu.setContext(0x1001e00);
    s.mcu.write(0x1000100, 0x3c);
    s.mcu.write(0x1000104, 0x20);
    s.tables.locals = {VariableRecord("1000100", "a", "", "", 0, 0xffffffffu, 0),
                       VariableRecord("1000104", "b", "", "", 0, 0xffffffffu, 0)};
    tableWindow* view = s->ui->vartable;
    view->decButton->click();
    QVERIFY(s.startAt(15));
    QCOMPARE(view->values(), QStringList({"60", "32"}));
    view->binaryButton->click();
    QCOMPARE(view->values(), QStringList({"111100", "100000"}));
    view->hexButton->click();
    QCOMPARE(view->values(), QStringList({"3c", "20"}));
}

void TestDebugger::silentMcuMidStep_data()
{
    QTest::addColumn<QString>("silentAt");  // the command the MCU leaves unanswered
    QTest::addColumn<int>("occurrence");    // ... at its nth time in the step
    QTest::addColumn<int>("heard");         // commands sent, of the planned step's
    QTest::addColumn<QString>("said");
    QTest::newRow("first read of the halted program") << "r01001ff4" << 1 << 1 << "Step Over";
    QTest::newRow("code word") << "r10000060" << 1 << 4 << "Step Over";
    QTest::newRow("breakpoint register") << "w1f800c04" << 1 << 5 << "Step Over";
    QTest::newRow("resume register") << "w1f800c03" << 1 << 7 << "Step Over";
    QTest::newRow("halted program at the halt") << "r01001ff4" << 2 << 9 << "Step Over";
}

void TestDebugger::silentMcuMidStep()
{
    QFETCH(QString, silentAt);
    QFETCH(int, occurrence);
    QFETCH(int, heard);
    QFETCH(QString, said);
    Stepper s;
    QVERIFY(s.startAt(15));
    s.tables.targets[hex(Line15) + " over"] = {{Line16}};
    s.sent();
    s.clearOutput();
    QObject::connect(&s.peer, &McuPeer::bytesReceived, [&](const QByteArray&) {
        if (s.peer.received().count(silentAt.toLatin1()) >= occurrence)
            s.peer.setSilent(true);
    });
    s->replyWaitMs = MonitorRig::SilentBoundMs;
    QElapsedTimer t;
    t.start();
    s->ui->actionStep_Over->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!s->debugging, MonitorRig::SilentBoundMs + MonitorRig::BusySlackMs);
    QVERIFY(t.elapsed() < MonitorRig::SilentBoundMs + MonitorRig::BusySlackMs);
    // The first unanswered command ends the step: nothing after it is sent.
    const QStringList step =
        haltedProgram(Line15) + resume("1f800c04", s.reg(Line16), "1f800c05", Off) + haltedProgram(Line16);
    QCOMPARE(commands(s.sent()), step.mid(0, heard));
    // One line, no inner one of the wait; nothing answers in the debug
    // stage, so the label leaves it and Start Debugging waits for the
    // Debugger switch (its reset).
    QCOMPARE(s.output().count(said + ": no answer from the MCU, debugging ended"), 1);
    QCOMPARE(s.output().count("ERR:"), 1);
    QCOMPARE(s.actions(), EndedSet);
    QCOMPARE(s->getMCUState(), 4);
    QVERIFY(!s->stepSession.active);
}

void TestDebugger::vanishingMcuMidStep()
{
    Stepper s;
    QVERIFY(s.startAt(15));
    s.tables.targets[hex(Line15) + " over"] = {{Line16}};
    s.sent();
    s.peer.hangUp();
    // A bound no wait here reaches: the step ends by the lost port, not by it.
    s->replyWaitMs = 60000;
    QElapsedTimer t;
    t.start();
    s->ui->actionStep_Over->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(s.actions().mid(1), EndedSet.mid(1), McuPeer::ArrivalBoundMs);
    QVERIFY(t.elapsed() < s->replyWaitMs);
    QVERIFY(!s->debugging);
    QVERIFY(!s->stepSession.active);
    QVERIFY(s.output().count("no answer from the MCU") <= 1);
}

void TestDebugger::readWaitRestoresActions()
{
    Stepper s;
    QVERIFY(s.startAt(15));
    s->ui->actionRun->setEnabled(false);
    // While a read waits the user actions and the debug actions are off.
    QStringList during;
    QObject::connect(&s.peer, &McuPeer::bytesReceived, [&](const QByteArray&) {
        during << s.actions() + (s->ui->lineEdit->isEnabled() ? "+" : "-");
    });
    s->readMemory("01001ff8", "1");
    QVERIFY(!during.isEmpty());
    QCOMPARE(during.first(), EndedSet + "-");
    QCOMPARE(s.actions(), HaltedSet);
    QVERIFY(s->ui->actionRun->isEnabled());
    QVERIFY(s->ui->lineEdit->isEnabled());
}

QTEST_MAIN(TestDebugger)
#include "test_debugger.moc"
