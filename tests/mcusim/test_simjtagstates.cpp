// Over the JTAG link, beside the road of every link (test_simlinkroad): a
// project as New Project writes it, with COM = JTAG and the load type typed
// into its project text, Connect in a new process after Upload, Run and a
// halt, and the MCU's reset button. After each step the state label, the
// Debugger check mark and the MCU actions' enabled states must be what the
// MCU does; in each state an action is done where the MCU answers, else
// refused at once in one line, with nothing on the wire.
#include <QtTest>

#include "testshard.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "ktdebugmon.h"
#include "ktplotgroup.h"
#include "kteditor.h"
#include "persona_probe.h"
#include "prompts.h"
#include "simlines.h"
#include "simroad.h"
#include "simstand.h"
#include "tablewindow.h"

namespace {

// The counting program; the loop calls hit() once the test sets go in the
// MCU's RAM: a breakpoint there stays armed, unreached, until then.
const QByteArray Program = QByteArray(simroad::tickProgram())
                               .replace("int count;\n", "int count;\nint go;\nint hits;\n\nvoid hit(void)\n{\n    hits++;\n}\n")
                               .replace("        count++;\n", "        count++;\n        if (go)\n            hit();\n");
// A program that prints nothing.

const QStringList Techs = {"T4", "T5", "D6", "Y5", "Y6", "Y7"};
// Over JTAG every load type goes through the flash writer.
const QStringList LoadTypes = {"ROM", "FLASH", "FLASH_ROM", "ROM2", "PROG"};

// What the MCU behind the probe does after a step, as a user would say it.
using simstand::Mcu;

// The simulated MCU of a technology behind its JTAG probe, on a
// pseudo-terminal.
struct ProbeStand
{
    explicit ProbeStand(int techIndex)
        : sim(techIndex, SimMcuPersona::romGenerationOf(techIndex)), probe(sim)
    {
        peer.setPersona(&probe);
    }
    SimMcuPersona sim;
    ProbePersona probe;
    McuPeer peer;
};

} // namespace

class TestSimJtagStates : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder user;
    Tarvik* w = nullptr;
    QHash<QString, Tarvik*> windows;  // one a technology, its project New Project's

    QString output() const { return w->ui->textBrowser->toPlainText(); }

    // What differs between the controls and what the MCU does; empty when
    // nothing does.
    QString controlsAgainst(Mcu mcu) const
    {
        QString wrong = simstand::controlsAgainst(w, mcu);
        const bool runs = mcu == Mcu::Runs || mcu == Mcu::RunsDebug;
        if (w->ui->sramtable->refreshButton->isEnabled() == runs)
            wrong += QString(wrong.isEmpty() ? "" : "; ") + "SRAM Refresh " + (runs ? "on" : "off");
        return wrong;
    }

    // Waits (bounded) until nothing waits on the MCU and the controls show
    // what it does; empty, or what differs.
    QString settle(Mcu mcu)
    {
        return simroad::settleControls(*w, [&] { return controlsAgainst(mcu); });
    }

    // The technology's window, its project as New Project writes it, COM =
    // JTAG and the load type typed into its project text and saved, built
    // with Build Debug; empty, or what failed.
    QString projectFor(const QString& tech, const QString& loadType, const QByteArray& source = Program)
    {
        const QString key = tech + (source == Program ? "" : " quiet");
        if (!windows.contains(key)) {
            QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
            w = new Tarvik(qApp);
            windows[key] = w;
            w->show();
            if (!simroad::newProject(*w, tmp.path() + "/" + key, "states", tech, source))
                return key + ": New Project failed";
        }
        w = windows.value(key);
        w->on_actionDisconnect_triggered();
        w->show();
        QString text = w->project->projectEditor->toPlainText();
        text.remove(QRegularExpression("^(LOADTYPE|COM) = .*$", QRegularExpression::MultilineOption));
        w->project->projectEditor->setPlainText(text.trimmed() + "\nCOM = JTAG\nLOADTYPE = " + loadType + "\n");
        w->ui->actionSave_Project->trigger();
        if (w->connectionKind != 1)
            return "COM = JTAG typed: the connection stays UART";
        w->ui->actionBuild_Debug->trigger();
        simroad::waitForBuild(*w);
        return w->project->isDebugBuild() ? QString() : "Build Debug: " + output().right(2000);
    }

    // The serial settings name the probe's line, as a user types it under
    // "Custom", at the JTAG rate.
    void chooseProbeLine(const McuPeer& peer)
    {
        QComboBox* port = w->settingsDialog->ui->serialPortInfoListBox;
        port->setCurrentIndex(port->count() - 1);  // "Custom"
        port->setEditable(true);
        port->setEditText(peer.slavePath());
        w->settingsDialog->updateSettings();
        w->settingsDialog->setBaudRate(1500000);
    }

    // A line typed into the command line as a user types it: what the
    // output pane says, and in `wire` what went out to the probe.
    QString typedIn(const McuPeer& peer, const QString& line, QByteArray* wire = nullptr)
    {
        w->ui->textBrowser->clear();
        const int before = peer.received().size();
        w->ui->lineEdit->setText(line);
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
        McuPeer::spin(50);
        if (wire)
            *wire = peer.received().mid(before);
        return output();
    }

    // A step as a user takes it: no error line, then the controls show
    // what the MCU does; empty, or what differs.
    QString step(const QString& name, const std::function<void()>& act, Mcu after)
    {
        w->ui->textBrowser->clear();
        act();
        const QString differs = settle(after);
        if (differs.isEmpty() && !output().contains("ERR:"))
            return QString();
        return name + ": " + differs + "\n" + output().right(1200);
    }

    // The address the linker gave a symbol of the program (nm); 0 when none.
    static quint32 symbolAddress(const QString& elf, const QString& name)
    {
        QProcess nm;
        nm.start("mipsel-linux-gnu-nm", {elf});
        if (!nm.waitForFinished(30000) || nm.exitCode() != 0)
            return 0;
        for (const QString& row : QString::fromLocal8Bit(nm.readAllStandardOutput()).split('\n')) {
            const QStringList f = row.simplified().split(' ');
            if (f.size() == 3 && f.at(2) == name)
                return f.at(0).toUInt(nullptr, 16);
        }
        return 0;
    }

    // What a row stands on: the technology's window and its MCU behind the
    // probe; the window lets the port go before the stand goes.
    struct Row
    {
        ~Row()
        {
            if (window)
                window->on_actionDisconnect_triggered();
        }
        std::unique_ptr<ProbeStand> stand;
        Tarvik* window = nullptr;
    };

    // The row's window with its project (projectFor), its MCU behind the
    // probe, connected and the project uploaded unless `bare`; empty, or
    // what failed.
    QString rowFor(Row& row, const QString& tech, const QString& loadType, bool bare = false)
    {
        const QString failed = projectFor(tech, loadType);
        if (!failed.isEmpty())
            return failed;
        row.stand.reset(new ProbeStand(Techs.indexOf(tech)));
        row.window = w;
        user.clear();
        return bare ? QString() : connectAndUpload(row.stand->peer);
    }

    // A column of technologies.
    static void techRows(std::initializer_list<const char*> techs)
    {
        QTest::addColumn<QString>("tech");
        for (const char* tech : techs)
            QTest::newRow(tech) << QString(tech);
    }

    // Connect through the probe and Upload with the load dialog as the
    // project fills it; empty, or what failed.
    QString connectAndUpload(const McuPeer& peer)
    {
        chooseProbeLine(peer);
        w->ui->sportconbtn->click();
        QString differs = settle(Mcu::Writer);
        if (!differs.isEmpty())
            return "Connect: " + differs;
        const QString failed = simroad::uploadOnce(*w);
        if (!failed.isEmpty())
            return "Upload: " + failed;
        differs = settle(Mcu::Writer);
        return differs.isEmpty() ? QString() : "Upload: " + differs;
    }

private slots:
    void initTestCase()
    {
        qApp->setQuitOnLastWindowClosed(false);
    }
    void init() { TESTSHARD_SKIP_OTHERS(); }
    void newProcess_data();
    void newProcess();
    void resetButton_data();
    void resetButton();
    void flashTest_data();
    void flashTest();
    void probeTrace_data();
    void probeTrace();
    void debuggerOff_data();
    void debuggerOff();
    void labelOfWriter_data();
    void labelOfWriter();
    void runAnswer_data();
    void runAnswer();
    void failureLines_data();
    void failureLines();
    void cleanupTestCase()
    {
        for (Tarvik* window : qAsConst(windows)) {
            window->on_actionDisconnect_triggered();
            delete window;
        }
    }
    // The second half of a row, run in a new process by the row.
    void newProcessHalf() { simroad::sessionHalf(); }
};

// A halt, then Disconnect: a new process opens the project, Connects
// through the probe (whose reset brings the flash writer back) and finds
// what it says; the peer then answers this window again, whose Run starts
// the program the new process loaded. (After Upload and after Run: the
// states of every link, test_simlinkroad.)
void TestSimJtagStates::newProcess_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("loadType");
    QTest::addColumn<QString>("state");
    // Every load type goes through the flash writer: they take turns.
    for (int t = 0; t < Techs.size(); ++t) {
        const QString type = LoadTypes.at(t % LoadTypes.size());
        QTest::addRow("%s %s at a halt", qPrintable(Techs.at(t)), qPrintable(type)) << Techs.at(t) << type << "at a halt";
    }
}

void TestSimJtagStates::newProcess()
{
    QFETCH(QString, tech);
    QFETCH(QString, loadType);
    QFETCH(QString, state);
    QString failed = projectFor(tech, loadType);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString image = QDir(w->project->getPath()).filePath(w->project->getBinaryPath());
    const QString mainFile = w->project->getPath() + "/main.c";
    w->openFileInEditor(mainFile, true);
    w->clearBreakpoints();
    const int techIndex = Techs.indexOf(tech);
    SimMcuPersona sim(techIndex, SimMcuPersona::romGenerationOf(techIndex));
    ProbePersona probe(sim);
    McuPeer peer;
    peer.setPersona(&probe);
    simroad::DisconnectAtEnd disconnectAtEnd{*w};
    user.clear();
    const auto step = [&](const QString& name, const std::function<void()>& act, Mcu after) {
        w->ui->textBrowser->clear();
        act();
        const QString differs = settle(after);
        QVERIFY2(differs.isEmpty() && !output().contains("ERR:"), qPrintable(name + ": " + differs + "\n" + output()));
    };
    const auto connect = [&] {
        chooseProbeLine(peer);
        w->ui->sportconbtn->click();
    };
    step("Connect", connect, Mcu::Writer);
    step("Upload", [&] { w->ui->actionUpload->trigger(); w->loadDialog->okButton->click(); }, Mcu::Writer);
    if (state == "after Run")
        step("Run", [&] { w->ui->actionRun->trigger(); }, Mcu::Runs);
    if (state == "at a halt") {
        step("Debugger", [&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug);
        QVERIFY(w->addBreakpoint(mainFile, simroad::lineOf(Program, "count++;")) > 0);
        step("Start Debugging", [&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::Halted);
    }
    w->ui->sportdisconbtn->click();

    simroad::Session session;
    session.project = w->project->getPath() + "/states.tvk";
    session.port = peer.slavePath();
    session.rate = 1500000;
    session.link = "jtag";
    session.connected = "MCU Run in ROM";  // the flash writer greets after the probe's reset
    const QStringList box = techIndex <= 2 ? QStringList{"Please switch MCU to User debug program"} : QStringList();
    const QString notStarted = ": the program on the MCU has not started (the flash writer answers); start it "
                               "under the debugger (Tool > Debugger, Start Debugging) and halt it first";
    // (a read brings the probe's monitor in, which an upload takes out again)
    session.actions = {{"p count", "p" + notStarted, QString(), box, QString()},
                       {"set var count 5", "set var" + notStarted, QString(), box, QString()},
                       {"mon add count", "mon add" + notStarted, QString(), box, QString()},
                       {"read 1000100 3", QString(), "addr:", {}, "MCU Run in ROM"},
                       {"Upload", QString(), "Loaded " + QString::number(simroad::programWords(image))
                                                 + " line code to 10000000", {}, "MCU Run in ROM"}};
    const QStringList wrong = simroad::inNewProcess(session, "newProcessHalf", {});
    for (const QString& differs : wrong)
        qWarning().noquote() << differs;
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
    // This window Connects again: the probe answers, its program the new one's.
    step("Connect after the new process", connect, Mcu::Writer);
    step("Run after the new process", [&] { w->ui->actionRun->trigger(); }, Mcu::Runs);
    QVERIFY(sim.isRunning());
}

void TestSimJtagStates::resetButton_data()
{
    techRows({"Y6", "Y7"});
}

// The MCU's reset button over JTAG on Y6 and Y7, whose boot ROM greets alike
// whether or not it then starts the program in flash: in the window whose
// upload wrote the program, and in a new window (the next session), where
// only the program's own text tells. The label and the controls say that
// it runs, and read is refused at once with nothing on the wire.
void TestSimJtagStates::resetButton()
{
    QFETCH(QString, tech);
    QString failed = projectFor(tech, "ROM");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    Tarvik* uploader = w;
    const int techIndex = Techs.indexOf(tech);
    SimMcuPersona sim(techIndex, SimMcuPersona::romGenerationOf(techIndex));
    ProbePersona probe(sim);
    McuPeer peer;
    peer.setPersona(&probe);
    QStringList wrong;
    const auto connectWindow = [&] {
        QComboBox* port = w->settingsDialog->ui->serialPortInfoListBox;
        port->setCurrentIndex(port->count() - 1);  // "Custom"
        port->setEditable(true);
        port->setEditText(peer.slavePath());
        w->settingsDialog->updateSettings();
        w->settingsDialog->setBaudRate(1500000);
        w->ui->sportconbtn->click();
        const QString differs = settle(Mcu::Writer);
        if (!differs.isEmpty())
            wrong << "Connect: " + differs;
    };
    const auto pressed = [&](const QString& when) {
        // The probe's monitor answers a read first: the boot ROM, no program.
        w->ui->lineEdit->setText("read 1000100 3");
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
        QString differs = settle(Mcu::Rom);
        if (!differs.isEmpty())
            wrong << when + ", read: " + differs;
        w->ui->textBrowser->clear();
        sim.pressReset();
        differs = settle(Mcu::Runs);
        if (!sim.isRunning() || !differs.isEmpty())
            wrong << when + ", reset button: " + differs + "\n" + output().right(600);
        const int wireBefore = peer.received().size();
        w->ui->lineEdit->setText("read 1000100");
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
        McuPeer::spin(50);
        const QString line = "ERR: read: the program on the MCU is running and answers no read; halt it first "
                             "(Tool > Debugger)";
        if (output().count(line) != 1 || output().count("ERR:") != 1 || peer.received().size() != wireBefore)
            wrong << when + ", read after the button: " + output().right(600);
    };

    {
        simroad::DisconnectAtEnd disconnectAtEnd{*w};
        connectWindow();
        w->ui->textBrowser->clear();
        w->ui->actionUpload->trigger();
        if (w->loadDialog->isVisible())
            w->loadDialog->okButton->click();
        if (!output().contains(" line code to 10000000") || !settle(Mcu::Writer).isEmpty())
            wrong << "Upload: " + output().right(1500);
        pressed("the uploading window");
    }
    // The next session: a new window opens the project and Connects.
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    std::unique_ptr<Tarvik> session(new Tarvik(qApp));
    w = session.get();
    w->show();
    w->openProject(uploader->project->getPath() + "/states.tvk");
    QVERIFY(w->project);
    uploader->hide();
    {
        simroad::DisconnectAtEnd disconnectAtEnd{*w};
        connectWindow();
        pressed("a new window");
        QTRY_VERIFY_WITH_TIMEOUT(w->getSportWindow()->toPlainText().contains("tick "), McuPeer::ArrivalBoundMs);
    }
    w = uploader;
    for (const QString& differs : qAsConst(wrong))
        qWarning().noquote() << differs;
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

void TestSimJtagStates::flashTest_data()
{
    techRows({"T4", "Y6"});
}

// The console's flash test over JTAG, typed while the uploaded program runs:
// a good flash passes (the flash writes enabled first, as a load does), the
// probe's monitor answers after it, and a start outside the flash is refused
// in one line before anything is erased or sent.
void TestSimJtagStates::flashTest()
{
    QFETCH(QString, tech);
    QString failed = projectFor(tech, "FLASH");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    ProbeStand stand(Techs.indexOf(tech));
    auto& [sim, probe, peer] = stand;
    simroad::DisconnectAtEnd disconnectAtEnd{*w};
    user.clear();
    failed = connectAndUpload(peer);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    w->ui->actionRun->trigger();
    QCOMPARE(settle(Mcu::Runs), QString());
    QVERIFY(sim.isRunning());

    QStringList wrong;
    QByteArray wire;
    const McuMemory& memory = sim.rom.memory;
    QString out = typedIn(peer, "test FLASH 10000000 16", &wire);
    if (!out.contains("Flash Test Passed") || out.contains("Flash Test Failed") || out.contains("ERR:"))
        wrong << "test FLASH: " + out.right(800);
    for (quint32 at = 0x10000000; at < 0x10000040; at += 4)
        if (memory.read(at) != 0) {
            wrong << "test FLASH: the flash holds " + QString::number(memory.read(at), 16) + " at "
                         + QString::number(at, 16);
            break;
        }
    // The probe's monitor answers, no program runs.
    QString differs = settle(Mcu::Rom);
    if (!differs.isEmpty())
        wrong << "after test FLASH: " + differs;
    out = typedIn(peer, "read 10000000 2", &wire);
    if (!out.contains("addr: 10000000") || out.contains("ERR:") || wire.isEmpty())
        wrong << "read after test FLASH: " + out.right(600);
    out = typedIn(peer, "write 1000200 5", &wire);
    if (out.contains("ERR:") || wire.isEmpty() || memory.read(0x1000200) != 5)
        wrong << "write after test FLASH: " + out.right(600);
    // A start outside the flash: one line, nothing erased, nothing sent.
    for (const char* start : {"20000000", "0", "fffffff0"}) {
        out = typedIn(peer, QString("test FLASH %1 16").arg(start), &wire);
        if (out.count("Flash Test Failed: flash start address is not in the range") != 1
            || out.contains("ERR:") || !wire.isEmpty() || memory.read(0x10000000) != 0)
            wrong << QString("test FLASH at %1: ").arg(start) + out.right(600)
                         + QString::fromLatin1(wire.left(60).toHex(' '));
    }
    differs = settle(Mcu::Rom);
    if (!differs.isEmpty())
        wrong << "after the refused test FLASH: " + differs;
    out = typedIn(peer, "read 1000100", &wire);
    if (!out.contains("addr: 1000100") || out.contains("ERR:") || wire.isEmpty())
        wrong << "read after the refused test FLASH: " + out.right(600);
    if (!user.texts().isEmpty())
        wrong << "boxes: " + user.texts().join(" | ");
    for (const QString& line : qAsConst(wrong))
        qWarning().noquote() << line;
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

void TestSimJtagStates::probeTrace_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("state");
    const char* const rows[][2] = {
        {"T4", "after Upload"}, {"Y7", "after Run"}, {"T4", "after Run"}, {"Y7", "running under the debugger"}};
    for (const auto& row : rows)
        QTest::addRow("%s %s", row[0], row[1]) << QString(row[0]) << QString(row[1]);
}

// The Probe Window's trace over JTAG as a user starts it, a double click on
// the variable in its tree, after an Upload, after Run and while the program
// runs under the debugger: the program runs again (RESET is ticked) and the
// trace starts with no error line, its samples the variable's values as the
// program counts (the probe's trace blocks follow its acknowledge at once);
// Stop ends it.
void TestSimJtagStates::probeTrace()
{
    QFETCH(QString, tech);
    QFETCH(QString, state);
    // The plots an earlier row left go; the build fills the tree again.
    if (windows.contains(tech))
        windows.value(tech)->getProbeWindow()->resetPlot();
    QString failed = projectFor(tech, "FLASH");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString mainFile = w->project->getPath() + "/main.c";
    w->openFileInEditor(mainFile, true);
    w->clearBreakpoints();
    ProbeStand stand(Techs.indexOf(tech));
    auto& [sim, probe, peer] = stand;
    simroad::DisconnectAtEnd disconnectAtEnd{*w};
    user.clear();
    failed = connectAndUpload(peer);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    if (state == "after Run") {
        w->ui->actionRun->trigger();
        QCOMPARE(settle(Mcu::Runs), QString());
    } else if (state == "running under the debugger") {
        w->ui->actionDebugger->trigger();
        QCOMPARE(settle(Mcu::RomDebug), QString());
        w->ui->actionStart_Debugging->trigger();
        QCOMPARE(settle(Mcu::RunsDebug), QString());
    }
    KTDebugMon* probeWindow = w->getProbeWindow();
    KTPlotGroup* plots = probeWindow->getPlotGroup();
    QTreeWidget* tree = plots->getNameTree();
    const QList<QTreeWidgetItem*> named = tree->findItems("count", Qt::MatchRecursive | Qt::MatchExactly);
    QVERIFY2(!named.isEmpty(), "count is not in the Probe Window's tree");
    w->ui->textBrowser->clear();
    emit tree->itemDoubleClicked(named.first(), 0);
    const QString address = probeWindow->addressEdit->text();
    const QString out = output();
    QVERIFY2(probeWindow->isTracing() && !out.contains("ERR:") && out.contains("trace count " + address),
             qPrintable(out.right(1500) + "\nwire: " + QString::fromLatin1(peer.received().right(300))));
    QCOMPARE(probe.traceParams.value(0).split(' ').value(0), address.toLatin1());
    // The samples come in order, and the program counts.
    const auto values = [plots] { return plots->valueSamples.value(plots->currentIndex); };
    QTRY_VERIFY_WITH_TIMEOUT(values().size() >= 20 && values().last() > values().first(), McuPeer::ArrivalBoundMs);
    const QVector<double> keys = plots->keySamples.value(plots->currentIndex);
    QVERIFY(std::is_sorted(keys.begin(), keys.end()));
    w->ui->textBrowser->clear();
    probeWindow->stopButton->click();
    QVERIFY(!probeWindow->isTracing() && !probe.tracing());
    QVERIFY2(!output().contains("ERR:"), qPrintable(output()));
    QCOMPARE(settle(Mcu::Runs), QString());
}

void TestSimJtagStates::debuggerOff_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("road");
    for (const char* tech : {"T4", "Y6"})
        for (const char* road : {"Remove All, Continue", "a breakpoint in hit(), Continue", "at the halt"})
            QTest::addRow("%s %s", tech, road) << QString(tech) << QString(road);
}

// Tool > Debugger off over JTAG after a halt at a breakpoint and Continue:
// with Remove All Breakpoints first, or with one breakpoint left armed in
// hit(), which the loop calls once the test sets go. The program runs
// (again) without the debugger, the system word's debug bits and both
// breakpoint registers off in the MCU, and no breakpoint halts it when the
// loop calls hit() for seconds. Interrupt in that state says what works.
// At the halt itself Debugger off leaves the MCU held by the probe, the
// debugging taken out, and Run starts the program free.
void TestSimJtagStates::debuggerOff()
{
    QFETCH(QString, tech);
    QFETCH(QString, road);
    Row row;
    QString failed = rowFor(row, tech, "FLASH");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    auto& [sim, probe, peer] = *row.stand;
    // The build's link again with its symbols, for nm.
    const QString elf = tmp.path() + "/" + tech + "-symbols.elf";
    QVERIFY2(simlines::linkWithSymbols(*w, elf, &failed), qPrintable(failed));
    const quint32 goAt = symbolAddress(elf, "go"), hitsAt = symbolAddress(elf, "hits");
    const quint32 countAt = symbolAddress(elf, "count");
    QVERIFY2(goAt != 0 && hitsAt != 0 && countAt != 0, qPrintable(elf));
    w->openFileInEditor(w->project->getPath() + "/main.c", true);
    w->clearBreakpoints();
    const QString source = QString::fromLatin1(Program);
    const int countLine = simroad::lineOf(source, "count++;");
    // What the MCU holds: the running core's registers, or the boot ROM's
    // while the probe holds it.
    const auto word = [&](quint32 address) {
        return sim.isRunning() ? sim.mcu.reg(address) : sim.rom.memory.read(address);
    };
    const auto debugOff = [&](const QString& when) {
        QStringList wrong;
        if ((word(SimMcu::SysControl) & 3u) != 0)
            wrong << when + ": the system word's debug bits on: " + QString::number(word(SimMcu::SysControl), 16);
        for (int i = 0; i < 2; ++i)
            if (word(sim.mcu.breakpointRegister(i)) != SimMcu::BreakpointOff)
                wrong << when + QString(": breakpoint register %1 holds ").arg(i)
                             + QString::number(word(sim.mcu.breakpointRegister(i)), 16);
        return wrong.join("\n");
    };

    // The count the program had reached when it was last started anew (by
    // Run or Debugger off): the core takes the held MCU's memory, the count
    // included, until the program's start-up clears it.
    quint32 countBefore = 0;
    QCOMPARE(step("Debugger", [&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug), QString());
    typedIn(peer, "b main.c:" + QString::number(countLine));
    QCOMPARE(step("Start Debugging", [&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::Halted), QString());
    QCOMPARE(w->stopLocation.line, countLine);
    if (road == "at the halt") {
        QCOMPARE(step("Debugger off at the halt", [&] { w->ui->actionDebugger->trigger(); }, Mcu::Rom), QString());
        QVERIFY2(output().count("Debugger off: the JTAG probe holds the MCU") == 1, qPrintable(output()));
        QCOMPARE(debugOff("Debugger off at the halt"), QString());
        countBefore = sim.mcu.word(countAt);
        QCOMPARE(step("Run", [&] { w->ui->actionRun->trigger(); }, Mcu::Runs), QString());
    } else {
        if (road.startsWith("Remove All")) {
            QCOMPARE(step("Remove All", [&] { w->ui->actionRemove_All_Breakpoints->trigger(); }, Mcu::Halted),
                     QString());
        } else {
            QString out = typedIn(peer, "del 1");
            out += typedIn(peer, "b main.c:" + QString::number(simroad::lineOf(source, "hits++;")));
            QVERIFY2(!out.contains("ERR:") && w->countActiveBreakpoints() == 1, qPrintable(out));
        }
        QCOMPARE(step("Continue", [&] { w->ui->actionContinue->trigger(); }, Mcu::RunsDebug), QString());
        QVERIFY(sim.isRunning());
        QCOMPARE(word(SimMcu::SysControl) & 3u, 3u);
        if (road.startsWith("a breakpoint"))
            QVERIFY(word(sim.mcu.breakpointRegister(0)) != SimMcu::BreakpointOff);
        // Interrupt: no break request reaches the program over JTAG; its
        // line names what works, and nothing goes out.
        const int wireBefore = peer.received().size();
        w->ui->textBrowser->clear();
        w->ui->actionInterrupt->trigger();
        McuPeer::spin(100);
        QVERIFY2(output().count("ERR: Interrupt: ") == 1 && output().contains("Tool > Debugger off restarts it")
                     && peer.received().size() == wireBefore,
                 qPrintable(output()));
        countBefore = sim.mcu.word(countAt);
        QCOMPARE(step("Debugger off", [&] { w->ui->actionDebugger->trigger(); }, Mcu::Runs), QString());
        QVERIFY2(output().count("Debugger off: the program restarts without the debugger") == 1,
                 qPrintable(output()));
        QVERIFY(sim.isRunning());
        QCOMPARE(debugOff("Debugger off"), QString());
    }
    // The loop calls hit() from now on, once the program's start-up has
    // given its variables their values (a count below the one it had
    // reached shows the start-up ran): it runs on through it, no halt.
    QTRY_VERIFY_WITH_TIMEOUT(sim.isRunning() && sim.mcu.word(countAt) > 10
                                 && (countBefore <= 10 || sim.mcu.word(countAt) < countBefore),
                             McuPeer::ArrivalBoundMs);
    const int halts = sim.mcu.debugHalts;
    sim.mcu.setWord(goAt, 1);
    // Through hit() again and again (as fast as a busy machine lets the
    // simulated core run), and never halted.
    QTRY_VERIFY_WITH_TIMEOUT(sim.mcu.word(hitsAt) > 100 || !sim.isRunning(), 60000);
    QVERIFY(sim.isRunning());
    QCOMPARE(sim.mcu.debugHalts, halts);
    QVERIFY(sim.mcu.word(hitsAt) > 100);
    QCOMPARE(settle(Mcu::Runs), QString());
    QVERIFY2(!output().contains("ERR:"), qPrintable(output()));
}

void TestSimJtagStates::labelOfWriter_data()
{
    techRows({"T4", "Y7"});
}

// Over JTAG the probe's reset at Connect and every load leave the flash
// writer answering, no program running: the label says "MCU Run in ROM" as
// for the boot ROM, and "MCU Run in Flash" once Run has started the program.
void TestSimJtagStates::labelOfWriter()
{
    QFETCH(QString, tech);
    Row row;
    QString failed = rowFor(row, tech, "ROM", true);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    auto& [sim, probe, peer] = *row.stand;
    chooseProbeLine(peer);
    w->ui->sportconbtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(probe.servesFlashWriter() && w->greetingsSeen > 0 && w->mcuState == 2,
                             McuPeer::ArrivalBoundMs);
    QCOMPARE(w->ui->mcuStateLabel->text(), QString("MCU Run in ROM"));
    QVERIFY(typedIn(peer, "p count").contains("the flash writer answers"));
    failed = simroad::uploadOnce(*w);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(settle(Mcu::Writer), QString());
    QCOMPARE(w->ui->mcuStateLabel->text(), QString("MCU Run in ROM"));
    QVERIFY(!sim.isRunning());
    QCOMPARE(step("Run", [&] { w->ui->actionRun->trigger(); }, Mcu::Runs), QString());
    QCOMPARE(w->ui->mcuStateLabel->text(), QString("MCU Run in Flash"));
    QVERIFY(sim.isRunning());
}

void TestSimJtagStates::runAnswer_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<bool>("late");
    for (const char* tech : {"T4", "Y7"}) {
        QTest::addRow("%s answered 4 s late", tech) << QString(tech) << true;
        QTest::addRow("%s not answered", tech) << QString(tech) << false;
    }
}

// Run over JTAG whose read of the system word is answered 4 s late or not
// at all: no jump goes out, one line names Run and what to do (no inner
// step), the label says that nothing answers; after the MCU's reset button
// Run starts the program, the late answer taken for nothing.
void TestSimJtagStates::runAnswer()
{
    QFETCH(QString, tech);
    QFETCH(bool, late);
    Row row;
    const QString failed = rowFor(row, tech, "FLASH");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    auto& [sim, probe, peer] = *row.stand;
    // The first data block (the read's answer) held back.
    bool held = false, lateSent = false;
    peer.setOutputFilter([&](const QByteArray& piece) {
        if (!piece.contains("\x02\x02"))
            return piece;
        if (held) {
            lateSent = true;
            return piece;
        }
        held = true;
        if (late)
            peer.sendLater(4000, piece);
        return QByteArray();
    });
    const auto noFilter = qScopeGuard([&] { peer.setOutputFilter(nullptr); });
    const int wireBefore = peer.received().size();
    w->ui->textBrowser->clear();
    w->ui->actionRun->trigger();
    // Nothing is known to answer: the label says only that the port is open.
    const auto silent = [&] {
        return simroad::settleControls(*w, [&] {
            return w->ui->mcuStateLabel->text() == "MCU Connected" && w->ui->actionRun->isEnabled()
                           && !w->ui->actionDebugger->isChecked()
                       ? QString()
                       : "label " + w->ui->mcuStateLabel->text();
        });
    };
    QCOMPARE(silent(), QString());
    QVERIFY(held);
    const QString line = "ERR: Run: the MCU did not answer in time when its debug settings were read and cleared; the "
                         "program was not started: push the MCU's reset button (it switches debugging off), then Run "
                         "again";
    QVERIFY2(output().count(line) == 1 && output().count("ERR:") == 1 && !output().contains("not reached"),
             qPrintable(output()));
    const QByteArray wire = peer.received().mid(wireBefore);
    QVERIFY2(wire.startsWith("R") && wire.contains("r1f800700 1\r") && !wire.contains('j'),
             qPrintable(QString::fromLatin1(wire.toHex(' '))));
    QVERIFY(!sim.isRunning());
    if (late)
        QTRY_VERIFY_WITH_TIMEOUT(lateSent, McuPeer::ArrivalBoundMs);
    McuPeer::spin(200);
    QCOMPARE(silent(), QString());
    peer.setOutputFilter(nullptr);
    // The reset button starts the program in flash; Run starts it again.
    const int greeted = w->greetingsSeen;
    sim.pressReset();
    QTRY_VERIFY_WITH_TIMEOUT(w->greetingsSeen > greeted, McuPeer::ArrivalBoundMs);
    QCOMPARE(settle(Mcu::Runs), QString());
    QCOMPARE(step("Run again", [&] { w->ui->actionRun->trigger(); }, Mcu::Runs), QString());
    QVERIFY(sim.isRunning());
    QCOMPARE(sim.mcu.reg(SimMcu::SysControl) & 3u, 0u);
}

void TestSimJtagStates::failureLines_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("silentAfter");  // the MCU answers nothing once this went out
    QTest::addColumn<QString>("line");
    const QString again = "the program was not started: push the MCU's reset button (it switches debugging off), "
                          "then Run again";
    const QString stillOn = "Debugger off: the MCU did not answer, debugging may still be on in it: push the MCU's "
                            "reset button (it switches debugging off), then Run";
    QTest::newRow("Debugger on, the probe silent")
        << "uploaded" << "Tool > Debugger" << QByteArray("D")
        << "Debugger: the JTAG probe did not answer the debug start, the debugger stays off: push the MCU's reset "
           "button, then choose Tool > Debugger again";
    const QString uploadAgain = "; push the MCU's reset button, then Upload again";
    QTest::newRow("Upload, the flash writer silent at the start")
        << "uploaded" << "Upload" << QByteArray("l")
        << "Load failed: fail to load code: the flash writer did not answer the load's start" + uploadAgain;
    QTest::newRow("Upload, the flash writer silent at the first block")
        << "uploaded" << "Upload" << QByteArray("f10000000")
        << "Load failed: fail to load code at 10000000: the flash writer did not answer" + uploadAgain;
    QTest::newRow("Run, the probe silent")
        << "uploaded" << "Run" << QByteArray("R") << "Run: the JTAG probe did not answer Run; " + again;
    QTest::newRow("Run, the jump unanswered")
        << "uploaded" << "Run" << QByteArray("j") << "Run: the MCU did not answer the jump to the program; " + again;
    QTest::newRow("Debugger off at a halt, the probe silent")
        << "at a halt" << "Tool > Debugger" << QByteArray("R") << stillOn;
    QTest::newRow("Debugger off at a halt, the read unanswered")
        << "at a halt" << "Tool > Debugger" << QByteArray("r1f800700") << stillOn;
    QTest::newRow("Debugger off under the debugger, the probe silent")
        << "under the debugger" << "Tool > Debugger" << QByteArray("R") << stillOn;
    QTest::newRow("Debugger off under the debugger, the jump unanswered")
        << "under the debugger" << "Tool > Debugger" << QByteArray("j")
        << "Debugger off: the MCU did not answer the jump to the program, debugging is off in it: Run starts the "
           "program";
    QTest::newRow("Interrupt under the debugger")
        << "under the debugger" << "Interrupt" << QByteArray()
        << "Interrupt: over JTAG no break request reaches the running program; Tool > Debugger off restarts it "
           "without the debugger, Tool > Debugger on then holds the MCU for a breakpoint where it should halt and "
           "Start Debugging";
}

// Every failure line of Run, Tool > Debugger, Interrupt and Upload over JTAG,
// each driven through the window with the MCU falling silent at a step: one
// error line that names the action and what to do, no inner step ("write
// ready not reached", "read ready not reached"); the label then says that
// nothing is known to answer (a load's own state aside).
void TestSimJtagStates::failureLines()
{
    QFETCH(QString, state);
    QFETCH(QString, action);
    QFETCH(QByteArray, silentAfter);
    QFETCH(QString, line);
    Row row;
    // (After an upload cut short the window takes no debug tables until the
    // next upload, which projectFor does not wait for: those rows have a
    // window each.)
    const QString tech = action != "Upload" ? "T4" : silentAfter == "l" ? "T5" : "D6";
    const QString failed = rowFor(row, tech, "FLASH");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    auto& peer = row.stand->peer;
    w->openFileInEditor(w->project->getPath() + "/main.c", true);
    w->clearBreakpoints();
    if (state != "uploaded") {
        QCOMPARE(step("Debugger", [&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug), QString());
        if (state == "at a halt")
            typedIn(peer, "b main.c:" + QString::number(simroad::lineOf(QString::fromLatin1(Program), "count++;")));
        QCOMPARE(step("Start Debugging", [&] { w->ui->actionStart_Debugging->trigger(); },
                      state == "at a halt" ? Mcu::Halted : Mcu::RunsDebug),
                 QString());
    }
    const int from = peer.received().size();
    peer.setOutputFilter([&](const QByteArray& piece) {
        return !silentAfter.isEmpty() && peer.received().mid(from).contains(silentAfter) ? QByteArray() : piece;
    });
    const auto noFilter = qScopeGuard([&] { peer.setOutputFilter(nullptr); });
    w->ui->textBrowser->clear();
    if (action == "Upload") {
        w->ui->actionUpload->trigger();
        w->loadDialog->okButton->click();
    } else {
        (action == "Run" ? w->ui->actionRun : action == "Interrupt" ? w->ui->actionInterrupt : w->ui->actionDebugger)
            ->trigger();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!w->busy.inExchange() && w->busy.waits == 0, McuPeer::ArrivalBoundMs);
    McuPeer::spin(100);
    const QString out = output();
    QVERIFY2(silentAfter.isEmpty() || peer.received().mid(from).contains(silentAfter),
             qPrintable(QString::fromLatin1(peer.received().mid(from).toHex(' '))));
    // The line begins with the action's name (Tool > Debugger's: Debugger,
    // or Debugger off; Upload's: Load failed).
    const QString said = action == "Tool > Debugger" ? "Debugger" : action == "Upload" ? "Load" : action;
    QVERIFY2(out.count("ERR: " + line) == 1 && out.count("ERR:") == 1 && !out.contains("not reached")
                 && line.startsWith(said),
             qPrintable(out));
    if (!silentAfter.isEmpty())
        QVERIFY(!w->ui->actionDebugger->isChecked());
    if (!silentAfter.isEmpty() && action != "Upload")
        QCOMPARE(w->ui->mcuStateLabel->text(), QString("MCU Connected"));
}

QTEST_MAIN(TestSimJtagStates)
#include "test_simjtagstates.moc"
