// The controls say what the simulated MCU does over the JTAG link: a
// project as New Project writes it, with COM = JTAG and the load type typed
// into its project text, on every technology and load type, walked as a
// user walks it against the simulated MCU behind its JTAG probe (Connect,
// Upload, Run, Upload after Run, the Debugger switch, Start Debugging with
// and without a breakpoint, Interrupt, the Probe Window's trace). After each
// step the state label, the Debugger check mark and the MCU actions' enabled
// states must be what the MCU does; in each state an action is done where
// the MCU answers, else refused at once in one line, with nothing on the
// wire.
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
#include "tablewindow.h"

namespace {

const char* const Program = simroad::tickProgram();

const QStringList Techs = {"T4", "T5", "D6", "Y5", "Y6", "Y7"};
// Over JTAG every load type goes through the flash writer.
const QStringList LoadTypes = {"ROM", "FLASH", "FLASH_ROM", "ROM2", "PROG"};

// What the MCU behind the probe does after a step, as a user would say it.
enum class Mcu {
    Writer,     // the flash writer answers (after Connect and each load)
    Rom,        // the probe's boot ROM monitor answers, no program runs
    RomDebug,   // the same in the probe's debug mode (Tool > Debugger on)
    Runs,       // the program runs without the debugger
    RunsDebug,  // the program runs under the debugger
    Halted      // the program is halted at a breakpoint
};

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
        const bool debug = mcu == Mcu::RomDebug || mcu == Mcu::RunsDebug || mcu == Mcu::Halted;
        const bool runs = mcu == Mcu::Runs || mcu == Mcu::RunsDebug;
        static const QHash<int, QString> labels = {
            {int(Mcu::Writer), "MCU Run in Flash"},    {int(Mcu::Rom), "MCU Run in ROM"},
            {int(Mcu::RomDebug), "MCU Debug Stage"},   {int(Mcu::Runs), "MCU Run in Flash"},
            {int(Mcu::RunsDebug), "MCU Run in Flash"}, {int(Mcu::Halted), "MCU Debug Stage"}};
        const Ui_Tarvik* ui = w->ui;
        const struct
        {
            const char* name;
            bool shown, wanted;
        } checks[] = {
            {"Debugger checked", ui->actionDebugger->isChecked(), debug},
            {"Debugger enabled", ui->actionDebugger->isEnabled(), true},
            {"Start Debugging", ui->actionStart_Debugging->isEnabled(), mcu == Mcu::RomDebug},
            {"Interrupt", ui->actionInterrupt->isEnabled(), mcu == Mcu::RunsDebug},
            {"Continue", ui->actionContinue->isEnabled(), mcu == Mcu::Halted},
            {"Step Over", ui->actionStep_Over->isEnabled(), mcu == Mcu::Halted},
            {"Run", ui->actionRun->isEnabled(), true},
            {"Upload", ui->actionUpload->isEnabled(), true},
            {"Connect", ui->sportconbtn->isEnabled(), false},
            {"command line", ui->lineEdit->isEnabled(), true},
            {"SRAM Refresh", ui->sramtable->refreshButton->isEnabled(), !runs},
        };
        QStringList wrong;
        if (ui->mcuStateLabel->text() != labels.value(int(mcu)))
            wrong << "label " + ui->mcuStateLabel->text() + ", not " + labels.value(int(mcu));
        for (const auto& c : checks)
            if (c.shown != c.wanted)
                wrong << QString(c.name) + (c.shown ? " on" : " off");
        return wrong.join("; ");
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
    void road_data();
    void road();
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

void TestSimJtagStates::road_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("loadType");
    for (const QString& tech : Techs)
        for (const QString& type : LoadTypes)
            QTest::addRow("%s %s", qPrintable(tech), qPrintable(type)) << tech << type;
}

void TestSimJtagStates::road()
{
    QFETCH(QString, tech);
    QFETCH(QString, loadType);
    QString failed = projectFor(tech, loadType);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString image = QDir(w->project->getPath()).filePath(w->project->getBinaryPath());
    const QString elf = QFileInfo(image).path() + "/" + QFileInfo(image).completeBaseName();
    const QString mainFile = w->project->getPath() + "/main.c";
    w->openFileInEditor(mainFile, true);
    QVERIFY(w->findEditor(mainFile));
    w->clearBreakpoints();
    const int countLine = simroad::lineOf(Program, "count++;");

    const int techIndex = Techs.indexOf(tech);
    SimMcuPersona sim(techIndex, SimMcuPersona::romGenerationOf(techIndex));
    ProbePersona probe(sim);
    McuPeer peer;
    peer.setPersona(&probe);
    simroad::DisconnectAtEnd disconnectAtEnd{*w};
    user.clear();

    const auto typed = [&](const QString& line) {
        w->ui->lineEdit->setText(line);
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
    };
    QStringList wrong;
    const auto go = [&](const QString& name, const std::function<void()>& act, Mcu after) {
        w->ui->textBrowser->clear();
        act();
        QString differs = settle(after);
        // A step that went well says no error.
        if (output().contains("ERR:"))
            differs += (differs.isEmpty() ? "" : "; ") + QString("said an error");
        if (!differs.isEmpty())
            wrong << name + ": " + differs + "\n" + output().right(1500);
        return differs.isEmpty();
    };
    // Upload with the load dialog as the project fills it: the whole
    // program reported loaded, and the MCU's flash holds what the linker
    // placed there.
    const auto upload = [&](const QString& name) {
        const bool ok = go(
            name,
            [&] {
                w->ui->actionUpload->trigger();
                if (w->loadDialog->isVisible())
                    w->loadDialog->okButton->click();
            },
            Mcu::Writer);
        const QString loaded = "Loaded " + QString::number(simroad::programWords(image)) + " line code to 10000000";
        if (ok && output().count(loaded) != 1)
            wrong << name + ": not loaded: " + output().right(1500);
        return ok;
    };
    // The program in the MCU's flash, read once Run has handed it over.
    const auto flashHolds = [&](const QString& name) {
        const QString differs = simroad::flashAgainstElf(sim.rom.memory, elf);
        if (!differs.isEmpty())
            wrong << name + ": the MCU's flash: " + differs;
    };
    // An action in a state: done (`reason` empty: no error, something on
    // the wire, `done` shown), or refused in one line with the reason and
    // nothing on the wire.
    const auto ask = [&](const QString& state, const QString& action, const QString& reason,
                         const QString& done = QString()) {
        w->ui->textBrowser->clear();
        user.clear();
        const int wireBefore = peer.received().size();
        QString said = action;
        if (action == "SRAM Refresh") {
            tableWindow* view = w->ui->sramtable;
            view->addressEdit->setText("1000100");
            view->countEdit->setText("4");
            if (view->refreshButton->isEnabled() != reason.isEmpty())
                wrong << state + ": " + action + (reason.isEmpty() ? " off" : " on");
            view->refresh();  // a click, or one that came anyway
            said = "Refresh";
        } else {
            typed(action);
            said = action.section(' ', 0, action.startsWith("set var") ? 1 : 0);
        }
        McuPeer::spin(50);
        const QString out = output();
        const QByteArray wire = peer.received().mid(wireBefore);
        const QString row = state + ": " + action + ": ";
        if (reason.isEmpty()) {
            if (out.contains("ERR:") || !out.contains(done) || wire.isEmpty())
                wrong << row + "not done: " + out.right(600) + user.texts().join(" | ");
            return;
        }
        const QString line = said + ": " + reason;
        if (out.count(line) != 1 || out.count("ERR:") != 1)
            wrong << row + "not one line \"" + line + "\": " + out.right(600);
        const QStringList box = techIndex <= 2 ? QStringList{"Please switch MCU to User debug program"} : QStringList();
        if (user.texts() != box)
            wrong << row + "boxes " + user.texts().join(" | ");
        if (!wire.isEmpty())
            wrong << row + "on the wire: " + QString::fromLatin1(wire.left(80).toHex(' '));
    };
    const QString running = "the program on the MCU is running and ";
    // Over JTAG Interrupt cannot halt it: the remedy is the debugger's switch.
    const QString noRead = running + "answers no read; halt it first (Tool > Debugger)";

    // Connect: the probe's reset request, its flash writer greets.
    const auto connectToProbe = [&](const QString& name) {
        chooseProbeLine(peer);
        const int resets = probe.resets;
        go(name, [&] { w->ui->sportconbtn->click(); }, Mcu::Writer);
        return w->isPortOpen() && probe.resets == resets + 1;
    };
    QVERIFY2(connectToProbe("Connect"), qPrintable(output()));
    if (upload("Upload after Connect"))
        ask("after an Upload", "p count", "the program on the MCU has not started (the flash writer answers); "
                                          "start it under the debugger (Tool > Debugger, Start Debugging) and halt it "
                                          "first");
    // Run: the program runs, and takes no read.
    go("Run", [&] { w->ui->actionRun->trigger(); }, Mcu::Runs);
    flashHolds("Run");
    if (!sim.isRunning())
        wrong << "Run: the simulated MCU runs no program";
    ask("after Run", "read 1000100", noRead);
    ask("after Run", "write 1000200 5", running + "takes no write");
    ask("after Run", "p count", running + "answers no read");
    ask("after Run", "SRAM Refresh", running + "answers no read");
    // The debugger without a breakpoint: the program runs under it.
    go("Debugger", [&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug);
    go("Start Debugging without a breakpoint", [&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::RunsDebug);
    if (sim.isRunning()) {
        ask("running under the debugger", "read 1000100", noRead);
        ask("running under the debugger", "p count", running + "answers no read");
        // Interrupt halts it, or says at once why not.
        w->ui->textBrowser->clear();
        const int wireBefore = peer.received().size();
        w->ui->actionInterrupt->trigger();
        McuPeer::spin(300);
        const bool halted = settle(Mcu::Halted).isEmpty();
        if (!halted && (output().count("ERR: Interrupt: ") != 1 || peer.received().size() != wireBefore))
            wrong << "Interrupt: neither halted nor said why: " + output().right(600);
        if (!halted) {
            go("Debugger off", [&] { w->ui->actionDebugger->trigger(); }, Mcu::Rom);
            if (sim.isRunning())
                wrong << "Debugger off: the program runs on";
        }
    }
    // Upload from the probe's monitor.
    upload("Upload from the monitor");
    // Disconnect and Connect, a read that the probe's monitor answers: the
    // upload brings the flash writer back.
    w->ui->sportdisconbtn->click();
    QVERIFY(connectToProbe("Connect again"));
    ask("connected again", "read 1000100 3", QString(), "addr:");
    upload("Upload after a read");
    // Upload after Run: the flash writer comes back first, and the program
    // that ran stops.
    go("Run again", [&] { w->ui->actionRun->trigger(); }, Mcu::Runs);
    if (upload("Upload after Run") && sim.isRunning())
        wrong << "Upload after Run: the program runs on";
    // A halt at a breakpoint, where it stands.
    go("Debugger, a breakpoint", [&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug);
    typed("b main.c:" + QString::number(countLine));
    if (go("Start Debugging to the breakpoint", [&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::Halted)) {
        if (w->stopLocation.line != countLine)
            wrong << "halted at line " + QString::number(w->stopLocation.line);
        ask("halted", "p count", QString(), "count = ");
        ask("halted", "read 1000100", QString(), "addr:");
    }
    // The Probe Window's trace of count: one line that says why it did not
    // start, when it does not.
    go("Debugger off at the halt", [&] { w->ui->actionDebugger->trigger(); }, Mcu::Rom);
    KTDebugMon* probeWindow = w->getProbeWindow();
    probeWindow->moduleEdit->setText("main");
    probeWindow->nameEdit->setText("count");
    probeWindow->addressEdit->setText("1000100");
    w->ui->textBrowser->clear();
    probeWindow->traceButton->click();
    McuPeer::spin(100);
    if (output().count("ERR:") > 1)
        wrong << "trace: " + output().right(800);
    QVERIFY(w->isPortOpen());

    for (const QString& differs : qAsConst(wrong))
        qWarning().noquote() << differs;  // the whole list: a failure's message is cut short
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

// Upload, Run or a halt, then Disconnect: a new process opens the project,
// Connects through the probe (whose reset brings the flash writer back) and
// finds what it says; the peer then answers this window again.
void TestSimJtagStates::newProcess_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("loadType");
    QTest::addColumn<QString>("state");
    // Every load type goes through the flash writer: they take turns (the
    // road above takes each on every technology).
    const QStringList states = {"after Upload", "after Run", "at a halt"};
    for (int t = 0; t < Techs.size(); ++t)
        for (int i = 0; i < states.size(); ++i) {
            const QString type = LoadTypes.at((t * states.size() + i) % LoadTypes.size());
            QTest::addRow("%s %s %s", qPrintable(Techs.at(t)), qPrintable(type), qPrintable(states.at(i)))
                << Techs.at(t) << type << states.at(i);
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
