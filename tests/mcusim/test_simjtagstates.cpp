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
#include "simroad.h"
#include "simstand.h"
#include "tablewindow.h"

namespace {

const char* const Program = simroad::tickProgram();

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
    QString projectFor(const QString& tech, const QString& loadType)
    {
        if (!windows.contains(tech)) {
            QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
            w = new Tarvik(qApp);
            windows[tech] = w;
            w->show();
            if (!simroad::newProject(*w, tmp.path() + "/" + tech, "states", tech, Program))
                return tech + ": New Project failed";
        }
        w = windows.value(tech);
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
    session.connected = "MCU Run in Flash";  // the flash writer greets after the probe's reset
    const QStringList box = techIndex <= 2 ? QStringList{"Please switch MCU to User debug program"} : QStringList();
    const QString notStarted = ": the program on the MCU has not started (the flash writer answers); start it "
                               "under the debugger (Tool > Debugger, Start Debugging) and halt it first";
    // (a read brings the probe's monitor in, which an upload takes out again)
    session.actions = {{"p count", "p" + notStarted, QString(), box, QString()},
                       {"set var count 5", "set var" + notStarted, QString(), box, QString()},
                       {"mon add count", "mon add" + notStarted, QString(), box, QString()},
                       {"read 1000100 3", QString(), "addr:", {}, "MCU Run in ROM"},
                       {"Upload", QString(), "Loaded " + QString::number(simroad::programWords(image))
                                                 + " line code to 10000000", {}, "MCU Run in Flash"}};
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
    QTest::addColumn<QString>("tech");
    for (const char* tech : {"Y6", "Y7"})
        QTest::newRow(tech) << QString(tech);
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
    QTest::addColumn<QString>("tech");
    for (const char* tech : {"T4", "Y6"})
        QTest::newRow(tech) << QString(tech);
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

QTEST_MAIN(TestSimJtagStates)
#include "test_simjtagstates.moc"
