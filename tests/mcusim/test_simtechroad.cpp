// The road of each technology on the simulated MCU, through the main window:
// New Project, Build, Upload, Run, Build Debug, Upload, the Debugger, a
// breakpoint, Start Debugging, Step Over, Continue, Interrupt and Disable
// Debugging; then the Debugger off and on and Start Debugging with no
// breakpoint, which Interrupt halts. Where each halt must be comes from outside the debugger: the
// halt address the simulated core saved, the instructions it ran during the
// step and the compiler's line table of the same image; the Variables view
// and the halt address shown are compared with the simulated memory at the
// linker's symbols. Each technology is a CTest entry of its own.
#include <QtTest>

#include <QRadioButton>
#include <QTemporaryDir>

#include "console.h"
#include "kteditor.h"
#include "projdialog.h"
#include "simlines.h"
#include "simroad.h"
#include "tablewindow.h"

namespace {

const uint32_t IrqPcAddr = 0x01001FF8u;

} // namespace

class TestSimTechRoad : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
    void road_data();
    void road();
};

void TestSimTechRoad::road_data()
{
    QTest::addColumn<QString>("tech");
    for (const QString& tech : SimTechnology::names())
        QTest::newRow(qPrintable(tech)) << tech;
}

void TestSimTechRoad::road()
{
    QFETCH(QString, tech);
    const int techIndex = SimTechnology::names().indexOf(tech);
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik w(qApp);
    w.disableLogOutput();
    w.debugMessages = true; // the steps' lines in a failure's message
    SimMcuPersona sim(techIndex, SimMcuPersona::romGenerationOf(techIndex));
    QVERIFY2(sim.mcu.technologyError().isEmpty(), qPrintable(sim.mcu.technologyError()));
    simroad::RoadUser user(w, sim);
    McuPeer peer;
    const simroad::DisconnectAtEnd disconnect{w};
    const auto output = [&w] { return w.ui->textBrowser->toPlainText(); };
    const auto terminal = [&w] { return w.getSportWindow()->toPlainText(); };
    const auto haltPc = [&sim] { return sim.mcu.word(IrqPcAddr); };
    // What the window and the MCU stand at, for a failure's message.
    const auto where = [&] { return simroad::whereTheRoadStands(w, sim); };
    // Halted in the monitor after the halts counted before, the window
    // showing the stop and ready to step.
    const auto haltedAfter = [&](int halts) {
        return sim.mcu.debugHalts > halts && w.mcuState == 3 && w.busy.debugOps == 0 && w.ui->actionStep_Over->isEnabled();
    };

    // New Project of the technology, its main.c a loop that prints.
    QVERIFY(simroad::newProject(w, tmp.path() + "/" + tech, "road", tech, simroad::LoopProgram));
    const QString dir = w.project->getPath();
    w.openFileInEditor(dir + "/main.c", true);
    KTEditor* tab = w.findEditor(dir + "/main.c");
    QVERIFY(tab);

    // Build, connect, Upload, Run: the output in the terminal pane.
    QString failed = simroad::buildUploadAndRun(w, peer, sim, 19200, "tick 3\n");
    QVERIFY2(failed.isEmpty(), qPrintable(failed + "\n" + where()));

    // Build Debug and Upload while the program runs; the same link kept
    // with its symbols and line table.
    w.ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(w);
    QVERIFY2(w.project->latestReading().debugTablesValid, qPrintable(output().right(2000)));
    const QString elf = tmp.filePath(tech + ".elf");
    QString error;
    QVERIFY2(simlines::linkWithSymbols(w, elf, &error), qPrintable(error));
    simlines::LineTable lines;
    QVERIFY2(lines.read(elf, "main.c", &error), qPrintable(error));
    SimMcu linked(techIndex);
    QVERIFY2(linked.loadElf(elf, &error), qPrintable(error));
    failed = simroad::uploadOnce(w);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // The views at a halt: the halt address among the core registers, and
    // in a line of main.c the Variables view, each global at the linker's
    // address with the value the simulated memory holds there.
    const auto viewsAgainstTheCore = [&]() -> QString {
        w.ui->coretable->refresh();
        const uint32_t pc = w.ui->coretable->values().value(18).toUInt(nullptr, 16);
        if (pc != haltPc())
            return QString("pc shown %1, the core halted at %2").arg(pc, 0, 16).arg(haltPc(), 0, 16);
        if (lines.lineAt(haltPc()) <= 0)
            return QString();
        const QStringList addresses = w.ui->vartable->column(0);
        const QStringList names = w.ui->vartable->column(1);
        const QStringList values = w.ui->vartable->values();
        for (const QString name : {"count", "total"}) {
            const int row = names.indexOf(name);
            if (row < 0)
                return name + " not shown: " + names.join(' ');
            const uint32_t address = linked.symbol(name);
            const uint32_t shownAddress = addresses.value(row).toUInt(nullptr, 16);
            const uint32_t shown = values.value(row).toUInt(nullptr, 16);
            if (address == 0 || shownAddress != address || shown != sim.mcu.word(address))
                return QString("%1 shown at %2 as %3; the linker put it at %4, which holds %5")
                    .arg(name)
                    .arg(addresses.value(row))
                    .arg(values.value(row))
                    .arg(address, 0, 16)
                    .arg(sim.mcu.word(address), 0, 16);
        }
        return QString();
    };

    // The debugger on.
    w.ui->actionDebugger->trigger();
    QVERIFY2(w.ui->actionDebugger->isChecked(), qPrintable(where()));
    QTRY_VERIFY2_WITH_TIMEOUT(w.mcuState == 3 && w.ui->actionStart_Debugging->isEnabled(), qPrintable(where()),
                              30000);

    // A breakpoint on count++, Start Debugging: the core halts before the
    // line's first instruction and the window shows that line.
    const QString source = QString::fromLatin1(simroad::LoopProgram);
    const int countLine = source.left(source.indexOf("count++")).count('\n') + 1;
    QCOMPARE(w.addBreakpoint(tab->getFileName(), countLine), 1);
    int halts = sim.mcu.debugHalts;
    w.ui->actionStart_Debugging->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(haltedAfter(halts), qPrintable(where()), 30000);
    QVERIFY2(lines.isRowStart(haltPc()) && lines.lineAt(haltPc()) == countLine,
             qPrintable(QString("halted at %1, line %2 in the line table").arg(haltPc(), 0, 16).arg(lines.lineAt(haltPc()))));
    QCOMPARE(w.stopLocation.line, countLine);
    QVERIFY(!w.ui->actionInterrupt->isEnabled());
    failed = viewsAgainstTheCore();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // Step Over: the first line start the program really reached next.
    std::vector<uint32_t> trace;
    const uint32_t from = haltPc();
    sim.mcu.core.trace = &trace;
    halts = sim.mcu.debugHalts;
    w.ui->actionStep_Over->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(haltedAfter(halts), qPrintable(where()), 30000);
    sim.mcu.core.trace = nullptr;
    size_t at = 0;
    size_t runLength = 0;
    const uint32_t expected =
        simlines::expectedStepHalt(from, trace, haltPc(), lines, sim.mcu, simlines::Over, &at, &runLength);
    QVERIFY2(expected != 0 && haltPc() == expected && at + 1 == runLength,
             qPrintable(QString("Step Over halted at %1 after %2 instructions, the program reached %3 after %4")
                            .arg(haltPc(), 0, 16)
                            .arg(runLength - 1)
                            .arg(expected, 0, 16)
                            .arg(at)));
    QCOMPARE(w.stopLocation.line, lines.lineAt(expected));
    QVERIFY(w.stopLocation.line != countLine);
    failed = viewsAgainstTheCore();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // The program runs on and prints; Interrupt halts it where it stands
    // (in main's loop or in the runtime it calls: a line of main.c only
    // where the line table has one) and the output stops.
    const auto interruptAndHalt = [&]() -> QString {
        const int printed = terminal().count("tick ");
        QElapsedTimer t;
        t.start();
        while ((terminal().count("tick ") <= printed + 2 || w.busy.debugOps != 0) && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (terminal().count("tick ") <= printed + 2)
            return "the program printed nothing: " + where();
        if (!w.ui->actionInterrupt->isEnabled() || w.ui->actionContinue->isEnabled())
            return "the program runs, Interrupt is disabled or Continue enabled: " + where();
        w.ui->actionInterrupt->trigger();
        t.restart();
        while (!(w.mcuState == 3 && w.busy.debugOps == 0 && w.ui->actionContinue->isEnabled()) && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!w.ui->actionContinue->isEnabled() || w.ui->actionInterrupt->isEnabled() || !w.debugging)
            return "Interrupt did not halt the program: " + where();
        if ((w.stopLocation.line > 0 ? w.stopLocation.line : -1) != lines.lineAt(haltPc()))
            return QString("Interrupt halted at %1, line %2 in the line table, shown %3")
                .arg(haltPc(), 0, 16)
                .arg(lines.lineAt(haltPc()))
                .arg(w.stopLocation.line);
        const QString views = viewsAgainstTheCore();
        if (!views.isEmpty())
            return views;
        if (!peer.waitForSent())
            return "the output did not drain";
        simroad::waitTerminalDrained(w);
        const int stopped = terminal().count("tick ");
        QTest::qWait(300);
        return terminal().count("tick ") == stopped ? QString() : "the program printed after the halt";
    };
    // Disable Debugging: the program runs on.
    const auto disableDebugging = [&]() -> QString {
        const int stopped = terminal().count("tick ");
        w.ui->actionStop_Debugging->trigger();
        QElapsedTimer t;
        t.start();
        while (terminal().count("tick ") <= stopped + 2 && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return terminal().count("tick ") > stopped + 2 ? QString() : "the program did not run on: " + where();
    };

    // Continue without the breakpoint, Interrupt, Disable Debugging.
    QCOMPARE(w.deleteBreakpointAt(tab->getFileName(), countLine), 1);
    w.ui->actionContinue->trigger();
    failed = interruptAndHalt();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    failed = disableDebugging();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    QStringList others = user.boxes.filter(QRegularExpression("^(?!reset MCU:)"));
    QVERIFY2(others.isEmpty(), qPrintable(others.join("\n")));

    // Disable Debugging left the program running outside the debugger: the
    // switch shows it off. On again, Start Debugging with no breakpoint: the
    // program runs until Interrupt halts it.
    QVERIFY2(!w.ui->actionDebugger->isChecked(), qPrintable(where()));
    w.ui->actionDebugger->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(w.mcuState == 3 && w.ui->actionStart_Debugging->isEnabled(), qPrintable(where()),
                              30000);
    w.ui->actionStart_Debugging->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(w.ui->actionInterrupt->isEnabled(), qPrintable(where()), 30000);
    failed = interruptAndHalt();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    failed = disableDebugging();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

QTEST_MAIN(TestSimTechRoad)
#include "test_simtechroad.moc"
