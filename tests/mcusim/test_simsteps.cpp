// Steps on the simulated MCU running the real monitor code, from every line
// of a program of loops, switches, conditions, calls through a pointer and
// recursion. Where each Step Over, In and Out must halt does not come from
// the debugger: the simulated core records every instruction the program
// runs during the step, and the compiler's own line table (objdump of the
// same ELF) maps them to lines. The step must halt at the first line start
// the program really reaches next: another line of the same call (or of
// its caller once it returned), the first body line of a callee for Step
// In, the caller's next line for Step Out.
#include <QtTest>

#include <QAction>
#include <QMap>
#include <QSet>
#include <QMenu>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>

#include "hexhelpers.h"
#include "kteditor.h"
#include "prompts.h"
#include "simlines.h"
#include "simroad.h"

using namespace simlines;

namespace {

const uint32_t IrqPcAddr = 0x01001FF8u;
// A step halts at most this often on its way (decisions the registers make,
// deeper calls of the same code run through), whatever the loop count.
const int MaxHaltsPerStep = 8;

} // namespace

class TestSimSteps : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder prompts;
    McuPeer peer;
    SimMcuPersona sim{0, 3};
    Tarvik* w = nullptr;
    QString source;
    QString file;
    LineTable lines;
    std::vector<uint32_t> trace;
    QSet<int> steppedFrom[3];   // lines each kind of step was made from
    QSet<int> bodyLines;
    int halts = 0;
    bool started = false;

    QString output() const { return w->ui->textBrowser->toPlainText(); }
    // The line of the first text after the function head `in`.
    int line(const QString& text, const QString& in = QString()) const
    {
        const int at = source.indexOf(text, in.isEmpty() ? 0 : source.indexOf(in));
        return at < 0 ? -1 : source.left(at).count('\n') + 1;
    }
    uint32_t haltPc() const { return sim.mcu.word(IrqPcAddr); }

    bool waitHalted()
    {
        ++halts;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < McuPeer::ArrivalBoundMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (w->busy.debugOps == 0 && w->ui->actionStep_Over->isEnabled())
                return true;
        }
        return false;
    }

    // To the breakpoint at a line: Start Debugging the first time, Continue after.
    bool runTo(int bpLine)
    {
        QAction* go = started ? w->ui->actionContinue : w->ui->actionStart_Debugging;
        started = true;
        go->trigger();
        return waitHalted() && w->stopLocation.line == bpLine;
    }

    // One step, checked against the program's own run.
    QString step(Action action)
    {
        QAction* a = action == Over ? w->ui->actionStep_Over
                     : action == In ? w->ui->actionStep_In : w->ui->actionStep_Out;
        const uint32_t from = haltPc();
        const int fromLine = w->stopLocation.line;
        steppedFrom[action].insert(fromLine);
        trace.clear();
        const int haltsBefore = sim.mcu.debugHalts;
        a->trigger();
        if (!waitHalted())
            return QString("line %1: the step did not halt\n%2").arg(fromLine).arg(output().right(1500));
        const int stepHalts = sim.mcu.debugHalts - haltsBefore;
        size_t at = 0;
        size_t runLength = 0;
        const uint32_t expected = expectedStepHalt(from, trace, haltPc(), lines, sim.mcu, action, &at, &runLength);
        const char* name = action == Over ? "Step Over" : action == In ? "Step In" : "Step Out";
        if (stepHalts > MaxHaltsPerStep)
            return QString("%1 from line %2: %3 halts on the way").arg(name).arg(fromLine).arg(stepHalts);
        if (expected != haltPc() || w->stopLocation.line != lines.lineAt(haltPc()))
            return QString("%1 from line %2 (%3): halted at %4 line %5 (shown %6), the program reached %7 line %8\n%9")
                .arg(name)
                .arg(fromLine)
                .arg(from, 0, 16)
                .arg(haltPc(), 0, 16)
                .arg(lines.lineAt(haltPc()))
                .arg(w->stopLocation.line)
                .arg(expected, 0, 16)
                .arg(lines.lineAt(expected))
                .arg(output().right(1500));
        // The same address reached again later (a later call) is no halt there.
        if (at + 1 != runLength)
            return QString("%1 from line %2 (%3): halted at %4 line %5 only after the program passed it %6 instructions"
                           " earlier")
                .arg(name)
                .arg(fromLine)
                .arg(from, 0, 16)
                .arg(haltPc(), 0, 16)
                .arg(lines.lineAt(haltPc()))
                .arg(runLength - 1 - at);
        return QString();
    }

private slots:
    void initTestCase();
    void stepsFromEveryLine_data();
    void stepsFromEveryLine();
    void everyLineSteppedFrom();
    void runtimeHelperSteppedOver();
    void secondClickWhileStepping();
    void everyResumeRuns();
    void interruptEndsAStep();
    void cleanupTestCase();
};

void TestSimSteps::initTestCase()
{
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    w = new Tarvik(qApp);
    w->disableLogOutput();
    // hellodebug's project with the shapes as its main.c.
    const QString dir = tmp.path() + "/steps";
    const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
    QDir().mkpath(dir);
    QVERIFY(QFile::copy(inst + "/example/debug/hellodebug/hellodebug.tvk", dir + "/hellodebug.tvk"));
    QFile fixture(KT_STEPS_FIXTURE);
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    source = QString::fromLatin1(fixture.readAll());
    QFile main(dir + "/main.c");
    QVERIFY(main.open(QIODevice::WriteOnly));
    main.write(source.toLatin1());
    main.close();
    QFile tvk(dir + "/hellodebug.tvk");
    tvk.setPermissions(tvk.permissions() | QFileDevice::WriteOwner);
    QVERIFY(tvk.open(QIODevice::Append));
    tvk.write("DEBUG = main.c\n");
    tvk.close();
    w->openProject(tvk.fileName());
    QVERIFY(w->project);
    w->ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(*w);
    const QString image = QDir(dir).filePath(w->project->getBinaryPath());
    QVERIFY2(QFile::exists(image) && w->project->isDebugBuild(), qPrintable(output().right(2000)));
    // The build's own link again, keeping the symbols and the line table it
    // strips from the image.
    const QString elf = tmp.filePath("steps.elf");
    QString error;
    QVERIFY2(simlines::linkWithSymbols(*w, elf, &error), qPrintable(error));
    QVERIFY2(lines.read(elf, "main.c", &error), qPrintable(error));
    // The image holds the same code.
    SimMcu linked;
    QVERIFY2(linked.loadElf(elf, &error), qPrintable(error));
    const uint32_t mainStart = linked.symbol("main");
    QVERIFY(mainStart != 0);
    QCOMPARE(hexToInt(w->project->functionStart("main")), int(mainStart));
    bodyLines = lines.bodyLines(linked, {"twice", "fact", "loops", "small_switch", "table_switch", "logic",
                                         "through_pointer", "entered", "loop_switch", "loop_pointer", "plus_five",
                                         "stack_line", "gotos", "several_returns", "main"});
    // The optimised function is for Step Out: its lines decide by registers
    // the monitor's saved context does not hold, so a Step Over there is
    // refused.
    for (int l = line("int several_returns(int v)"); l < line("int main(void)"); ++l)
        bodyLines.remove(l);

    QVERIFY2(simroad::uploadThroughTheBootRom(*w, peer, sim, image), qPrintable(output().right(2000)));
    w->ui->actionDebugger->trigger();
    if (!w->ui->menuDebug->isEnabled())
        w->ui->actionDebugger->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->mcuState, 3, 30000);
    KTEditor* tab = w->findEditor(w->project->getPath() + "/main.c");
    if (!tab)
        w->openFileInEditor(w->project->getPath() + "/main.c", true);
    tab = w->findEditor(w->project->getPath() + "/main.c");
    QVERIFY(tab);
    file = tab->getFileName();
    sim.mcu.core.trace = &trace;
}

// Each row: a breakpoint where the shape starts, the passes that reach it
// (each pass is a round of main's loop, so the shape takes another way),
// and the steps made from there: o Over, i In, u Out, cycled.
void TestSimSteps::stepsFromEveryLine_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("at");
    QTest::addColumn<int>("passes");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("steps");

    QTest::newRow("main's start") << "int main(void)" << "int round = 0;" << 1 << "o" << 3;
    QTest::newRow("for with continue and break, while (1) with a final break, do-while")
        << "int loops(int n)" << "int s = 0;" << 1 << "o" << 40;
    QTest::newRow("three-way switch") << "int small_switch(int k)" << "switch (k) {" << 3 << "o" << 5;
    QTest::newRow("switch through a jump table, fall-through and return")
        << "int table_switch(int k)" << "int r = 0;" << 7 << "o" << 5;
    QTest::newRow("?:, && and ||") << "int logic(int a, int b)" << "int r = a > b" << 3 << "o" << 6;
    QTest::newRow("call through a function pointer, in and on")
        << "int through_pointer(int v)" << "int r = op(v);" << 1 << "i" << 7;
    QTest::newRow("call through a function pointer, in and out")
        << "int through_pointer(int v)" << "int r = op(v);" << 1 << "iu" << 4;
    QTest::newRow("called function stepped over") << "int twice(int v)" << "return v * 2;" << 1 << "o" << 3;
    QTest::newRow("recursion stepped over") << "int fact(int n)" << "if (n <= 1)" << 1 << "o" << 5;
    QTest::newRow("recursion stepped into") << "int fact(int n)" << "if (n <= 1)" << 1 << "i" << 14;
    QTest::newRow("recursion's last call stepped over") << "int fact(int n)" << "return 1;" << 1 << "o" << 6;
    QTest::newRow("recursion stepped out") << "int fact(int n)" << "if (n <= 1)" << 1 << "iiiu" << 8;
    QTest::newRow("entered by a breakpoint, over") << "int entered(int a)" << "int b = a + 1;" << 1 << "o" << 5;
    QTest::newRow("entered by a breakpoint, out") << "int entered(int a)" << "int b = a + 1;" << 1 << "u" << 2;
    QTest::newRow("closing brace reached by a breakpoint, over")
        << "int entered(int a)" << "}" << 1 << "o" << 2;
    QTest::newRow("closing brace reached by a breakpoint, in") << "int entered(int a)" << "}" << 1 << "i" << 2;
    QTest::newRow("a loop with a jump-table switch on one line")
        << "int loop_switch(int n)" << "int i, r = 0;" << 1 << "o" << 4;
    QTest::newRow("a loop calling through a pointer on one line, over")
        << "int loop_pointer(int n)" << "int i, r = 0;" << 1 << "o" << 4;
    QTest::newRow("a loop calling through a pointer on one line, in")
        << "int loop_pointer(int n)" << "for (i = 0; i < n; i++) r += op(i);" << 1 << "io" << 6;
    QTest::newRow("a one-line function stepped into") << "int main(void)" << "sink = plus_five(round);" << 1 << "i" << 2;
    QTest::newRow("lines that allocate on the stack, over")
        << "int stack_line(int n)" << "int buf[n + 1];" << 2 << "o" << 6;
    QTest::newRow("lines that allocate on the stack, in")
        << "int stack_line(int n)" << "int buf[n + 1];" << 1 << "i" << 6;
    QTest::newRow("computed gotos through one shared jump")
        << "int gotos(int k)" << "void *p = where[k & 1];" << 2 << "o" << 8;
    // Four passes leave by each of its return jumps, the third and fourth
    // among them: more than the two breakpoint registers hold.
    QTest::newRow("optimised function with four returns, out")
        << "int several_returns(int v)" << "if (r == 0)" << 4 << "u" << 1;
    // The helpers' code is the installation's runtime, not debuggable: stepped over.
    QTest::newRow("runtime helpers stepped into")
        << "int helpers(int v)" << "unsigned long long q = big / 10u;" << 1 << "i" << 3;
    QTest::newRow("main's calls stepped over") << "int main(void)" << "sink = loops(5);" << 1 << "o" << 15;
    QTest::newRow("main's calls") << "int main(void)" << "sink = loops(5);" << 1 << "oioiuoiuioooo" << 26;
}

void TestSimSteps::stepsFromEveryLine()
{
    QFETCH(QString, function);
    QFETCH(QString, at);
    QFETCH(int, passes);
    QFETCH(QString, actions);
    QFETCH(int, steps);
    const int bpLine = line(at, function);
    QVERIFY(bpLine > 0);
    const int mainLine = line("int main(void)");
    w->ui->actionRemove_All_Breakpoints->trigger();
    QCOMPARE(w->addBreakpoint(file, bpLine), 1);
    for (int pass = 0; pass < passes; ++pass) {
        QVERIFY2(runTo(bpLine), qPrintable(output().right(1500)));
        for (int k = 0; k < steps; ++k) {
            Action action = actions.at(k % actions.size()) == 'i' ? In : actions.at(k % actions.size()) == 'u' ? Out : Over;
            // main returns to no caller with lines.
            if (action == Out && w->stopLocation.line >= mainLine)
                action = Over;
            const QString fault = step(action);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
    }
}

// The rows made a Step Over from every line with code.
void TestSimSteps::everyLineSteppedFrom()
{
    QVERIFY(!bodyLines.isEmpty());
    QList<int> missed = (bodyLines - steppedFrom[Over]).values();
    std::sort(missed.begin(), missed.end());
    QStringList names;
    for (int line : missed)
        names << QString::number(line);
    QVERIFY2(missed.isEmpty(), qPrintable("lines never stepped over from: " + names.join(' ')));
}

// Step In on a line whose only call is a runtime helper steps over it
// without a word and halts at the next line.
void TestSimSteps::runtimeHelperSteppedOver()
{
    const int bpLine = line("unsigned long long q = big / 10u;");
    w->ui->actionRemove_All_Breakpoints->trigger();
    QCOMPARE(w->addBreakpoint(file, bpLine), 1);
    QVERIFY2(runTo(bpLine), qPrintable(output().right(1500)));
    w->ui->textBrowser->clear();
    const QString fault = step(In);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(w->stopLocation.line, bpLine + 1);
    QVERIFY2(!output().contains("is not debuggable") && !output().contains("ERR:"), qPrintable(output()));
}

// A second click on Step Over while the first one's register writes wait for
// their answers starts nothing: one go command, one halt.
void TestSimSteps::secondClickWhileStepping()
{
    const int bpLine = line("sink = loops(5);");
    w->ui->actionRemove_All_Breakpoints->trigger();
    QCOMPARE(w->addBreakpoint(file, bpLine), 1);
    QVERIFY(runTo(bpLine));
    int goes = 0;
    QMetaObject::Connection watch = connect(&peer, &McuPeer::bytesReceived, this, [&](const QByteArray& bytes) {
        goes += bytes.count('g');
    });
    QTimer::singleShot(0, w->ui->actionStep_Over, &QAction::trigger);
    w->ui->actionStep_Over->trigger();
    QVERIFY(waitHalted());
    disconnect(watch);
    QCOMPARE(goes, 1);
    QCOMPARE(w->stopLocation.line, bpLine + 1);
    QVERIFY(w->debugging);
}

// A step that runs on through halts on its way (here a recursion's deeper
// calls reaching the line it steps to) lets the program run at every resume:
// the window shows it running, so nothing reads the MCU meanwhile.
void TestSimSteps::everyResumeRuns()
{
    const int bpLine = line("return n * fact(n - 1);");
    w->ui->actionRemove_All_Breakpoints->trigger();
    QCOMPARE(w->addBreakpoint(file, bpLine), 1);
    QVERIFY(runTo(bpLine));
    QVector<int> states;
    QMetaObject::Connection watch = connect(&peer, &McuPeer::bytesReceived, this, [&](const QByteArray& bytes) {
        if (bytes.contains('g'))
            states << w->mcuState;
    });
    const int before = sim.mcu.debugHalts;
    w->ui->actionStep_Over->trigger();
    QVERIFY(waitHalted());
    disconnect(watch);
    QVERIFY2(sim.mcu.debugHalts - before > 1, "the step made no halt on its way");
    QCOMPARE(states, QVector<int>(states.size(), 2));
}

// Interrupt clicked while a step handles a halt on its way ends the step
// there: no further go command, and the window shows that halt.
void TestSimSteps::interruptEndsAStep()
{
    const int bpLine = line("return n * fact(n - 1);");
    w->ui->actionRemove_All_Breakpoints->trigger();
    QCOMPARE(w->addBreakpoint(file, bpLine), 1);
    QVERIFY(runTo(bpLine));
    int goes = 0;
    bool clicked = false;
    int goesAfterClick = 0;
    QByteArray afterGo;
    QByteArray sent;
    QMetaObject::Connection watch = connect(&peer, &McuPeer::bytesReceived, this, [&](const QByteArray& bytes) {
        sent += bytes;
        if (clicked)
            goesAfterClick += bytes.count('g');
        if (goes == 1)
            afterGo += bytes;
        goes += bytes.count('g');
        // A whole read command after the step's go: the window handles a
        // halt on the way and waits for the reply.
        if (goes == 1 && !clicked && afterGo.startsWith('r') && afterGo.endsWith('\r')) {
            clicked = true;
            QTimer::singleShot(0, w->ui->actionInterrupt, &QAction::trigger);
        }
    });
    w->ui->textBrowser->clear();
    w->ui->actionStep_Over->trigger();
    QVERIFY(waitHalted());
    disconnect(watch);
    QVERIFY2(clicked, "no halt on the step's way");
    QCOMPARE(goesAfterClick, 0);
    QVERIFY2(output().contains("Interrupt: the step ended"), qPrintable(output().right(1500)));
    QCOMPARE(w->stopLocation.line, lines.lineAt(haltPc()));
    QVERIFY(w->debugging && !w->stepSession.active);
    // The window's record of the breakpoint registers is what was last written to them.
    for (const QString& reg : {w->brk0RegAddr, w->brk1RegAddr}) {
        const QRegularExpression write("w" + reg + " 1 ([0-9a-fA-F]+)\r");
        QString last;
        QRegularExpressionMatchIterator it = write.globalMatch(QString::fromLatin1(sent));
        while (it.hasNext())
            last = it.next().captured(1);
        QCOMPARE((reg == w->brk0RegAddr ? w->brk0 : w->brk1).toLower(), last.toLower());
    }
    // Stepping goes on from there.
    const QString fault = step(Over);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestSimSteps::cleanupTestCase()
{
    if (!w)
        return;
    sim.mcu.core.trace = nullptr;
    w->on_actionDisconnect_triggered();
    delete w;
}

QTEST_MAIN(TestSimSteps)
#include "test_simsteps.moc"
