// Steps in a project as New Project writes it, on the simulated MCU through
// the main window: from a halt in the runtime's code (Interrupt while the
// runtime's delay runs) Step Over, In and Out go back to the line of the
// program that comes next; Step In on a line whose calls nest enters the
// callee that runs first. Where each step must halt comes from outside the
// debugger: the instructions the simulated core ran during the step and the
// compiler's line table of the same image.
#include <QtTest>

#include <QMenu>
#include <QTemporaryDir>
#include <QToolBar>

#include "kteditor.h"
#include "simlines.h"
#include "simroad.h"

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
// its start and the start of what follows it.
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
    }
    return false;
}

} // namespace

class TestSimOwnSteps : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
    void steps_data();
    void steps();
};

void TestSimOwnSteps::steps_data()
{
    QTest::addColumn<QString>("tech");
    QTest::newRow("T4") << "T4";
    QTest::newRow("Y7") << "Y7";
}

void TestSimOwnSteps::steps()
{
    QFETCH(QString, tech);
    const int techIndex = SimTechnology::names().indexOf(tech);
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik w(qApp);
    w.disableLogOutput();
    w.debugMessages = true; // the steps' lines in a failure's message
    SimMcuPersona sim(techIndex, SimMcuPersona::romGenerationOf(techIndex));
    simroad::RoadUser user(w, sim);
    McuPeer peer;
    const simroad::DisconnectAtEnd disconnect{w};
    const auto output = [&w] { return w.ui->textBrowser->toPlainText(); };
    const auto haltPc = [&sim] { return sim.mcu.word(IrqPcAddr); };
    const auto where = [&] { return simroad::whereTheRoadStands(w, sim); };
    const auto haltedAfter = [&](int halts) {
        return sim.mcu.debugHalts > halts && w.mcuState == 3 && w.busy.debugOps == 0
            && w.ui->actionStep_Over->isEnabled();
    };
    const QString source = QString::fromLatin1(Program);
    // The user's click on the action's tool bar button.
    const auto click = [&w](QAction* action) {
        QTest::mouseClick(w.ui->mainToolBar->widgetForAction(action), Qt::LeftButton);
    };

    // New Project, Build Debug, Upload, the debugger on; the same link kept
    // with its symbols and line table.
    QVERIFY(simroad::newProject(w, tmp.path() + "/" + tech, "steps", tech, Program));
    const QString dir = w.project->getPath();
    w.openFileInEditor(dir + "/main.c", true);
    KTEditor* tab = w.findEditor(dir + "/main.c");
    QVERIFY(tab);
    QVERIFY(simroad::connectToSim(w, peer, sim, 19200));
    LineTable lines;
    QString elf;
    int builds = 0;
    const auto buildAndUpload = [&]() -> QString {
        w.ui->actionBuild_Debug->trigger();
        simroad::waitForBuild(w);
        if (!w.project->latestReading().debugTablesValid)
            return "Build Debug: " + output().right(2000);
        elf = tmp.filePath(QString("%1-%2.elf").arg(tech).arg(++builds));
        lines = LineTable();
        QString error;
        if (!linkWithSymbols(w, elf, &error) || !lines.read(elf, "main.c", &error))
            return error;
        const QString failed = simroad::uploadOnce(w);
        if (!failed.isEmpty())
            return "Upload: " + failed;
        if (!w.ui->menuDebug->isEnabled())
            w.ui->actionDebugger->trigger();
        return QTest::qWaitFor([&] { return w.mcuState == 3 && w.ui->actionStart_Debugging->isEnabled(); }, 30000)
            ? QString()
            : "Debugger: " + where();
    };
    QString failed = buildAndUpload();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // One step, against the program's own run: the first line start it
    // reached, and no earlier pass over the same address.
    const auto step = [&](Action action) -> QString {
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
        const uint32_t expected = expectedStepHalt(from, trace, haltPc(), lines, sim.mcu, action, &at, &runLength);
        if (expected == 0 || haltPc() != expected || at + 1 != runLength
            || w.stopLocation.line != lines.lineAt(expected))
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
    };

    // A breakpoint the program never reaches: it runs until Interrupt.
    uint32_t delayStart = 0;
    uint32_t delayEnd = 0;
    QVERIFY(functionRange(elf, "delay", &delayStart, &delayEnd));
    QCOMPARE(w.addBreakpoint(tab->getFileName(), simroad::lineOf(source, "count = 0;")), 1);
    click(w.ui->actionStart_Debugging);
    for (Action action : {Over, In, Out}) {
        // Interrupt until the program halts in the runtime's delay.
        bool inDelay = false;
        for (int tries = 0; tries < 40 && !inDelay; ++tries) {
            if (tries > 0 || action != Over)
                click(w.ui->actionContinue);
            QVERIFY2(QTest::qWaitFor([&] { return w.ui->actionInterrupt->isEnabled() && w.busy.debugOps == 0; },
                                     30000),
                     qPrintable(where()));
            QTest::qWait(5 + tries % 7);
            click(w.ui->actionInterrupt);
            QVERIFY2(QTest::qWaitFor(
                         [&] { return w.mcuState == 3 && w.busy.debugOps == 0 && w.ui->actionStep_Over->isEnabled(); },
                         30000),
                     qPrintable(where()));
            inDelay = haltPc() >= delayStart && haltPc() < delayEnd;
        }
        QVERIFY2(inDelay, "no Interrupt halted in delay");
        QCOMPARE(w.stopLocation.line, -1);
        failed = step(action);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    // Step In on a line that calls add(sq(...)): sq runs first, and the step
    // halts in it (its one line), then on from there. The project names its
    // source under DEBUG for Step In to enter it.
    w.ui->actionStop_Debugging->trigger();
    w.project->projectEditor->appendPlainText("DEBUG = main.c");
    w.ui->actionSave_Project->trigger();
    failed = buildAndUpload();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    uint32_t sqStart = 0;
    uint32_t sqEnd = 0;
    QVERIFY(functionRange(elf, "sq", &sqStart, &sqEnd));
    tab = w.findEditor(dir + "/main.c");
    QVERIFY(tab);
    w.ui->actionRemove_All_Breakpoints->trigger();
    const int callLine = simroad::lineOf(source, "out = add(sq(count), 1);");
    QCOMPARE(w.addBreakpoint(tab->getFileName(), callLine), 1);
    const int halts = sim.mcu.debugHalts;
    click(w.ui->actionStart_Debugging);
    QVERIFY2(QTest::qWaitFor([&] { return haltedAfter(halts); }, 30000), qPrintable(where()));
    QCOMPARE(w.stopLocation.line, callLine);
    failed = step(In);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY2(haltPc() >= sqStart && haltPc() < sqEnd,
             qPrintable(QString("halted at %1, not in sq").arg(haltPc(), 0, 16)));
    for (Action action : {In, Over, Over}) {
        failed = step(action);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    QStringList others = user.boxes.filter(QRegularExpression("^(?!reset MCU:)"));
    QVERIFY2(others.isEmpty(), qPrintable(others.join("\n")));
}

QTEST_MAIN(TestSimOwnSteps)
#include "test_simownsteps.moc"
