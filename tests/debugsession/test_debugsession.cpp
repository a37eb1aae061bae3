// A debug session end to end: the example hellodebug built for real with
// the installation's toolchain (Build Debug), its debug tables parsed by the
// build, the Debug menu driving the simulated MCU's debug monitor through the
// pseudo-terminal: break, Step Over, Step In, Step Out and Continue; the stop
// line in the editor and the variables, core registers and peripheral
// registers in the views equal to the monitor's memory.
#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QTableWidget>
#include <QTextBrowser>

#include <memory>

#include "buildwait.h"
#include "recordsetup.h"
#include "kteditor.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "mcupeer.h"
#include "persona_debug.h"
#include "processthread.h"
#include "prompts.h"
#include "settingsdialog.h"
#include "tablewindow.h"
#include "tarvik.h"
#include "tarvikform.h"

namespace {

// The source line of every code word of the program (file and line), from
// the tables the build parsed.
struct Program
{
    KTProject* p;
    quint32 base;

    explicit Program(KTProject* project) : p(project), base(project->getTargetAddress().toUInt(nullptr, 16)) {}

    quint32 lineStart(int line) const
    {
        int l = line;
        return p->lineAddress("main.c", l).toUInt(nullptr, 16);
    }
    // The code words of one line of main.c (or of a function's lines), in address order.
    QVector<quint32> words(int line) const
    {
        QVector<quint32> out;
        for (int i = 0; i < p->record().codeWords.size(); ++i) {
            const CodeWordRecord& w = p->record().codeWords[i];
            if (w.line == line && w.file == "main.c")
                out << base + 4 * quint32(i);
        }
        return out;
    }
    int lineAt(quint32 pc) const
    {
        const int i = int((pc - base) / 4);
        return i >= 0 && i < p->record().codeWords.size() ? RecordSetup::inUse(*p).codeWords[i].line : -1;
    }
    // A walk through the words of these lines in turn.
    QVector<quint32> walk(const QVector<int>& lines) const
    {
        QVector<quint32> out;
        for (int line : lines)
            out << words(line);
        return out;
    }
};

int lineOf(const QString& text, const QString& source)
{
    const QStringList lines = source.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(text))
            return i + 1;
    }
    return -1;
}

} // namespace

class TestDebugSession : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString source;
    PromptRecorder prompts;
    McuPeer peer;
    DebugMonitorPersona mcu;
    Tarvik* w = nullptr;

    QString output() const { return w->ui->textBrowser->toPlainText(); }

    bool waitHalted(int halts)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < McuPeer::ArrivalBoundMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (mcu.halts.size() >= halts && w->busy.debugOps == 0 && w->ui->actionStep_Over->isEnabled())
                return true;
        }
        return false;
    }

    int line(const QString& text) const { return lineOf(text, source); }

    // Copies a project folder, keeps its main.c as the source, opens it and
    // builds it for debugging; true when the build gave debug tables.
    bool openAndBuild(const QString& from, const QString& name, const QByteArray& extraKeys = QByteArray())
    {
        const QString dir = tmp.path() + "/" + name;
        QDir().mkpath(dir);
        for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files))
            QFile::copy(f.filePath(), dir + "/" + f.fileName());
        QFile tvk(dir + "/" + name + ".tvk");
        tvk.setPermissions(tvk.permissions() | QFileDevice::WriteOwner);
        if (!tvk.open(QIODevice::Append))
            return false;
        tvk.write(extraKeys);
        tvk.close();
        QFile c(dir + "/main.c");
        if (!c.open(QIODevice::ReadOnly))
            return false;
        source = QString::fromLatin1(c.readAll());
        w->openProject(tvk.fileName());
        if (!w->project)
            return false;
        w->ui->actionBuild_Debug->trigger();
        waitForBuildQueue(w->project);
        return w->project->isDebugBuild() && !w->project->record().codeWords.isEmpty();
    }

private slots:
    void initTestCase();
    void session();
    void fixtureLoop();
    void cleanupTestCase();
};

void TestDebugSession::initTestCase()
{
    const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
    QVERIFY(!inst.isEmpty());
    const QString example = inst + "/example/debug/hellodebug";
    if (!QFile::exists(example + "/hellodebug.tvk"))
        QSKIP("the example hellodebug is not installed");
    QDir::setCurrent(inst + "/bin");
    w = new Tarvik(qApp);
    w->replyWaitMs = 3000;  // a reply on a busy machine; a silent MCU fails within it
    w->debugMessages = true;
    // Debug information for main.c.
    QVERIFY2(openAndBuild(example, "hellodebug", "DEBUG = main.c\n"), qPrintable(output().right(800)));

    // Connect through the pseudo-terminal; the program greets from its debug monitor.
    peer.setPersona(&mcu);
    SettingsDialogForm* f = w->settingsDialog->ui;
    f->serialPortInfoListBox->setCurrentIndex(f->serialPortInfoListBox->count() - 1);
    f->serialPortInfoListBox->setEditable(true);
    f->serialPortInfoListBox->setEditText(peer.slavePath());
    w->settingsDialog->updateSettings();
    w->settingsDialog->setBaudRate(921600);
    w->on_actionConnect_triggered();
    QVERIFY(w->isPortOpen());
    peer.send("\r\nhello from MCU debugger\r\n");
    QTRY_COMPARE(w->mcuState, 3);
    QVERIFY(w->debugMonitorActive);
}

void TestDebugSession::session()
{
    Program prog(w->project);
    const int forLine = line("for (i = 0; i < limit; i++) {");
    const int putsLine = line("puts0(tohex(i));");
    const int callLine = line("r = mod_test(i, 3);");
    const int ifLine = line("if (r == 1) {");
    const int elseLine = line("} else if (r == 2) {");
    const int thirdLine = line("puts0(\"helloworld3 \");");
    const int localLine = line("local[1] = 2 * i;");
    const int putsLocalLine = line("puts0(tohex(local[1]));");
    const int newlineLine = line("puts0(\"\\n\\r\");");
    QVERIFY(prog.lineStart(callLine) != 0);
    QVERIFY(newlineLine > putsLocalLine);

    // The walk of three loop passes from main: the lines in the order they
    // run, mod_test whole (it has no branch); the runtime library's words
    // halt nothing and are left out.
    const QString modText = w->project->functionStart("mod_test");
    const quint32 modStart = modText.toUInt(nullptr, 16);
    const quint32 modEnd = w->project->functionEndAt(modText).toUInt(nullptr, 16);
    QVERIFY(modStart != 0 && modEnd > modStart);
    QVector<int> before;
    for (int l = putsLine; l <= callLine; ++l)
        before << l;
    QVector<quint32> pass = prog.walk(before);
    for (quint32 pc = modStart; pc <= modEnd + 4; pc += 4)
        pass << pc;
    pass << prog.walk({callLine, ifLine, elseLine, thirdLine, localLine, putsLocalLine, newlineLine, forLine});
    QVector<quint32> walk = prog.walk({line("small_word = 1000;"), line("bss_word = 10;"), forLine});
    walk << pass << pass << pass;
    mcu.setWalk(walk);

    // What the views will read: RAM filled with a pattern of its addresses,
    // the saved registers with the frame base, the peripheral registers.
    const auto pattern = [](quint32 address) { return address ^ 0x5a5a0000u; };
    for (quint32 a = 0x01000000; a < 0x01001f00; a += 4)
        mcu.write(a, pattern(a));
    mcu.setContext(0x1001e00);
    for (int i = 0; i < 21; ++i)
        mcu.setSavedRegister(i, 0x1000 + quint32(i));
    mcu.setSavedRegister(21, 0x1001d00);  // fp, the base of main's locals
    QVERIFY(!w->periRegs.isEmpty());
    for (int i = 0; i < w->periRegs.size(); ++i) {
        const quint32 address = w->periRegs[i].address.toString().toUInt(nullptr, 16);
        if ((address & 0xfffff000u) != 0x1f800000u || (address & 0xff0u) == 0xc00u || address == 0x1f800700u
            || address == 0x1f800004u)
            continue;  // the registers the debugger itself sets
        mcu.write(address, 0xa000 + quint32(i));
    }

    // Debugger on, a breakpoint on the call line from the editor's gutter, Start Debugging.
    w->ui->actionDebugger->trigger();
    if (!w->ui->menuDebug->isEnabled())
        w->ui->actionDebugger->trigger();
    KTEditor* tab = w->findEditor(w->project->getPath() + "/main.c");
    QVERIFY(tab);
    QCOMPARE(w->addBreakpoint(tab->getFileName(), callLine), 1);
    peer.clearReceived();
    w->ui->actionStart_Debugging->trigger();
    QVERIFY(peer.waitForReceived("j"));
    // The debug registers, the breakpoint at its code address plus c (T4), the jump.
    const QString bp = QString::number(prog.lineStart(callLine) + 0xc, 16);
    QVERIFY2(peer.received().startsWith("r1f800004 1\rr1f800700 1\rw01001ff4 1 0\rw1f800700 1 3\rw1f800004 1 2\r"
                                        "w1f800c04 1 " + bp.toLatin1() + "\rw1f800c05 1 1FFFFFFF\rj"),
             peer.received().constData());
    QVERIFY2(waitHalted(1), qPrintable(output().right(500)));
    QCOMPARE(prog.lineAt(mcu.halts.last()), callLine);
    QCOMPARE(w->stopLocation.line, callLine);
    QCOMPARE(tab->currentDebugLine(), callLine);
    QCOMPARE(w->ui->fileTabs->currentWidget(), tab);

    // The Variables view: main's locals at the frame base, the globals at
    // their linked addresses, each value the monitor's word there.
    const QStringList names = w->ui->vartable->column(1);
    for (const char* name : {"limit", "i", "r", "local[0]", "local[3]", "small_word", "bss_word", "mod_word"})
        QVERIFY2(names.contains(name), qPrintable(names.join(" ")));
    const QStringList addresses = w->ui->vartable->column(0);
    const QStringList values = w->ui->vartable->values();
    for (int row = 0; row < names.size(); ++row) {
        const quint32 address = addresses[row].toUInt(nullptr, 16);
        QVERIFY2(address >= 0x01000000 && address < 0x01002000, qPrintable(names[row] + " " + addresses[row]));
        QCOMPARE(values[row], QString::number(pattern(address & ~3u), 16).toUpper());
    }

    // The register views read what the monitor saved.
    w->ui->coretable->refresh();
    QStringList saved;
    for (int i = 0; i < 22; ++i)
        saved << QString::number(mcu.read(mcu.context() + 0x10 + 4 * quint32(i)), 16).toUpper();
    QCOMPARE(saved[18], QString::number(mcu.halts.last(), 16).toUpper());  // the saved pc
    // sp: the program's own, above the 0x6c-byte context.
    QCOMPARE(w->ui->coretable->values(), saved << "1001E6C");
    w->ui->peritable->refresh();
    QStringList peripheral;
    for (const VariableRecord& reg : qAsConst(w->periRegs))
        peripheral << QString::number(mcu.read(reg.address.toString().toUInt(nullptr, 16)), 16).toUpper();
    QCOMPARE(w->ui->peritable->values(), peripheral);

    int halts = 1;
    const auto step = [&](QAction* action) {
        action->trigger();
        // Running under the debugger: Interrupt is the action left.
        const bool running = !w->ui->actionStep_Over->isEnabled() && w->ui->actionInterrupt->isEnabled()
                             && !w->ui->actionStart_Debugging->isEnabled();
        return running && waitHalted(++halts) && w->stopLocation.line == prog.lineAt(mcu.halts.last())
               && w->ui->actionStep_In->isEnabled() && !w->ui->actionStart_Debugging->isEnabled();
    };

    // Step In: into mod_test, a debuggable function of main.c, on its first
    // body line (its frame built); Continue: the walk comes back to the
    // breakpoint on the call line; Step Over: the line after the call. (Steps
    // out of a function need the real program's registers: test_simsteps.)
    const quint32 modBody = prog.lineStart(line("mod_word = 10000;"));
    QVERIFY(modBody > modStart);
    QVERIFY2(step(w->ui->actionStep_In), qPrintable(output().right(500)));
    QCOMPARE(mcu.halts.last(), modBody);
    QVERIFY(step(w->ui->actionContinue));
    QCOMPARE(w->stopLocation.line, callLine);
    QVERIFY(step(w->ui->actionStep_Over));
    QCOMPARE(w->stopLocation.line, ifLine);

    // Step Over the conditional branches to the else part, over a line with a
    // library call, then Step In on a line whose calls are the runtime's:
    // stepped over without a word.
    QVERIFY(step(w->ui->actionStep_Over));
    QCOMPARE(w->stopLocation.line, elseLine);
    QVERIFY(step(w->ui->actionStep_Over));
    QCOMPARE(w->stopLocation.line, thirdLine);
    QVERIFY(step(w->ui->actionStep_Over));
    QCOMPARE(w->stopLocation.line, localLine);
    QVERIFY(step(w->ui->actionStep_Over));
    QCOMPARE(w->stopLocation.line, putsLocalLine);
    QVERIFY(step(w->ui->actionStep_In));
    QCOMPARE(w->stopLocation.line, newlineLine);
    QVERIFY2(!output().contains("is not debuggable"), qPrintable(output()));

    // Continue to the breakpoint on the next pass; Step In.
    QVERIFY(step(w->ui->actionContinue));
    QCOMPARE(w->stopLocation.line, callLine);
    QVERIFY(step(w->ui->actionStep_In));
    QCOMPARE(mcu.halts.last(), modBody);

    // The MCU falls silent in the middle of a step: one line, the idle set;
    // the label leaves the debug stage (nothing answers there), and the
    // Debugger switch, which resets the MCU, stays on.
    peer.setSilent(true);
    w->ui->textBrowser->clear();
    w->ui->actionStep_Over->trigger();
    QCOMPARE(output().count("Step Over: no answer from the MCU, debugging ended"), 1);
    QCOMPARE(output().count("ERR:"), 1);
    QVERIFY(!w->debugging);
    QVERIFY(!w->ui->actionStep_Over->isEnabled());
    QVERIFY(!w->ui->actionStart_Debugging->isEnabled());
    QCOMPARE(w->getMCUState(), 4);  // "MCU Connected"
    QVERIFY(w->ui->actionDebugger->isEnabled());
    peer.setSilent(false);
}

// The test fixture: a call, a loop and a conditional branch, built for real
// in the same window; the loop is stepped through and continued.
void TestDebugSession::fixtureLoop()
{
    const QString fixture = qEnvironmentVariable("TARVIK_SOURCE") + "/tests/debugger/fixture";
    QVERIFY(QFile::exists(fixture + "/stepper.tvk"));
    // The monitor still holds the program where the last session lost it.
    QVERIFY(mcu.inMonitor());
    QVERIFY2(openAndBuild(fixture, "stepper"), qPrintable(output().right(800)));
    const QString dir = w->project->getPath();

    Program prog(w->project);
    const int initLine = line("int sum = 0;");
    const int forLine = line("for (i = 0; i < 3; i++) {");
    const int callLine = line("sum = sum + twice(i);");
    const int ifLine = line("if (i & 1)");
    const int oddLine = line("odd = odd + 1;");
    const int totalLine = line("total = sum;");
    const QString twiceText = w->project->functionStart("twice");
    const quint32 twiceStart = twiceText.toUInt(nullptr, 16);
    const quint32 twiceEnd = w->project->functionEndAt(twiceText).toUInt(nullptr, 16);
    QVERIFY(twiceStart != 0 && twiceEnd > twiceStart);
    // Three passes of the loop: odd only on the second.
    QVector<quint32> walk = prog.walk({initLine, forLine});
    for (int i = 0; i < 3; ++i) {
        walk << prog.walk({callLine});
        for (quint32 pc = twiceStart; pc <= twiceEnd + 4; pc += 4)
            walk << pc;
        walk << prog.walk({callLine, ifLine});
        if (i == 1)
            walk << prog.walk({oddLine});
        walk << prog.walk({forLine});
    }
    walk << prog.walk({totalLine});
    mcu.setWalk(walk);
    mcu.halts.clear();
    peer.clearReceived();

    // Debugging again on the new build: a breakpoint on the call line.
    w->setMCUState(3);
    KTEditor* tab = w->findEditor(dir + "/main.c");
    QVERIFY(tab);
    QCOMPARE(w->addBreakpoint(tab->getFileName(), callLine), 1);
    w->ui->actionStart_Debugging->setEnabled(true);
    w->ui->actionStart_Debugging->trigger();
    QVERIFY2(waitHalted(1), qPrintable(output().right(800)));
    QCOMPARE(w->stopLocation.line, callLine);
    QCOMPARE(tab->currentDebugLine(), callLine);

    // Step Over the call, then over the conditional and the loop's end until
    // the loop comes round to the call line again.
    QStringList lines;
    int halts = 1;
    while (halts < 8 && (lines.isEmpty() || w->stopLocation.line != callLine)) {
        w->ui->actionStep_Over->trigger();
        QVERIFY2(waitHalted(++halts), qPrintable(output().right(800)));
        QCOMPARE(w->stopLocation.line, prog.lineAt(mcu.halts.last()));
        lines << QString::number(w->stopLocation.line);
    }
    QCOMPARE(lines.first(), QString::number(ifLine));
    QCOMPARE(w->stopLocation.line, callLine);
    QVERIFY(lines.contains(QString::number(forLine)));

    // Continue: the breakpoint on the next pass.
    w->ui->actionContinue->trigger();
    QVERIFY2(waitHalted(++halts), qPrintable(output().right(800)));
    QCOMPARE(w->stopLocation.line, callLine);
}

void TestDebugSession::cleanupTestCase()
{
    if (!w)
        return;
    w->on_actionDisconnect_triggered();
    delete w->serialPort;
    w->serialPort = nullptr;  // the project's end still updates the window
    delete w->project;
    w->project = nullptr;  // the window's end must not reach it
    delete w;
}

QTEST_MAIN(TestDebugSession)
#include "test_debugsession.moc"
