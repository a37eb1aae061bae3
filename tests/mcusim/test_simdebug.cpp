// A debug session on the simulated MCU running the real code: hellodebug
// built for debugging by the main window with the installation's toolchain
// (its start-up, interrupt service routine and the debug monitor of the
// interrupt module), loaded through the load dialog into the boot ROM's
// monitor, then driven through the Debug menu: a breakpoint stops the
// program in its monitor at the source line, Step In, Step Over and Step
// Out halt on source lines, the variables read back what the program
// computed (a stepped-into function's arguments through its own frame), Continue reaches the breakpoint on the next pass and
// Disable Debugging lets the program run on.
#include <QtTest>

#include <QAction>
#include <QMenu>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "console.h"
#include "recordsetup.h"
#include "kteditor.h"
#include "projdialog.h"
#include "prompts.h"
#include "simroad.h"
#include "tablewindow.h"

namespace {

const uint32_t IrqPcAddr = 0x01001FF8u;

} // namespace

class TestSimDebug : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder prompts;
    McuPeer peer;
    SimMcuPersona sim{0, 3};
    Tarvik* w = nullptr;
    QString source;
    int halts = 0;

    QString output() const { return w->ui->textBrowser->toPlainText(); }
    // A ROM load of the image through the load dialog, the boot ROM waiting.
    void loadToRam(const QString& image)
    {
        w->setMCUState(1);
        w->loadMode = 0;
        w->romVersion = 3;
        w->loadDialog->setLoadTarget(w->project->getTargetAddress(), image);
        w->loadDialog->setLoadSpeed(19200);
        w->loadDialog->okButton->click();
    }
    QString terminal() const { return w->getSportWindow()->toPlainText(); }
    int line(const QString& text) const
    {
        const int at = source.indexOf(text);
        return at < 0 ? -1 : source.left(at).count('\n') + 1;
    }
    uint32_t haltPc() const { return sim.mcu.word(IrqPcAddr); }
    // The source line of a code word, from the tables the build parsed.
    int lineAt(uint32_t pc) const
    {
        const int i = w->project->wordIndex(QString::number(pc, 16));
        return i >= 0 && i < w->project->record().codeWords.size() ? RecordSetup::inUse(*w->project).codeWords[i].line : -1;
    }

    // The program stopped in its monitor and the window shows the halt.
    bool waitHalted()
    {
        ++halts;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < McuPeer::ArrivalBoundMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (sim.mcu.debugHalts >= halts && w->busy.debugOps == 0 && w->ui->actionStep_Over->isEnabled())
                return true;
        }
        return false;
    }

    // The value column of the Variables view for a name.
    QString value(const QString& name) const
    {
        const int row = w->ui->vartable->column(1).indexOf(name);
        return row < 0 ? QString() : w->ui->vartable->values().value(row);
    }

    // One step: the program halts and the window shows the line of the
    // word it halted at (where each step must go is test_simsteps' oracle).
    bool step(QAction* action)
    {
        action->trigger();
        return waitHalted() && w->stopLocation.line == lineAt(haltPc()) && w->stopLocation.line > 0;
    }

private slots:
    void initTestCase();
    void breakStepAndContinue();
    void debugAgainAfterRunningOn();
    void ownProject();
    void headerInline();
    void cleanupTestCase();
};

void TestSimDebug::initTestCase()
{
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    w = new Tarvik(qApp);
    w->disableLogOutput();
    // Debug information for main.c.
    const QString image = simroad::buildExample(*w, tmp.path() + "/hellodebug", "debug/hellodebug", true,
                                                "DEBUG = main.c\n");
    QVERIFY2(!image.isEmpty() && w->project->isDebugBuild(), qPrintable(output().right(2000)));
    QFile c(w->project->getPath() + "/main.c");
    QVERIFY(c.open(QIODevice::ReadOnly));
    source = QString::fromLatin1(c.readAll());
    QVERIFY2(simroad::uploadThroughTheBootRom(*w, peer, sim, image), qPrintable(output().right(2000)));
}

void TestSimDebug::breakStepAndContinue()
{
    const int callLine = line("r = mod_test(i, 3);");
    const int ifLine = line("if (r == 1) {");
    const int elseLine = line("} else if (r == 2) {");
    const int thirdLine = line("puts0(\"helloworld3 \");");
    const int firstLine = line("puts0(tohex(20 * i));");
    QVERIFY(callLine > 0 && firstLine > ifLine);
    // Step In halts where mod_test's frame exists: its first body line.
    int modBody = line("mod_word = 10000;");
    const uint32_t modStart = w->project->lineAddress("main.c", modBody).toUInt(nullptr, 16);
    QVERIFY(modStart != 0 && modBody > 0);

    // The debugger on: the boot ROM's monitor answers as the debug monitor.
    w->ui->actionDebugger->trigger();
    if (!w->ui->menuDebug->isEnabled())
        w->ui->actionDebugger->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->mcuState, 3, 30000);
    QVERIFY(w->debugMonitorActive);

    // A breakpoint on the call; Start Debugging starts the program, which
    // halts there in its own monitor.
    KTEditor* tab = w->findEditor(w->project->getPath() + "/main.c");
    QVERIFY(tab);
    QCOMPARE(w->addBreakpoint(tab->getFileName(), callLine), 1);
    w->ui->actionStart_Debugging->trigger();
    QVERIFY2(waitHalted(), qPrintable(output().right(1000)));
    QVERIFY(sim.isRunning());
    int codeLine = callLine;
    QCOMPARE(haltPc(), w->project->lineAddress("main.c", codeLine).toUInt(nullptr, 16));
    QCOMPARE(w->stopLocation.line, callLine);
    QCOMPARE(tab->currentDebugLine(), callLine);
    QCOMPARE(w->ui->fileTabs->currentWidget(), tab);
    // What the program printed before it stopped.
    QTRY_VERIFY_WITH_TIMEOUT(terminal().contains("0 hello world 0 hello world "), 30000);

    // The core registers: the context the interrupt service routine saved
    // and published (one interrupt deep), its resume address the halt's.
    QCOMPARE(sim.mcu.word(0x01001FF4u), 1u);
    w->ui->coretable->refresh();
    const QStringList regs = w->ui->coretable->values();
    QCOMPARE(regs.value(18), QString::number(haltPc(), 16).toUpper());
    // sp: the program's own at the halt, above the context.
    QCOMPARE(regs.value(22).toUInt(nullptr, 16), sim.mcu.haltRegs[29]);

    // The variables: main's locals from its frame, the globals.
    QCOMPARE(value("i"), QString("0"));
    QCOMPARE(value("limit"), QString("C350"));
    QCOMPARE(value("small_word"), QString("3E8"));
    QCOMPARE(value("bss_word"), QString("A"));
    QCOMPARE(value("mod_word"), QString("0"));
    // init_word as the example's read-me says it is when the debugger
    // started the program.
    QFile readme(w->project->getPath() + "/readme.txt");
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch said
        = QRegularExpression("init_word stays (\\d+)").match(QString::fromLatin1(readme.readAll()));
    QVERIFY2(said.hasMatch(), "the read-me does not say what init_word holds");
    QCOMPARE(value("init_word"), QString::number(said.captured(1).toInt(), 16).toUpper());

    // Step In: into mod_test, its arguments read through its own frame;
    // Step Over its lines back to main.
    QVERIFY2(step(w->ui->actionStep_In), qPrintable(output().right(1000)));
    QCOMPARE(haltPc(), modStart);
    QCOMPARE(value("a"), QString("0"));
    QCOMPARE(value("b"), QString("3"));
    int guard = 0;
    while (w->stopLocation.line != ifLine && guard++ < 6)
        QVERIFY2(step(w->ui->actionStep_Over), qPrintable(output().right(1000)));
    QCOMPARE(w->stopLocation.line, ifLine);
    QCOMPARE(value("mod_word"), QString("2710"));
    QCOMPARE(value("r"), QString("0"));

    // r = 0: over the two tests to the third branch.
    QVERIFY(step(w->ui->actionStep_Over));
    QCOMPARE(w->stopLocation.line, elseLine);
    QVERIFY(step(w->ui->actionStep_Over));
    QCOMPARE(w->stopLocation.line, thirdLine);

    // Continue: the breakpoint on the next pass, i = 1.
    w->ui->actionContinue->trigger();
    QVERIFY2(waitHalted(), qPrintable(output().right(1000)));
    QCOMPARE(w->stopLocation.line, callLine);
    QCOMPARE(value("i"), QString("1"));
    QTRY_VERIFY_WITH_TIMEOUT(terminal().contains("helloworld3 0"), McuPeer::ArrivalBoundMs);
    // Step In and straight out again: the line after the call.
    QVERIFY(step(w->ui->actionStep_In));
    QCOMPARE(haltPc(), modStart);
    QCOMPARE(value("a"), QString("1"));
    QVERIFY(step(w->ui->actionStep_Out));
    QCOMPARE(w->stopLocation.line, ifLine);
    QCOMPARE(value("r"), QString("1"));
    QVERIFY(step(w->ui->actionStep_Over));
    QCOMPARE(w->stopLocation.line, firstLine);

    // Interrupt while the program prints: it halts in the runtime's output
    // code, which has no debug tables. The halt says where it is, marks no
    // line, and a step takes the program back to main's code. (The only
    // breakpoint lies after the loop, so that nothing but the Interrupt halts.)
    QCOMPARE(w->deleteBreakpointAt(tab->getFileName(), callLine), 1);
    QCOMPARE(w->addBreakpoint(tab->getFileName(), line("return 0;")), 1);
    for (int tries = 0; tries < 10 && (tries == 0 || w->stopLocation.line > 0); ++tries) {
        w->ui->textBrowser->clear();
        w->ui->actionContinue->trigger();
        QTest::qWait(20);
        w->ui->actionInterrupt->trigger();
        QVERIFY2(waitHalted(), qPrintable(output().right(1000)));
    }
    QVERIFY2(w->stopLocation.line < 0, "every Interrupt halted in main's own code");
    QVERIFY2(output().contains("Halted at " + QString::number(haltPc(), 16)), qPrintable(output().right(1000)));
    QVERIFY2(!output().contains("ERR:"), qPrintable(output().right(1000)));
    QCOMPARE(tab->currentDebugLine(), -1);
    QVERIFY2(step(w->ui->actionStep_Over), qPrintable(output().right(1000)));
    QCOMPARE(w->stopLocation.file, QString("main.c"));
    QCOMPARE(tab->currentDebugLine(), w->stopLocation.line);
    QCOMPARE(w->deleteBreakpointAt(tab->getFileName(), line("return 0;")), 1);
    QCOMPARE(w->addBreakpoint(tab->getFileName(), callLine), 1);

    // Disable Debugging: the program runs on and prints its next passes.
    w->ui->actionStop_Debugging->trigger();
    const int haltsBefore = sim.mcu.debugHalts;
    QVERIFY(!w->debugging);
    QTRY_VERIFY_WITH_TIMEOUT(terminal().contains("helloworld1 2\n"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(terminal().contains("3 hello world 3 hello world"), 30000);
    QCOMPARE(sim.mcu.debugHalts, haltsBefore);
}

// The program that ran on is debugged again: the debugger, off since
// Disable Debugging, switched on resets it into the boot ROM, Start
// Debugging starts it anew, and a breakpoint inside a function stops each
// call with its arguments.
void TestSimDebug::debugAgainAfterRunningOn()
{
    QVERIFY(sim.isRunning() && !w->debugging);
    QVERIFY(!w->ui->menuDebug->isEnabled() && !w->ui->actionDebugger->isChecked());
    w->ui->actionDebugger->trigger(); // on
    QTRY_COMPARE_WITH_TIMEOUT(w->mcuState, 3, 30000);
    QVERIFY(!sim.isRunning());

    KTEditor* tab = w->findEditor(w->project->getPath() + "/main.c");
    QVERIFY(tab);
    const int modLine = line("mod_word = 10000;");
    QCOMPARE(w->deleteBreakpointAt(tab->getFileName(), line("r = mod_test(i, 3);")), 1);
    QCOMPARE(w->addBreakpoint(tab->getFileName(), modLine), 1);
    w->ui->textBrowser->clear();
    w->ui->actionStart_Debugging->trigger();
    QVERIFY2(waitHalted(), qPrintable(output().right(1000)));
    QCOMPARE(w->stopLocation.line, modLine);
    QCOMPARE(tab->currentDebugLine(), modLine);
    QCOMPARE(value("a"), QString("0"));
    QCOMPARE(value("b"), QString("3"));
    QCOMPARE(value("small_word"), QString("3E8"));

    w->ui->actionContinue->trigger();
    QVERIFY2(waitHalted(), qPrintable(output().right(1000)));
    QCOMPARE(w->stopLocation.line, modLine);
    QCOMPARE(value("a"), QString("1"));

    w->ui->actionStop_Debugging->trigger();
    const int haltsBefore = sim.mcu.debugHalts;
    QTRY_VERIFY_WITH_TIMEOUT(terminal().count("2 hello world 2 hello world") == 2, 30000);
    QCOMPARE(sim.mcu.debugHalts, haltsBefore);
}

// A user's own project as New Project makes it (T4, boot-ROM load over the
// UART, the technology's defaults), built for debugging, uploaded into the
// boot ROM and debugged: its loop halts at the breakpoint with the values
// the program computed.
void TestSimDebug::ownProject()
{
    QVERIFY(!w->ui->actionDebugger->isChecked());  // off since Disable Debugging
    w->ui->actionDebugger->trigger(); // on: the program reset into the boot ROM
    QTRY_COMPARE_WITH_TIMEOUT(w->mcuState, 3, 30000);
    QVERIFY(!sim.isRunning());
    w->ui->actionRemove_All_Breakpoints->trigger();
    w->ui->actionDebugger->trigger(); // off again, for the upload

    const QString dir = tmp.path() + "/own/mine";
    source = "volatile int total;\n"
             "int steps = 7;\n"
             "\n"
             "int main(void)\n"
             "{\n"
             "    int i = 0;\n"
             "    while (1) {\n"
             "        total += steps;\n"
             "        i++;\n"
             "    }\n"
             "}\n";
    const QString image = simroad::buildOwnProject(*w, tmp.path() + "/own", "mine", source.toLatin1());
    QVERIFY2(!image.isEmpty(), qPrintable(output().right(2000)));

    loadToRam(image);
    QVERIFY2(output().contains("line code to 10000000"), qPrintable(output().right(2000)));

    w->ui->actionDebugger->trigger(); // on
    QTRY_COMPARE_WITH_TIMEOUT(w->mcuState, 3, 30000);
    w->openFileInEditor(dir + "/main.c", true);
    KTEditor* tab = w->findEditor(dir + "/main.c");
    QVERIFY(tab);
    const int addLine = line("total += steps;");
    QCOMPARE(w->addBreakpoint(tab->getFileName(), addLine), 1);
    w->ui->actionStart_Debugging->trigger();
    QVERIFY2(waitHalted(), qPrintable(output().right(1000)));
    QCOMPARE(w->stopLocation.line, addLine);
    QCOMPARE(value("i"), QString("0"));
    QCOMPARE(value("total"), QString("0"));
    QCOMPARE(value("steps"), QString("7"));

    w->ui->actionContinue->trigger();
    QVERIFY2(waitHalted(), qPrintable(output().right(1000)));
    QCOMPARE(w->stopLocation.line, addLine);
    QCOMPARE(value("i"), QString("1"));
    QCOMPARE(value("total"), QString("7"));
    QVERIFY(step(w->ui->actionStep_Over));
    QCOMPARE(w->stopLocation.line, addLine + 1);
    QCOMPARE(value("total"), QString("E"));

    // A write typed at the halt shows in the Variables view at once (the
    // view's address holds the value the simulated memory holds there).
    const int totalRow = w->ui->vartable->column(1).indexOf("total");
    QVERIFY(totalRow >= 0);
    const uint32_t totalAt = w->ui->vartable->column(0).value(totalRow).toUInt(nullptr, 16);
    QCOMPARE(sim.mcu.word(totalAt), 0xEu);
    w->ui->lineEdit->setText("write " + QString::number(totalAt, 16) + " 2a");
    QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
    QCOMPARE(sim.mcu.word(totalAt), 0x2Au);
    QCOMPARE(value("total"), QString("2A"));

    w->ui->actionStop_Debugging->trigger();
    const int haltsBefore = sim.mcu.debugHalts;
    QVERIFY(!w->debugging);
    QTRY_VERIFY_WITH_TIMEOUT(sim.isRunning(), McuPeer::ArrivalBoundMs);
    QTest::qWait(300);  // no halt comes meanwhile
    QVERIFY(sim.isRunning());
    QCOMPARE(sim.mcu.debugHalts, haltsBefore);
}

// A static inline function of a header, compiled into three sources: its
// function records name the header at the header's lines, and a breakpoint
// on its line halts in the copies the two hardware breakpoints reach,
// whichever source calls it; the copy left out is named.
void TestSimDebug::headerInline()
{
    // Off since Disable Debugging, for the upload.
    QTRY_VERIFY2_WITH_TIMEOUT(!w->ui->actionDebugger->isChecked() && w->mcuState != 3,
                              qPrintable(output().right(1000)), McuPeer::ArrivalBoundMs);
    w->ui->actionRemove_All_Breakpoints->trigger();
    const QString dir = tmp.path() + "/inline/twice";
    const QString header = "#ifdef WIDE\n"
                           "#define SCALE 4\n"
                           "#else\n"
                           "#define SCALE 2\n"
                           "#endif\n"
                           "static inline int twice(int v)\n"
                           "{\n"
                           "    int r = v * SCALE;\n"
                           "    return r;\n"
                           "}\n";
    const int bodyLine = 8;
    const QHash<QString, QString> files{
        {"util.h", header},
        {"a.c", "#include \"util.h\"\nint fa(int x)\n{\n    return twice(x) + 1;\n}\n"},
        {"b.c", "#include \"util.h\"\nint fb(int x)\n{\n    return twice(x) + 2;\n}\n"},
        {"c.c", "#include \"util.h\"\nint fc(int x)\n{\n    return twice(x) + 3;\n}\n"}};
    // The project with main.c alone does not link; the other sources join it.
    simroad::buildOwnProject(*w, tmp.path() + "/inline", "twice",
                             "int fa(int x);\nint fb(int x);\nint fc(int x);\nvolatile int total;\n\nint main(void)\n"
                             "{\n    int i = 0;\n    while (1) {\n        total += fa(i);\n        total += fb(i);\n"
                             "        total += fc(i);\n        i++;\n    }\n}\n");
    QVERIFY(w->project && w->project->getPath() == dir);
    for (auto f = files.constBegin(); f != files.constEnd(); ++f) {
        QFile out(dir + "/" + f.key());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(f.value().toLatin1());
    }
    // Opened again before any build: the macro as the compiler reads it.
    w->ui->textBrowser->clear();
    w->openProject(dir + "/twice.tvk");
    QVERIFY2(!output().contains("ERR:"), qPrintable(output()));
    w->ui->lineEdit->setText("p SCALE");
    QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
    // Typed at once, the command may wait for the compiler's reading, and says so.
    QString shown = output();
    shown.remove("Waiting for the compiler to read the project's sources ...\n");
    QCOMPARE(shown, QString("p SCALE\n2\n"));
    w->ui->textBrowser->clear();
    w->ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(*w);
    QVERIFY2(w->project->isDebugBuild() && !output().contains("ERR:"), qPrintable(output().right(2000)));
    QStringList units;
    for (const FunctionRecord& f : w->project->record().functions) {
        if (f.name != "twice")
            continue;
        QCOMPARE(f.file, QString("util.h"));
        QVERIFY2(f.line >= 6 && f.line <= 10, qPrintable(QString::number(f.line)));
        units << f.unitFile();
    }
    units.sort();
    QCOMPARE(units, (QStringList{"a.c", "b.c", "c.c"}));

    const QString image = QDir(dir).filePath(w->project->getBinaryPath());
    loadToRam(image);
    QVERIFY2(output().contains("line code to 10000000"), qPrintable(output().right(2000)));
    w->ui->actionDebugger->trigger(); // on
    QTRY_COMPARE_WITH_TIMEOUT(w->mcuState, 3, McuPeer::ArrivalBoundMs);

    // The unit whose copy of the header's code a halt stands in.
    const auto haltUnit = [this] {
        const int i = w->project->wordIndex(QString::number(haltPc(), 16));
        const int f = i >= 0 && i < w->project->record().codeWords.size() ? RecordSetup::inUse(*w->project).codeWords[i].functionIndex : -1;
        return f >= 0 && f < w->project->record().functions.size() ? RecordSetup::inUse(*w->project).functions[f].unitFile() : QString();
    };
    w->openFileInEditor(dir + "/util.h", true);
    KTEditor* tab = w->findEditor(dir + "/util.h");
    QVERIFY(tab);
    w->ui->textBrowser->clear();
    int line = bodyLine;
    const QVector<QPair<QString, QString>> copies = w->project->lineCopies("util.h", line);
    QCOMPARE(copies.size(), 3);
    QCOMPARE(w->addBreakpoint(tab->getFileName(), bodyLine), 1);
    QCOMPARE(w->countActiveBreakpoints(), 2);
    const QString covered = copies.at(0).second + ", " + copies.at(1).second;
    QVERIFY2(output().contains("Info: the breakpoint at util.h:8 halts in the copies of " + covered
                               + " but not in those of " + copies.at(2).second
                               + ": the MCU has only two hardware breakpoints"),
             qPrintable(output()));

    // Each pass halts in both covered copies, in the order main calls them.
    QStringList halted;
    w->ui->actionStart_Debugging->trigger();
    for (int k = 0; k < 4; ++k) {
        if (k > 0)
            w->ui->actionContinue->trigger();
        QVERIFY2(waitHalted(), qPrintable(output().right(1000)));
        QCOMPARE(w->stopLocation.line, bodyLine);
        QVERIFY2(w->stopLocation.file.endsWith("util.h"), qPrintable(w->stopLocation.file));
        QCOMPARE(tab->currentDebugLine(), bodyLine);
        QCOMPARE(value("v"), QString::number(k / 2));
        halted << haltUnit();
    }
    QStringList expected{"a.c", "b.c", "c.c"};
    expected.removeAll(copies.at(2).second);
    QCOMPARE(halted, expected + expected);

    // Deleting the line's breakpoint frees both registers.
    QCOMPARE(w->deleteBreakpointAt(tab->getFileName(), bodyLine), 1);
    QCOMPARE(w->countActiveBreakpoints(), 0);
    w->ui->actionStop_Debugging->trigger();
}

void TestSimDebug::cleanupTestCase()
{
    if (!w)
        return;
    w->on_actionDisconnect_triggered();
    delete w;
}

QTEST_MAIN(TestSimDebug)
#include "test_simdebug.moc"
