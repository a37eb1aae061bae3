// What the MCU does after the transitions a user meets beside loads and
// steps: the MCU's reset button (its program in flash, running or halted),
// Disconnect and Connect after an Upload, after Run and at a halt, the
// debugger's boot ROM before Start Debugging, and a new window whose MCU
// already runs and prints or has said nothing. In each, the state label and
// the controls must show what the simulated MCU does, and read, p, set var
// and mon add (and jump, where the program runs) are either done or refused
// at once in one line that names the reason (the box first on T4 to D6 where
// the window says so), with nothing on the wire and no halt that did not
// happen.
#include <QtTest>

#include "testshard.h"

#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "kteditor.h"
#include "prompts.h"
#include "simroad.h"
#include "tablewindow.h"

namespace {

// The counting program, with a global its start-up gives a value.
const QByteArray ProgramText = QByteArray(simroad::tickProgram()).replace("int count;\n", "int count;\nint level = 42;\n");
const char* const Program = ProgramText.constData();

const int Rate = 115200;

const QStringList Techs = {"T4", "T5", "D6", "Y5", "Y6", "Y7"};
const QStringList LoadTypes = {"ROM", "FLASH", "FLASH_ROM", "ROM2"};

// What the simulated MCU does, as the window must show it.
enum class Mcu { Quiet, Rom, DebugStage, Runs, Halted, Gone };

// The label and the controls that tell the state apart; empty when they
// show `mcu`.
QString shown(Tarvik* w, Mcu mcu)
{
    const Ui_Tarvik* ui = w->ui;
    static const char* const labels[] = {"MCU Connected",   "MCU Run in ROM",  "MCU Debug Stage",
                                         "MCU Run in Flash", "MCU Debug Stage", "MCU Disconnected"};
    const bool debugOn = mcu == Mcu::DebugStage || mcu == Mcu::Halted;
    const bool answers = mcu != Mcu::Runs && mcu != Mcu::Gone;
    QStringList wrong;
    if (ui->mcuStateLabel->text() != labels[int(mcu)])
        wrong << "label " + ui->mcuStateLabel->text();
    const struct
    {
        const char* name;
        bool on, wanted;
    } controls[] = {
        {"Debugger checked", ui->actionDebugger->isChecked(), debugOn},
        {"Debug menu", ui->menuDebug->isEnabled(), debugOn},
        {"Start Debugging", ui->actionStart_Debugging->isEnabled(), mcu == Mcu::DebugStage},
        {"Continue", ui->actionContinue->isEnabled(), mcu == Mcu::Halted},
        {"Interrupt", ui->actionInterrupt->isEnabled(), false},
        {"Run", ui->actionRun->isEnabled(), mcu != Mcu::Gone},
        {"Upload", ui->actionUpload->isEnabled(), mcu != Mcu::Gone},
        {"Connect", ui->sportconbtn->isEnabled(), mcu == Mcu::Gone},
        {"SRAM Refresh", ui->sramtable->refreshButton->isEnabled(), answers},
        {"registers Refresh", ui->coretable->refreshButton->isEnabled(), answers},
    };
    for (const auto& c : controls)
        if (c.on != c.wanted)
            wrong << QString(c.name) + (c.on ? " on" : " off");
    return wrong.join(", ");
}

// What a user types for an action.
QString command(const QString& action)
{
    return action == "read"      ? "read 1000100"
           : action == "p"       ? "p level"
           : action == "set var" ? "set var count 5"
                                 : "mon add count";
}

// The one error line that refuses the action while the MCU does `now`
// (without "ERR: "); empty where it is done.
QString refusal(const QString& action, Mcu now)
{
    if (action == "read" && now != Mcu::Runs)
        return QString();
    QString reason;
    if (now == Mcu::Runs)
        reason = QString("the program on the MCU is running and ")
                 + (action == "set var" ? "takes no write" : "answers no read");
    else if (now == Mcu::Quiet)
        reason = "the MCU has not been heard since Connect";
    else if (now == Mcu::DebugStage)
        reason = "the program on the MCU has not started (the debugger's boot ROM answers)";
    else
        reason = "the program on the MCU has not started (its boot ROM answers)";
    return action + ": " + reason;
}

} // namespace

class TestSimLinkStates : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder boxes;
    // One window per technology, its project as New Project writes it.
    QHash<QString, Tarvik*> windows;
    Tarvik* w = nullptr;
    SimMcuPersona* sim = nullptr;

    QString output() const { return w->ui->textBrowser->toPlainText(); }

    // The reset box of an upload is answered with the MCU's reset button.
    struct ResetUser : PromptAnswerer
    {
        TestSimLinkStates* test = nullptr;
        QStringList titles;
        QVariant answer(const PromptRecord& prompt) override
        {
            titles << prompt.title;
            if (prompt.title == "reset MCU")
                test->pressReset();
            return int(QMessageBox::Ok);
        }
    };

    // The MCU's reset button; its greeting reaches the window.
    void pressReset()
    {
        const int greeted = w->greetingsSeen;
        sim->pressReset();
        QTRY_VERIFY_WITH_TIMEOUT(w->greetingsSeen > greeted, McuPeer::ArrivalBoundMs);
    }

    // Until nothing waits on the MCU and the window shows `mcu` (bounded);
    // empty, or what differs.
    QString settle(Mcu mcu)
    {
        QElapsedTimer t;
        t.start();
        QString differs;
        do {
            McuPeer::spin(5);
            differs = w->busy.inExchange() || w->busy.debugOps > 0 ? QString("busy") : shown(w, mcu);
        } while (!differs.isEmpty() && t.elapsed() < McuPeer::ArrivalBoundMs);
        return differs;
    }

    // The technology's window with its project built with Build Debug for
    // the load type, set as a user sets it in the project's text; empty, or
    // what failed.
    QString windowFor(const QString& tech, const QString& loadType)
    {
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        if (!windows.contains(tech)) {
            w = new Tarvik(qApp);
            windows[tech] = w;
            w->show();
            if (!simroad::newProject(*w, tmp.path() + "/" + tech, "links", tech, Program))
                return "New Project failed";
        }
        w = windows.value(tech);
        w->on_actionDisconnect_triggered();
        w->show();
        const int mode = LoadTypes.indexOf(loadType);
        if (w->loadMode != mode || !w->project->isDebugBuild()) {
            QString text = w->project->projectEditor->toPlainText();
            text.remove(QRegularExpression("^LOADTYPE = .*$", QRegularExpression::MultilineOption));
            w->project->projectEditor->setPlainText(text.trimmed() + "\nLOADTYPE = " + loadType + "\n");
            w->ui->actionSave_Project->trigger();
            if (w->loadMode != mode)
                return "LOADTYPE not taken";
            w->ui->actionBuild_Debug->trigger();
            simroad::waitForBuild(*w);
        }
        return w->project->isDebugBuild() ? QString() : "Build Debug: " + output().right(1500);
    }

private slots:
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
    void init() { TESTSHARD_SKIP_OTHERS(); }
    void states_data();
    void states();
    void quietProgramReset_data();
    void quietProgramReset();
    void resetInNewSession_data();
    void resetInNewSession();
    void cleanupTestCase() { qDeleteAll(windows); }
    // The second half of a row, run in a new process by the row.
    void newProcessHalf() { simroad::sessionHalf(); }
};

// Each state reached as a user reaches it with the project's load type; in
// it read, p, set var and mon add.
void TestSimLinkStates::states_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("loadType");
    QTest::addColumn<QString>("state");
    for (const QString& tech : Techs) {
        for (const QString& type : LoadTypes)
            for (const QString state :
                 {"reset button, running", "reset button, halted", "reconnected after Upload", "reconnected after Run",
                  "reconnected at a halt", "debug stage", "new process after Upload", "new process after Run",
                  "new process at a halt"})
                QTest::addRow("%s %s %s", qPrintable(tech), qPrintable(type), qPrintable(state))
                    << tech << type << state;
        // Nothing loaded in this window: the load type does not matter.
        for (const QString state : {"new session, runs and talks", "new session, never heard"})
            QTest::addRow("%s %s", qPrintable(tech), qPrintable(state)) << tech << "ROM" << state;
    }
}

void TestSimLinkStates::states()
{
    QFETCH(QString, tech);
    QFETCH(QString, loadType);
    QFETCH(QString, state);
    const int techIndex = Techs.indexOf(tech);
    QString failed = windowFor(tech, loadType);
    QVERIFY2(failed.isEmpty(), qPrintable(tech + ": " + failed));
    const int rom = SimMcuPersona::romGenerationOf(techIndex);
    // T4 to D6 show the box before a refusal's line, but at the debugger's
    // boot ROM.
    const auto boxesOf = [techIndex](const QString& action, Mcu now) {
        return techIndex <= 2 && now != Mcu::DebugStage && !refusal(action, now).isEmpty()
                   ? QStringList{"MCU not ready"}
                   : QStringList();
    };
    SimMcuPersona mcu(techIndex, rom);
    sim = &mcu;
    McuPeer peer;
    ResetUser user;
    user.test = this;
    Prompts::setAnswerer(&user);
    const auto restore = qScopeGuard([&] { Prompts::setAnswerer(&boxes); });
    std::unique_ptr<Tarvik> session;
    if (state.startsWith("new session")) {
        // A new window opens the project of the earlier one, whose Build
        // Debug the MCU may run.
        const QString tvk = w->project->getPath() + "/links.tvk";
        const QString image = QDir(w->project->getPath()).filePath(w->project->getBinaryPath());
        const QString elf = QFileInfo(image).path() + "/" + QFileInfo(image).completeBaseName();
        w->hide();
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        session.reset(new Tarvik(qApp));
        w = session.get();
        w->show();
        w->openProject(tvk);
        QVERIFY(w->project);
        if (state.endsWith("talks"))
            QVERIFY2(mcu.runImage(elf, &failed), qPrintable(failed));
    }
    simroad::DisconnectAtEnd disconnectAtEnd{*w};
    const QString mainFile = w->project->getPath() + "/main.c";
    w->openFileInEditor(mainFile, true);
    KTEditor* tab = w->findEditor(mainFile);
    QVERIFY(tab);
    w->clearBreakpoints();
    w->monitoredVars.clear();  // what an earlier row left

    QStringList road;
    const auto go = [&](const char* name, const std::function<void()>& act, Mcu after) {
        act();
        const QString differs = settle(after);
        if (!differs.isEmpty())
            road << QString(name) + ": " + differs + "\n" + output().right(1200);
    };
    const auto upload = [&] {
        w->ui->actionUpload->trigger();
        w->loadDialog->setLoadSpeed(Rate);
        w->loadDialog->okButton->click();
    };
    const auto halt = [&] {
        go("Debugger", [&] { w->ui->actionDebugger->trigger(); }, Mcu::DebugStage);
        QVERIFY(w->addBreakpoint(tab->getFileName(), simroad::lineOf(Program, "count++;")) > 0);
        go("Start Debugging", [&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::Halted);
    };
    const auto reconnect = [&](Mcu after) {
        go("Disconnect", [&] { w->on_actionDisconnect_triggered(); }, Mcu::Gone);
        go("Connect", [&] { QVERIFY(simroad::connectToSim(*w, peer, mcu, Rate)); }, after);
    };
    // What the reset button leaves: the program in flash runs, else the
    // boot ROM answers.
    const auto afterReset = [&] {
        McuPeer::spin(200);
        return mcu.isRunning() ? Mcu::Runs : Mcu::Rom;
    };

    // To the state.
    const bool talks = state == "new session, runs and talks";
    go("Connect", [&] { QVERIFY(simroad::connectToSim(*w, peer, mcu, Rate)); }, talks ? Mcu::Runs : Mcu::Quiet);
    w->romVersion = rom;
    Mcu now = talks ? Mcu::Runs : Mcu::Quiet;
    if (!state.startsWith("new session"))
        go("Upload", upload, Mcu::Rom);
    if (state.endsWith("after Run") || state == "reset button, running")
        go("Run", [&] { w->ui->actionRun->trigger(); }, Mcu::Runs);
    if (state.endsWith("at a halt") || state == "reset button, halted")
        halt();
    if (state == "debug stage") {
        go("Debugger", [&] { w->ui->actionDebugger->trigger(); }, Mcu::DebugStage);
        now = Mcu::DebugStage;
    }
    if (state.startsWith("reset button")) {
        pressReset();
        now = afterReset();
        go("reset button", [] {}, now);
    }
    if (state == "reconnected after Upload" || state == "reconnected at a halt")
        reconnect(now = Mcu::Quiet);
    if (state == "reconnected after Run")
        reconnect(now = Mcu::Runs);
    QStringList wrong;
    if (state.startsWith("new process")) {
        // The window lets the port go; a new process opens the project,
        // Connects, and asks; then Upload. This window Connects again after
        // it: the simulated MCU still answers.
        go("Disconnect", [&] { w->on_actionDisconnect_triggered(); }, Mcu::Gone);
        simroad::Session session;
        session.project = w->project->getPath() + "/links.tvk";
        session.port = peer.slavePath();
        session.rate = Rate;
        now = state.endsWith("after Run") ? Mcu::Runs : Mcu::Quiet;
        session.connected = now == Mcu::Runs ? "MCU Run in Flash" : "MCU Connected";
        for (const QString action : {"read", "p", "set var", "mon add"})
            session.actions << simroad::Session::Action{command(action), refusal(action, now), "addr: 1000100 value:",
                                                        boxesOf(action, now), QString()};
        session.actions << simroad::Session::Action{"Upload", QString(), "line code to 10000000", {}, "MCU Run in ROM"};
        wrong << simroad::inNewProcess(session, "newProcessHalf", [&] { mcu.pressReset(); });
        go("Connect after the new process", [&] { QVERIFY(simroad::connectToSim(*w, peer, mcu, Rate)); },
           now = Mcu::Quiet);
    }
    road.removeAll(QString());
    QVERIFY2(road.isEmpty(), qPrintable(road.join("\n")));
    if (talks) {
        // The terminal shows its text at the line's rate.
        QTRY_VERIFY_WITH_TIMEOUT(w->getSportWindow()->toPlainText().contains("tick "), McuPeer::ArrivalBoundMs);
    }

    // The actions, as a user types them: done, or refused in one line.
    for (const QString action : {"read", "p", "set var", "mon add"}) {
        w->ui->textBrowser->clear();
        user.titles.clear();
        const int wireBefore = peer.received().size();
        w->ui->lineEdit->setText(command(action));
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
        McuPeer::spin(50);
        const QString out = output();
        const QByteArray wire = peer.received().mid(wireBefore);
        const QString row = action + ": ";
        for (const char* never : {"Halted at", "not correctly identified", "has not answered on"})
            if (out.contains(never))
                wrong << row + "said " + out.right(400);
        const QString line = refusal(action, now);
        if (line.isEmpty()) {
            if (!out.contains("addr: 1000100 value:") || out.contains("ERR:") || wire.isEmpty()
                || !user.titles.isEmpty())
                wrong << row + "not done: " + out.right(400) + user.titles.join(" | ");
            continue;
        }
        if (out.count("ERR: " + line) != 1 || out.count("ERR:") != 1)
            wrong << row + "not one line \"" + line + "\": " + out.right(400);
        if (user.titles != boxesOf(action, now))
            wrong << row + "boxes " + user.titles.join(" | ");
        if (!wire.isEmpty())
            wrong << row + "on the wire: " + QString::fromLatin1(wire.left(60).toHex());
    }
    // A program that runs without the debugger takes no jump: refused at
    // once (T4 to D6 with their readiness box), nothing on the wire.
    if (now == Mcu::Runs) {
        w->ui->textBrowser->clear();
        user.titles.clear();
        const int wireBefore = peer.received().size();
        w->ui->lineEdit->setText("jump 10000000");
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
        McuPeer::spin(50);
        const QString line = "ERR: the command jump: the program on the MCU is running and takes no write; halt it "
                             "first (Interrupt while debugging, otherwise Tool > Debugger)";
        const QString out = output();
        if (techIndex <= 2 ? user.titles != QStringList{"MCU not ready"} || out.contains("ERR:")
                  : !user.titles.isEmpty() || out.count(line) != 1 || out.count("ERR:") != 1)
            wrong << "jump: not refused at once: " + out.right(400) + user.titles.join(" | ");
        if (peer.received().size() != wireBefore)
            wrong << "jump: on the wire: " + QString::fromLatin1(peer.received().mid(wireBefore).left(60).toHex());
    }
    if (!w->monitoredVars.isEmpty())
        wrong << "the watch list took count";
    // The actions changed nothing of what the MCU does.
    const QString differs = settle(now);
    if (!differs.isEmpty())
        wrong << "after the actions: " + differs;
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

void TestSimLinkStates::quietProgramReset_data()
{
    QTest::addColumn<QString>("tech");
    for (const char* tech : {"Y6", "Y7"})
        QTest::newRow(tech) << QString(tech);
}

// Y6 and Y7 greet alike at every reset: after the reset button the boot
// ROM starts the uploaded program, which prints nothing. The label and the
// controls say it runs; read and p are refused at once, nothing on the wire.
void TestSimLinkStates::quietProgramReset()
{
    QFETCH(QString, tech);
    const int techIndex = Techs.indexOf(tech);
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik window(qApp);
    w = &window;
    const auto forget = qScopeGuard([this] { w = nullptr; });
    window.show();
    QVERIFY(simroad::newProject(window, tmp.path() + "/quiet" + tech, "quiet", tech,
                                "int count;\n\nint main(void)\n{\n    while (1)\n        count++;\n}\n"));
    window.ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(window);
    QVERIFY2(window.project->isDebugBuild(), qPrintable(output().right(1500)));
    SimMcuPersona mcu(techIndex, SimMcuPersona::romGenerationOf(techIndex));
    sim = &mcu;
    McuPeer peer;
    simroad::DisconnectAtEnd disconnectAtEnd{window};
    QVERIFY(simroad::connectToSim(window, peer, mcu, Rate));
    window.romVersion = SimMcuPersona::romGenerationOf(techIndex);
    QVERIFY2(simroad::uploadOnce(window).isEmpty(), qPrintable(output().right(1500)));
    QCOMPARE(settle(Mcu::Rom), QString());
    pressReset();
    QTRY_VERIFY_WITH_TIMEOUT(mcu.isRunning(), McuPeer::ArrivalBoundMs);
    QStringList wrong;
    const QString differs = settle(Mcu::Runs);
    if (!differs.isEmpty())
        wrong << "reset button: " + differs;
    const QString running = "the program on the MCU is running and answers no read; halt it first (Interrupt while "
                            "debugging, otherwise Tool > Debugger)";
    for (const QString& line : {QString("read 1000100"), QString("p count")}) {
        window.ui->textBrowser->clear();
        const int wireBefore = peer.received().size();
        window.ui->lineEdit->setText(line);
        QTest::keyClick(window.ui->lineEdit, Qt::Key_Return);
        McuPeer::spin(50);
        const QString said = "ERR: " + line.section(' ', 0, 0) + ": " + running;
        if (output().count(said) != 1 || output().count("ERR:") != 1 || peer.received().size() != wireBefore)
            wrong << line + ": " + output().right(400);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

void TestSimLinkStates::resetInNewSession_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<bool>("programInFlash");
    for (const char* tech : {"Y6", "Y7"}) {
        QTest::addRow("%s, a quiet program in flash", tech) << QString(tech) << true;
        QTest::addRow("%s, flash erased", tech) << QString(tech) << false;
    }
}

// A new window, which has loaded nothing, on an MCU whose flash holds a
// quiet program from an earlier session (or nothing): after the reset button
// Y6's and Y7's boot ROM greets alike whether it then starts the program or
// stays. The window says what it cannot know: p is refused at once with a
// remedy that holds either way; read asks, and its answer or silence tells
// (the label follows); Upload takes the MCU back to its boot ROM.
void TestSimLinkStates::resetInNewSession()
{
    QFETCH(QString, tech);
    QFETCH(bool, programInFlash);
    const int techIndex = Techs.indexOf(tech);
    const int rom = SimMcuPersona::romGenerationOf(techIndex);
    const auto forget = qScopeGuard([this] { w = nullptr; });
    SimMcuPersona mcu(techIndex, rom);
    sim = &mcu;
    McuPeer peer;
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    QString tvk;
    {
        // The earlier session: New Project, Build Debug and, for the
        // program in flash, Upload (its flash header names the program).
        Tarvik earlier(qApp);
        w = &earlier;
        earlier.show();
        const QString folder = tmp.path() + "/newsession" + tech + (programInFlash ? "p" : "e");
        QVERIFY(simroad::newProject(earlier, folder, "quiet", tech,
                                    "int count;\n\nint main(void)\n{\n    while (1)\n        count++;\n}\n"));
        earlier.ui->actionBuild_Debug->trigger();
        simroad::waitForBuild(earlier);
        QVERIFY2(earlier.project->isDebugBuild(), qPrintable(output().right(1500)));
        tvk = earlier.project->getPath() + "/quiet.tvk";
        if (programInFlash) {
            simroad::DisconnectAtEnd disconnectAtEnd{earlier};
            QVERIFY(simroad::connectToSim(earlier, peer, mcu, Rate));
            QVERIFY2(simroad::uploadOnce(earlier).isEmpty(), qPrintable(output().right(1500)));
        }
    }
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik window(qApp);
    w = &window;
    window.show();
    window.openProject(tvk);
    QVERIFY(window.project);
    simroad::DisconnectAtEnd disconnectAtEnd{window};
    QVERIFY(simroad::connectToSim(window, peer, mcu, Rate));
    QCOMPARE(settle(Mcu::Quiet), QString());
    pressReset();
    McuPeer::spin(200);
    QCOMPARE(mcu.isRunning(), programInFlash);

    QStringList wrong;
    // One command as a user types it: its one error line (empty: done), and
    // whether it goes on the wire.
    const auto type = [&](const QString& text, const QString& line, bool sent) {
        window.ui->textBrowser->clear();
        const int wireBefore = peer.received().size();
        window.ui->lineEdit->setText(text);
        QTest::keyClick(window.ui->lineEdit, Qt::Key_Return);
        McuPeer::spin(50);
        QTRY_VERIFY_WITH_TIMEOUT(!window.busy.inExchange(), 4 * McuPeer::ArrivalBoundMs);
        const QString out = output();
        if (line.isEmpty() ? out.contains("ERR:") || !out.contains("addr: ")
                           : out.count("ERR: " + line) != 1 || out.count("ERR:") != 1)
            wrong << text + ": " + out.right(500);
        if ((peer.received().size() != wireBefore) != sent)
            wrong << text + (sent ? ": nothing sent" : ": on the wire");
    };
    // The greeting is the boot ROM's as far as the window can tell.
    QString differs = settle(Mcu::Rom);
    if (!differs.isEmpty())
        wrong << "reset button: " + differs;
    type("p count",
         "p: the MCU's reset button restarted it: its boot ROM answers, or it started the program in its flash (the "
         "boot ROM greets alike); start the program under the debugger (Tool > Debugger, Start Debugging) and halt "
         "it first",
         false);
    const QString halt = "halt it first (Interrupt while debugging, otherwise Tool > Debugger)";
    type("read 1000100",
         programInFlash ? "the command read: no answer from the MCU: after its reset button the boot ROM started the "
                          "program in its flash, which answers no read; " + halt
                        : QString(),
         true);
    const Mcu now = programInFlash ? Mcu::Runs : Mcu::Rom;
    differs = settle(now);
    if (!differs.isEmpty())
        wrong << "after read: " + differs;
    type("p count",
         programInFlash ? "p: the program on the MCU is running and answers no read; " + halt
                        : "p: the program on the MCU has not started (its boot ROM answers)",
         false);
    // Upload resets the MCU into its boot ROM, which takes the load; the
    // reset button then starts the program the load's header names.
    const QString failed = simroad::uploadOnce(window);
    if (!failed.isEmpty())
        wrong << "Upload: " + failed;
    differs = settle(Mcu::Rom);
    if (!differs.isEmpty())
        wrong << "after Upload: " + differs;
    pressReset();
    QTRY_VERIFY_WITH_TIMEOUT(mcu.isRunning(), McuPeer::ArrivalBoundMs);
    differs = settle(Mcu::Runs);
    if (!differs.isEmpty())
        wrong << "reset button after Upload: " + differs;
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

QTEST_MAIN(TestSimLinkStates)
#include "test_simlinkstates.moc"
