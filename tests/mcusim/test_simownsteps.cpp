// Steps in a project as New Project writes it, on the simulated MCU through
// the main window: from a halt in the runtime's code (Interrupt while the
// runtime's delay runs) Step Over, In and Out go back to the line of the
// program that comes next; Step In on a line whose calls nest enters the
// callee that runs first; Step In on a call of every kind of function a
// project holds halts where that function's code runs, or steps over it.
// Where each step must halt comes from outside the debugger: the
// instructions the simulated core ran during the step, the compiler's line
// table of the same image and the linker's symbols.
#include <QtTest>

#include <QMenu>
#include <QTemporaryDir>
#include <QToolBar>

#include <algorithm>
#include <memory>

#include "kteditor.h"
#include "simlines.h"
#include "simroad.h"
#include "tablewindow.h"

using namespace simlines;

namespace {

const uint32_t IrqPcAddr = 0x01001FF8u;

const char* const Program = "#include \"rtlib2.h\"\n"
                            "\n"
                            "int count;\n"
                            "int out;\n"
                            "\n"
                            "int mul(int a, int b)\n"
                            "{\n"
                            "    return a * b;\n"
                            "}\n"
                            "\n"
                            "int sq(int v) { return mul(v, v); }\n"
                            "\n"
                            "int add(int a, int b)\n"
                            "{\n"
                            "    return a + b;\n"
                            "}\n"
                            "\n"
                            "void never(void)\n"
                            "{\n"
                            "    count = 0;\n"
                            "}\n"
                            "\n"
                            "int main(void)\n"
                            "{\n"
                            "    while (1) {\n"
                            "        count++;\n"
                            "        out = add(sq(count), 1);\n"
                            "        puts0(\"tick \");\n"
                            "        puts0(tohex(count));\n"
                            "        puts0(\"\\n\");\n"
                            "        delay(100);\n"
                            "    }\n"
                            "}\n";

// The code of a function in the linked program, from the linker's symbols:
// its start and the start of what follows it (a label without a size: its
// first word).
bool functionRange(const QString& elf, const QString& name, uint32_t* start, uint32_t* end)
{
    QProcess nm;
    nm.start("mipsel-linux-gnu-nm", {"-S", elf});
    if (!nm.waitForFinished(30000) || nm.exitCode() != 0)
        return false;
    for (const QString& row : QString::fromLocal8Bit(nm.readAllStandardOutput()).split('\n')) {
        const QStringList f = row.simplified().split(' ');
        if (f.size() == 4 && f.at(3) == name) {
            *start = f.at(0).toUInt(nullptr, 16);
            *end = *start + f.at(1).toUInt(nullptr, 16);
            return *end > *start;
        }
        // An assembler label without a size: its first word.
        if (f.size() == 3 && f.at(2) == name) {
            *start = f.at(0).toUInt(nullptr, 16);
            *end = *start + 4;
            return true;
        }
    }
    return false;
}

// A window with a project as New Project writes it, connected to the
// simulated MCU: Build Debug and Upload with the debugger on, and steps
// through the tool bar checked against the program's own run.
struct OwnSession
{
    explicit OwnSession(const QString& tech)
        : tech(tech), techIndex(SimTechnology::names().indexOf(tech)), w(qApp),
          sim(techIndex, SimMcuPersona::romGenerationOf(techIndex)), user(w, sim), disconnect{w}
    {
        w.disableLogOutput();
        w.debugMessages = true; // the steps' lines in a failure's message
    }

    QString output() const { return w.ui->textBrowser->toPlainText(); }
    uint32_t haltPc() const { return sim.mcu.word(IrqPcAddr); }
    QString where() { return simroad::whereTheRoadStands(w, sim); }
    bool haltedAfter(int halts) const
    {
        return sim.mcu.debugHalts > halts && w.mcuState == 3 && w.busy.debugOps == 0
            && w.ui->actionStep_Over->isEnabled();
    }
    // The boxes shown but the upload's reset request.
    QStringList otherBoxes() const { return user.boxes.filter(QRegularExpression("^(?!reset MCU:)")); }
    // The user's click on the action's tool bar button.
    void click(QAction* action) { QTest::mouseClick(w.ui->mainToolBar->widgetForAction(action), Qt::LeftButton); }

    // Build Debug, the same link kept with its symbols and the line table
    // of the sources named, Upload and the debugger on: empty, or what
    // went wrong.
    QString buildAndUpload(const QString& folder, const QStringList& sources)
    {
        w.ui->actionBuild_Debug->trigger();
        simroad::waitForBuild(w);
        if (!w.project->latestReading().debugTablesValid)
            return "Build Debug: " + output().right(2000);
        elf = QString("%1/%2-%3.elf").arg(folder, tech).arg(++builds);
        lines = LineTable();
        QString error;
        if (!linkWithSymbols(w, elf, &error) || !lines.read(elf, sources, &error))
            return error;
        const QString failed = simroad::uploadOnce(w);
        if (!failed.isEmpty())
            return "Upload: " + failed;
        if (!w.ui->menuDebug->isEnabled())
            w.ui->actionDebugger->trigger();
        return QTest::qWaitFor([&] { return w.mcuState == 3 && w.ui->actionStart_Debugging->isEnabled(); }, 30000)
            ? QString()
            : "Debugger: " + where();
    }

    // One step, against the program's own run: the first line start it
    // reached, and no earlier pass over the same address; with `expected`
    // set, that address instead. Empty, or what went wrong.
    QString step(Action action, uint32_t expected = 0)
    {
        QAction* a =
            action == Over ? w.ui->actionStep_Over : action == In ? w.ui->actionStep_In : w.ui->actionStep_Out;
        std::vector<uint32_t> trace;
        const uint32_t from = haltPc();
        sim.mcu.core.trace = &trace;
        const int halts = sim.mcu.debugHalts;
        click(a);
        const bool halted = QTest::qWaitFor([&] { return haltedAfter(halts); }, 30000);
        sim.mcu.core.trace = nullptr;
        if (!halted)
            return "the step did not halt: " + where();
        size_t at = 0;
        size_t runLength = 0;
        const bool fromRun = expected == 0;
        if (fromRun)
            expected = expectedStepHalt(from, trace, haltPc(), lines, sim.mcu, action, &at, &runLength);
        if (expected == 0 || haltPc() != expected || (fromRun && at + 1 != runLength)
            || (fromRun && w.stopLocation.line != lines.lineAt(expected)))
            return QString("%1 from %2: halted at %3 line %4 (shown %5) after %6 instructions; the program reached"
                           " %7 line %8 after %9\n")
                       .arg(a->text())
                       .arg(from, 0, 16)
                       .arg(haltPc(), 0, 16)
                       .arg(lines.lineAt(haltPc()))
                       .arg(w.stopLocation.line)
                       .arg(runLength - 1)
                       .arg(expected, 0, 16)
                       .arg(lines.lineAt(expected))
                       .arg(at)
                + output().split('\n').filter(QRegularExpression("STEP|brkpt|Step|step")).join('\n').right(2500);
        return QString();
    }

    const QString tech;
    const int techIndex;
    Tarvik w;
    SimMcuPersona sim;
    simroad::RoadUser user;
    McuPeer peer;
    const simroad::DisconnectAtEnd disconnect;
    LineTable lines;
    QString elf;
    int builds = 0;
};

// A project of every kind of function Step In may meet, each called on a
// line of its own.
const char* const KindsMain = "#include \"rtlib2.h\"\n"
                              "#include \"inl.h\"\n"
                              "\n"
                              "int found_sum(int a, int b);\n"
                              "int sub_twice(int v);\n"
                              "int listed_dec(int v);\n"
                              "int asm_inc(int v);\n"
                              "int asm_noframe(int v);\n"
                              "\n"
                              "int total;\n"
                              "\n"
                              "int leaf(int v)\n"
                              "{\n"
                              "    return v + 3;\n"
                              "}\n"
                              "\n"
                              "int main(void)\n"
                              "{\n"
                              "    while (1) {\n"
                              "        total = found_sum(5, 2);\n"
                              "        total = sub_twice(total);\n"
                              "        total = listed_dec(total);\n"
                              "        total = inl_inc(total);\n"
                              "        total = asm_inc(total);\n"
                              "        total = asm_noframe(total);\n"
                              "        total = leaf(total);\n"
                              "        puts0(\"x\");\n"
                              "    }\n"
                              "}\n";

// The other files of that project, by their place in the project folder.
const QVector<QPair<QString, QString>> KindsFiles{
    {"found.c", "int found_sum(int a, int b)\n{\n    return a + b;\n}\n"},
    {"src/sub.c", "int sub_twice(int v)\n{\n    return v * 2;\n}\n"},
    {"listed.c", "int listed_dec(int v)\n{\n    return v - 1;\n}\n"},
    {"inl.h", "static inline int inl_inc(int v)\n{\n    return v + 1;\n}\n"},
    // The assembler function as a user writes it: no directives around it.
    {"asminc.s", "\t.text\n\t.set noreorder\n\t.globl asm_inc\nasm_inc:\n\tjr $ra\n\taddiu $v0, $a0, 1\n"},
    {"asmnoframe.s", "\t.text\n\t.set noreorder\n\t.globl asm_noframe\n\t.ent asm_noframe\nasm_noframe:\n"
                     "\t.frame $sp, 0, $ra\n\taddiu $v0, $a0, 2\n\tjr $ra\n\tnop\n\t.end asm_noframe\n"}};

} // namespace

class TestSimOwnSteps : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<OwnSession> kinds;   // the kinds' project of the last row's technology
    int kindsProjects = 0;

private slots:
    void steps_data();
    void steps();
    void stepInKinds_data();
    void stepInKinds();
    void entryLineBreakpoint_data();
    void entryLineBreakpoint();
    void cleanupTestCase() { kinds.reset(); }

private:
    QString kindsSession(const QString& tech);
};

// One row a technology, in the order given.
static void techRows(const QStringList& techs)
{
    QTest::addColumn<QString>("tech");
    for (const QString& tech : techs)
        QTest::newRow(qPrintable(tech)) << tech;
}

void TestSimOwnSteps::steps_data()
{
    techRows({"T4", "Y7"});
}

void TestSimOwnSteps::steps()
{
    QFETCH(QString, tech);
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    OwnSession own(tech);
    Tarvik& w = own.w;
    const QString source = QString::fromLatin1(Program);

    // New Project, Build Debug, Upload, the debugger on; the same link kept
    // with its symbols and line table.
    QVERIFY(simroad::newProject(w, tmp.path() + "/" + tech, "steps", tech, Program));
    const QString dir = w.project->getPath();
    w.openFileInEditor(dir + "/main.c", true);
    KTEditor* tab = w.findEditor(dir + "/main.c");
    QVERIFY(tab);
    QVERIFY(simroad::connectToSim(w, own.peer, own.sim, 19200));
    QString failed = own.buildAndUpload(tmp.path(), {"main.c"});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // A breakpoint the program never reaches: it runs until Interrupt.
    uint32_t delayStart = 0;
    uint32_t delayEnd = 0;
    QVERIFY(functionRange(own.elf, "delay", &delayStart, &delayEnd));
    QCOMPARE(w.addBreakpoint(tab->getFileName(), simroad::lineOf(source, "count = 0;")), 1);
    own.click(w.ui->actionStart_Debugging);
    for (Action action : {Over, In, Out}) {
        // Interrupt until the program halts in the runtime's delay.
        bool inDelay = false;
        for (int tries = 0; tries < 40 && !inDelay; ++tries) {
            if (tries > 0 || action != Over)
                own.click(w.ui->actionContinue);
            QVERIFY2(QTest::qWaitFor([&] { return w.ui->actionInterrupt->isEnabled() && w.busy.debugOps == 0; },
                                     30000),
                     qPrintable(own.where()));
            QTest::qWait(5 + tries % 7);
            own.click(w.ui->actionInterrupt);
            QVERIFY2(QTest::qWaitFor(
                         [&] { return w.mcuState == 3 && w.busy.debugOps == 0 && w.ui->actionStep_Over->isEnabled(); },
                         30000),
                     qPrintable(own.where()));
            inDelay = own.haltPc() >= delayStart && own.haltPc() < delayEnd;
        }
        QVERIFY2(inDelay, "no Interrupt halted in delay");
        QCOMPARE(w.stopLocation.line, -1);
        failed = own.step(action);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    // Step In on a line that calls add(sq(...)): sq runs first, and the step
    // halts in it (its one line), then on from there. The project names its
    // source under DEBUG for Step In to enter it.
    w.ui->actionStop_Debugging->trigger();
    w.project->projectEditor->appendPlainText("DEBUG = main.c");
    w.ui->actionSave_Project->trigger();
    failed = own.buildAndUpload(tmp.path(), {"main.c"});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    uint32_t sqStart = 0;
    uint32_t sqEnd = 0;
    QVERIFY(functionRange(own.elf, "sq", &sqStart, &sqEnd));
    tab = w.findEditor(dir + "/main.c");
    QVERIFY(tab);
    w.ui->actionRemove_All_Breakpoints->trigger();
    const int callLine = simroad::lineOf(source, "out = add(sq(count), 1);");
    QCOMPARE(w.addBreakpoint(tab->getFileName(), callLine), 1);
    const int halts = own.sim.mcu.debugHalts;
    own.click(w.ui->actionStart_Debugging);
    QVERIFY2(QTest::qWaitFor([&] { return own.haltedAfter(halts); }, 30000), qPrintable(own.where()));
    QCOMPARE(w.stopLocation.line, callLine);
    failed = own.step(In);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY2(own.haltPc() >= sqStart && own.haltPc() < sqEnd,
             qPrintable(QString("halted at %1, not in sq").arg(own.haltPc(), 0, 16)));
    for (Action action : {In, Over, Over}) {
        failed = own.step(action);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    QVERIFY2(own.otherBoxes().isEmpty(), qPrintable(own.otherBoxes().join("\n")));
}

// The kinds' project of a technology, as New Project writes it with the
// user's files beside main.c and listed.c named under C_SOURCES, built,
// uploaded and halted at main's first call: empty, or what went wrong.
QString TestSimOwnSteps::kindsSession(const QString& tech)
{
    if (kinds && kinds->tech == tech)
        return QString();
    kinds.reset();
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    kinds.reset(new OwnSession(tech));
    Tarvik& w = kinds->w;
    if (!simroad::newProject(w, QString("%1/kinds%2-%3").arg(tmp.path(), tech).arg(++kindsProjects), "kinds", tech,
                             KindsMain))
        return "New Project";
    const QString dir = w.project->getPath();
    for (const auto& file : KindsFiles) {
        QDir(dir).mkpath(QFileInfo(file.first).path());
        QFile out(dir + "/" + file.first);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.second.toLatin1()) != file.second.size())
            return "cannot write " + file.first;
    }
    w.project->projectEditor->appendPlainText("C_SOURCES = listed.c");
    w.ui->actionSave_Project->trigger();
    if (!simroad::connectToSim(w, kinds->peer, kinds->sim, 19200))
        return "Connect";
    const QString failed = kinds->buildAndUpload(tmp.path(), {"main.c", "found.c", "sub.c", "listed.c", "inl.h"});
    if (!failed.isEmpty())
        return failed;
    w.openFileInEditor(dir + "/main.c", true);
    KTEditor* tab = w.findEditor(dir + "/main.c");
    const QString main = QString::fromLatin1(KindsMain);
    if (!tab || w.addBreakpoint(tab->getFileName(), simroad::lineOf(main, "total = found_sum(5, 2);")) != 1)
        return "breakpoint: " + kinds->output().right(1000);
    const int halts = kinds->sim.mcu.debugHalts;
    kinds->click(w.ui->actionStart_Debugging);
    if (!QTest::qWaitFor([&] { return kinds->haltedAfter(halts); }, 30000))
        return "Start Debugging: " + kinds->where();
    return QString();
}

void TestSimOwnSteps::stepInKinds_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("call");      // the line of main that makes the call
    QTest::addColumn<QString>("function");  // the callee, as the linker names it
    // Where Step In halts: the callee's first line after its prologue, as
    // the program runs ("body"); the callee's first word ("entry", code
    // without a C prologue); the next line of main ("over").
    QTest::addColumn<QString>("halt");
    QTest::addColumn<QString>("file");      // entry: the file and text of the line shown
    QTest::addColumn<QString>("text");
    for (const QString tech : {"T4", "Y7"}) {
        const auto row = [&tech](const char* name) -> QTestData& { return QTest::newRow(qPrintable(tech + " " + name)) << tech; };
        row("C found in the folder") << "found_sum(5, 2)" << "found_sum" << "body" << "" << "";
        row("C in a sub-folder") << "sub_twice(total)" << "sub_twice" << "body" << "" << "";
        row("C listed") << "listed_dec(total)" << "listed_dec" << "body" << "" << "";
        row("header inline") << "inl_inc(total)" << "inl_inc" << "body" << "" << "";
        row("assembler") << "asm_inc(total)" << "asm_inc" << "entry" << "asminc.s" << "jr $ra";
        row("without a frame") << "asm_noframe(total)" << "asm_noframe" << "entry" << "asmnoframe.s"
                               << "addiu $v0, $a0, 2";
        row("leaf") << "leaf(total)" << "leaf" << "body" << "" << "";
        row("runtime") << "puts0(\"x\")" << "puts0" << "over" << "" << "";
    }
}

// Step In from a halt on the line that calls each kind of function.
void TestSimOwnSteps::stepInKinds()
{
    QFETCH(QString, tech);
    QFETCH(QString, call);
    QFETCH(QString, function);
    QFETCH(QString, halt);
    QFETCH(QString, file);
    QFETCH(QString, text);
    QString failed = kindsSession(tech);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    OwnSession& own = *kinds;
    Tarvik& w = own.w;
    const QString dir = w.project->getPath();
    const int callLine = simroad::lineOf(QString::fromLatin1(KindsMain), call);
    uint32_t start = 0;
    uint32_t end = 0;
    QVERIFY(functionRange(own.elf, function, &start, &end));

    // To the call's line: Step Over from the line before, or Continue to a
    // breakpoint on it once the loop has passed.
    const auto inMain = [&w] { return w.stopLocation.file.endsWith("main.c"); };
    for (int k = 0; k < 20 && !(inMain() && w.stopLocation.line == callLine); ++k) {
        if (inMain() && w.stopLocation.line > 0 && w.stopLocation.line < callLine) {
            failed = own.step(Over);
        } else {
            w.ui->actionRemove_All_Breakpoints->trigger();
            QCOMPARE(w.addBreakpoint(dir + "/main.c", callLine), 1);
            const int halts = own.sim.mcu.debugHalts;
            own.click(w.ui->actionContinue);
            failed = QTest::qWaitFor([&] { return own.haltedAfter(halts); }, 30000) ? QString() : own.where();
        }
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    QCOMPARE(w.stopLocation.line, callLine);

    w.ui->textBrowser->clear();
    if (halt == "entry") {
        failed = own.step(In, start);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QFile source(dir + "/" + file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY2(w.stopLocation.file.endsWith(file), qPrintable(w.stopLocation.file));
        QCOMPARE(w.stopLocation.line, simroad::lineOf(QString::fromLatin1(source.readAll()), text));
    } else {
        failed = own.step(In);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const bool inCallee = own.haltPc() >= start && own.haltPc() < end;
        QVERIFY2(inCallee == (halt == "body"), qPrintable(QString("halted at %1").arg(own.haltPc(), 0, 16)));
    }
    // A call stepped over or entered says nothing of it.
    QVERIFY2(!own.output().contains("ERR:"), qPrintable(own.output()));
    QVERIFY2(own.otherBoxes().isEmpty(), qPrintable(own.otherBoxes().join("\n")));
}

void TestSimOwnSteps::entryLineBreakpoint_data()
{
    // Y7 first: the last technology's project of stepInKinds stands ready.
    techRows({"Y7", "T4"});
}

// A breakpoint on a function's opening "{" line halts where its arguments
// are in its frame, at the first row of its body in the compiler's line
// table: the Variables tab and p show what the call passed (5 and 2).
void TestSimOwnSteps::entryLineBreakpoint()
{
    QFETCH(QString, tech);
    QString failed = kindsSession(tech);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    OwnSession& own = *kinds;
    Tarvik& w = own.w;
    const QString dir = w.project->getPath();
    uint32_t start = 0;
    uint32_t end = 0;
    QVERIFY(functionRange(own.elf, "found_sum", &start, &end));
    w.ui->actionRemove_All_Breakpoints->trigger();
    w.openFileInEditor(dir + "/found.c", true);
    KTEditor* tab = w.findEditor(dir + "/found.c");
    QVERIFY(tab);
    QVERIFY(w.addBreakpoint(tab->getFileName(), 2) > 0);
    std::vector<uint32_t> trace;
    own.sim.mcu.core.trace = &trace;
    const int halts = own.sim.mcu.debugHalts;
    own.click(w.ui->actionContinue);
    const bool halted = QTest::qWaitFor([&] { return own.haltedAfter(halts); }, 60000);
    own.sim.mcu.core.trace = nullptr;
    QVERIFY2(halted, qPrintable(own.where()));
    QVERIFY2(own.haltPc() > start && own.haltPc() < end && own.lines.isRowStart(own.haltPc()),
             qPrintable(QString("halted at %1").arg(own.haltPc(), 0, 16)));
    QCOMPARE(w.stopLocation.line, own.lines.lineAt(own.haltPc()));
    QCOMPARE(w.stopLocation.line, 3);
    QCOMPARE(tab->getBreakpointLines(), QVector<int>{3});
    const auto entered = std::find(trace.begin(), trace.end(), start);
    QVERIFY(entered != trace.end());
    const int row = w.ui->vartable->column(1).indexOf("a");
    QVERIFY2(row >= 0, qPrintable(w.ui->vartable->column(1).join(",")));
    QCOMPARE(w.ui->vartable->values().value(row), QString("5"));
    QCOMPARE(w.ui->vartable->values().value(w.ui->vartable->column(1).indexOf("b")), QString("2"));
    w.ui->textBrowser->clear();
    w.ui->lineEdit->setText("p a");
    QTest::keyClick(w.ui->lineEdit, Qt::Key_Return);
    QVERIFY2(own.output().endsWith("p a\na = 5\n"), qPrintable(own.output()));
    w.ui->actionRemove_All_Breakpoints->trigger();
    QVERIFY2(own.otherBoxes().isEmpty(), qPrintable(own.otherBoxes().join("\n")));
}

QTEST_MAIN(TestSimOwnSteps)
#include "test_simownsteps.moc"
