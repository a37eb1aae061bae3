// The controls say what the simulated MCU does: sequences of a user's
// actions through the main window (Connect, the Debugger switch, the reset
// button, Run, uploads, Start and Disable Debugging, steps, Interrupt,
// Disconnect, and actions clicked while another waits for the MCU) on the
// boot ROM generations 2.0, 3.0 and 4.0. After each step the state label,
// the Debugger check mark and every MCU action's enabled state must be what
// the simulated MCU is doing (its core running or its boot ROM answering,
// its halts), and a breakpoint shown enabled must halt.
#include <QtTest>

#include <QMenu>
#include <QTemporaryDir>

#include "ktclicklabel.h"
#include "kteditor.h"
#include "prompts.h"
#include "simroad.h"

namespace {

const char* const Program = simroad::tickProgram();

const int Rate = 115200;

int lineOf(const QString& text)
{
    return simroad::lineOf(QString::fromLatin1(Program), text);
}

// What the simulated MCU does after a step, as a user would say it.
enum class Mcu {
    Unheard,    // the port is open, nothing heard yet
    Rom,        // the boot ROM answers
    RomDebug,   // the boot ROM serves the debugger (after the debug start)
    Runs,       // the program runs without the debugger
    RunsDebug,  // the program runs under the debugger
    Halted,     // the program is halted in its debug monitor at a line
    Gone        // disconnected
};

Mcu mcuNamed(const QString& name)
{
    static const QHash<QString, Mcu> names = {{"Unheard", Mcu::Unheard}, {"Rom", Mcu::Rom},
                                              {"RomDebug", Mcu::RomDebug}, {"Runs", Mcu::Runs},
                                              {"RunsDebug", Mcu::RunsDebug}, {"Halted", Mcu::Halted},
                                              {"Gone", Mcu::Gone}};
    return names.value(name, Mcu::Gone);
}

// Answers the boxes; the "reset MCU" box is answered by the MCU's reset button.
class ResettingUser : public PromptRecorder
{
public:
    std::function<void()> pressReset;
    QVariant answer(const PromptRecord& prompt) override
    {
        if (prompt.title == "reset MCU" && pressReset)
            pressReset();
        return PromptRecorder::answer(prompt);
    }
};

} // namespace

class TestSimStates : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    ResettingUser user;
    Tarvik* w = nullptr;
    // One window per technology, its project built with Build Debug.
    struct Built
    {
        Tarvik* window = nullptr;
        QString tvk, image, elf;
    };
    QHash<QString, Built> built;

    QString output() const { return w->ui->textBrowser->toPlainText(); }

    // What the controls must show for what the MCU does; empty when they do.
    QString controlsAgainst(Mcu mcu) const
    {
        const bool gone = mcu == Mcu::Gone;
        const bool debug = mcu == Mcu::RomDebug || mcu == Mcu::RunsDebug || mcu == Mcu::Halted;
        const bool halted = mcu == Mcu::Halted;
        static const QHash<int, QString> labels = {{int(Mcu::Unheard), "MCU Connected"},
                                                   {int(Mcu::Rom), "MCU Run in ROM"},
                                                   {int(Mcu::RomDebug), "MCU Debug Stage"},
                                                   {int(Mcu::Runs), "MCU Run in Flash"},
                                                   {int(Mcu::RunsDebug), "MCU Run in Flash"},
                                                   {int(Mcu::Halted), "MCU Debug Stage"},
                                                   {int(Mcu::Gone), "MCU Disconnected"}};
        const Ui_Tarvik* ui = w->ui;
        const struct
        {
            const char* name;
            bool shown, wanted;
        } checks[] = {
            {"Debugger checked", ui->actionDebugger->isChecked(), debug},
            {"Debugger enabled", ui->actionDebugger->isEnabled(), !gone},
            {"Debug menu enabled", ui->menuDebug->isEnabled(), debug},
            {"Start Debugging", ui->actionStart_Debugging->isEnabled(), mcu == Mcu::RomDebug},
            {"Interrupt", ui->actionInterrupt->isEnabled(), mcu == Mcu::RunsDebug},
            {"Disable Debugging", ui->actionStop_Debugging->isEnabled(), halted},
            {"Continue", ui->actionContinue->isEnabled(), halted},
            {"Step Over", ui->actionStep_Over->isEnabled(), halted},
            {"Step In", ui->actionStep_In->isEnabled(), halted},
            {"Step Out", ui->actionStep_Out->isEnabled(), halted},
            {"Reset Debugging", ui->actionReset_Debugging->isEnabled(), halted},
            {"Run", ui->actionRun->isEnabled(), !gone},
            {"Upload", ui->actionUpload->isEnabled(), !gone},
            {"command line", ui->lineEdit->isEnabled(), true},
        };
        QStringList wrong;
        if (ui->mcuStateLabel->text() != labels.value(int(mcu)))
            wrong << "label " + ui->mcuStateLabel->text() + ", not " + labels.value(int(mcu));
        for (const auto& c : checks)
            if (c.shown != c.wanted)
                wrong << QString(c.name) + (c.shown ? " on" : " off");
        return wrong.join("; ");
    }

    // Waits (bounded) until the window has no exchange under way and its
    // controls show what the MCU does; empty, or what differs.
    QString settle(Mcu mcu)
    {
        QElapsedTimer t;
        t.start();
        QString differs;
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            differs = w->mcuWaiting == 0 && w->debugBusy == 0 ? controlsAgainst(mcu) : QString("busy");
        } while (!differs.isEmpty() && t.elapsed() < McuPeer::ArrivalBoundMs);
        return differs;
    }

    // The simulated MCU's own view agrees with the step's expectation.
    static QString simAgainst(Mcu mcu, const SimMcuPersona& sim)
    {
        const bool runs = mcu == Mcu::Runs || mcu == Mcu::RunsDebug || mcu == Mcu::Halted;
        if ((mcu == Mcu::Rom || mcu == Mcu::RomDebug) && sim.isRunning())
            return "the simulated MCU runs its program, its boot ROM does not answer";
        if (runs && !sim.isRunning())
            return "the simulated MCU is in its boot ROM, no program runs";
        return QString();
    }

    // Triggers an action; once the exchange it starts waits for the MCU,
    // `during` runs (once) inside that wait.
    void triggerWithClick(QAction* action, const std::function<void()>& during)
    {
        bool done = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!done && w->mcuWaiting > 0) {
                done = true;
                during();
            }
        });
        poll.start(1);
        action->trigger();
        poll.stop();
    }

private slots:
    void initTestCase();
    void sequences_data();
    void sequences();
    void cleanupTestCase();
};

void TestSimStates::initTestCase()
{
    for (const QString tech : {"T4", "Y7"}) {
        // A window takes its installation from the folder it starts in.
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        w = new Tarvik(qApp);
        w->show();
        const QString image = simroad::buildOwnProject(*w, tmp.path() + "/" + tech, "states", Program, tech);
        QVERIFY2(!image.isEmpty(), qPrintable(tech + ": " + (w->project ? w->project->getTech() : QString("no project")) + " " + user.texts().join(" | ") + output().right(2000)));
        Built b;
        b.window = w;
        b.tvk = w->project->getPath() + "/states.tvk";
        b.image = image;
        b.elf = QFileInfo(image).path() + "/" + QFileInfo(image).completeBaseName();
        QVERIFY2(QFile::exists(b.elf) && QFile::exists(b.tvk), qPrintable(b.elf));
        built[tech] = b;
    }
}

void TestSimStates::sequences_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<int>("rom");
    QTest::addColumn<QStringList>("steps");

    // Each step: an action and what the MCU does after it.
    const QList<QPair<const char*, QStringList>> rows = {
        // The switch follows a reset or Run: one press switches it on again.
        {"reset button after Debugger",
         {"connect>Unheard", "debugger>RomDebug", "reset>Rom", "debugger>RomDebug", "break>RomDebug",
          "start>Halted"}},
        {"Run after Debugger", {"connect>Unheard", "debugger>RomDebug", "run>Runs", "debugger>RomDebug"}},
        {"Disable Debugging at a halt",
         {"connect>Unheard", "debugger>RomDebug", "break>RomDebug", "start>Halted", "disable>Runs",
          "debugger>RomDebug", "start>Halted"}},
        {"Debugger off and on", {"connect>Unheard", "debugger>RomDebug", "debugger>Rom", "debugger>RomDebug"}},
        {"upload and failed upload",
         {"connect>Unheard", "debugger>RomDebug", "upload>Rom", "run>Runs", "debugger>RomDebug",
          "failed upload>Rom", "debugger>RomDebug", "upload>Rom", "debugger>RomDebug", "break>RomDebug",
          "start>Halted"}},
        // No breakpoint: the program runs until Interrupt.
        {"Start Debugging without a breakpoint",
         {"connect>Unheard", "debugger>RomDebug", "start>RunsDebug", "interrupt>Halted", "disable>Runs"}},
        {"steps, Continue, Reset Debugging",
         {"connect>Unheard", "debugger>RomDebug", "break>RomDebug", "start>Halted", "over>Halted",
          "continue>Halted", "reset debugging>Halted", "skip all>Halted", "continue>RunsDebug",
          "interrupt>Halted"}},
        // Clicked while a step waits for the MCU: the step ends as it would.
        {"Debugger clicked during a step",
         {"connect>Unheard", "debugger>RomDebug", "break>RomDebug", "start>Halted", "over+debugger>Halted",
          "over+run>Halted", "over+start>Halted"}},
        {"Disconnect during a step",
         {"connect>Unheard", "debugger>RomDebug", "break>RomDebug", "start>Halted", "over+disconnect>Gone"}},
        // Clicked while a load waits for the MCU: the load ends as it would.
        {"Debugger clicked during an upload",
         {"connect>Unheard", "debugger>RomDebug", "upload+debugger>Rom", "run>Runs", "debugger>RomDebug"}},
    };
    // The reset box of a ROM upload (T4 asks for the reset): cancelled, it
    // sends nothing and the label keeps what the MCU does.
    QTest::addRow("T4 ROM 2.0: reset box cancelled")
        << "T4" << 2 << QStringList{"connect>Unheard", "run>Runs", "cancel upload>Runs", "debugger>RomDebug"};
    const QList<QPair<QString, int>> machines = {{"T4", 2}, {"Y7", 3}, {"Y7", 4}};
    for (const auto& m : machines)
        for (const auto& row : rows)
            QTest::addRow("%s ROM %d.0: %s", qPrintable(m.first), m.second, row.first)
                << m.first << m.second << row.second;
}

void TestSimStates::sequences()
{
    QFETCH(QString, tech);
    QFETCH(int, rom);
    QFETCH(QStringList, steps);
    const Built b = built.value(tech);
    w = b.window;
    QVERIFY(w && w->project && w->project->isDebugBuild());
    w->on_actionDisconnect_triggered();

    McuPeer peer;
    SimMcuPersona sim(tech == "T4" ? 0 : 5, rom);
    QString error;
    QVERIFY2(sim.runImage(b.elf, &error), qPrintable(error));
    user.clear();
    user.pressReset = [&] {
        const int greeted = w->greetingsSeen;
        sim.pressReset();
        QTRY_VERIFY_WITH_TIMEOUT(w->greetingsSeen > greeted, McuPeer::ArrivalBoundMs);
    };
    const QString mainFile = QFileInfo(b.tvk).path() + "/main.c";
    const int countLine = lineOf("count++;");
    int halts = 0;

    for (const QString& step : steps) {
        const QString action = step.section('>', 0, 0);
        const Mcu after = mcuNamed(step.section('>', 1));
        w->ui->textBrowser->clear();
        halts = sim.mcu.debugHalts;
        const int lineBefore = w->stopLocation.line;
        QString clicked;  // what a click during the wait found
        if (action == "connect") {
            QVERIFY(simroad::connectToSim(*w, peer, sim, Rate));
            w->romVersion = rom;
        } else if (action == "debugger") {
            w->ui->actionDebugger->trigger();
        } else if (action == "reset") {
            sim.pressReset();
        } else if (action == "run") {
            w->ui->actionRun->trigger();
        } else if (action == "cancel upload") {
            user.answers << int(QMessageBox::Cancel);
            const auto press = user.pressReset;
            user.pressReset = nullptr;
            // The dialog first; its OK asks for the reset, which is cancelled.
            w->ui->actionUpload->trigger();
            QVERIFY(w->loadDialog->isVisible());
            w->loadDialog->okButton->click();
            user.pressReset = press;
            QVERIFY(!w->loadDialog->isVisible());
            QVERIFY2(output().contains("Upload cancelled"), qPrintable(output()));
            QVERIFY(!output().contains("line code to"));
        } else if (action == "upload" || action == "failed upload" || action == "upload+debugger") {
            QTimer silence;
            if (action == "upload+debugger") {
                // A click on the Debugger switch while the load waits.
                connect(&silence, &QTimer::timeout, this, [&] {
                    if (clicked.isEmpty() && w->loadRunning && w->mcuWaiting > 0) {
                        clicked = w->ui->actionDebugger->isEnabled() ? "enabled" : "disabled";
                        w->ui->actionDebugger->trigger();
                    }
                });
                silence.start(1);
            }
            if (action == "failed upload") {
                // The MCU goes quiet once the load has reset it.
                connect(&silence, &QTimer::timeout, this, [&] {
                    if (w->loadRunning && w->mcuState == 1)
                        peer.setSilent(true);
                });
                silence.start(1);
            }
            w->ui->actionUpload->trigger();
            QVERIFY2(w->loadDialog->isVisible(), qPrintable(output()));
            w->loadDialog->setLoadSpeed(Rate);
            w->loadDialog->okButton->click();
            silence.stop();
            peer.setSilent(false);
            const bool loaded = output().contains("line code to 10000000");
            QVERIFY2(loaded == (action != "failed upload"), qPrintable(output()));
            if (action == "upload+debugger")
                QVERIFY2(clicked == "disabled", qPrintable("the Debugger switch was " + clicked + " during the load"));
        } else if (action == "break") {
            KTEditor* tab = nullptr;
            w->openFileInEditor(mainFile, true);
            tab = w->findEditor(mainFile);
            QVERIFY(tab);
            QVERIFY2(w->addBreakpoint(tab->getFileName(), countLine) > 0, qPrintable(output()));
        } else if (action == "start") {
            w->ui->actionStart_Debugging->trigger();
        } else if (action == "disable") {
            w->ui->actionStop_Debugging->trigger();
        } else if (action == "interrupt") {
            w->ui->actionInterrupt->trigger();
        } else if (action == "over") {
            w->ui->actionStep_Over->trigger();
        } else if (action == "continue") {
            w->ui->actionContinue->trigger();
        } else if (action == "reset debugging") {
            w->ui->actionReset_Debugging->trigger();
        } else if (action == "skip all") {
            w->ui->actionSkip_All_Breakpoints->trigger();
        } else if (action.startsWith("over+")) {
            const QString other = action.section('+', 1);
            QAction* target = other == "debugger" ? w->ui->actionDebugger
                              : other == "run"    ? w->ui->actionRun
                              : other == "start"  ? w->ui->actionStart_Debugging
                                                  : w->ui->actionDisconnect;
            triggerWithClick(w->ui->actionStep_Over, [&] {
                clicked = target->isEnabled() ? "enabled" : "disabled";
                if (other == "disconnect")
                    w->on_actionDisconnect_triggered();
                else
                    target->trigger();  // as a click that came anyway
            });
            QVERIFY2(other == "disconnect" ? clicked == "enabled" : clicked == "disabled",
                     qPrintable(other + " was " + clicked + " while the step waited"));
        } else {
            QFAIL(qPrintable("unknown step " + action));
        }

        const QString differs = settle(after);
        QVERIFY2(differs.isEmpty(), qPrintable(step + ": " + differs + "\n" + output().right(1500)));
        const QString sims = simAgainst(after, sim);
        QVERIFY2(sims.isEmpty(), qPrintable(step + ": " + sims));
        // The MCU answered everything: nothing may blame it.
        for (const char* blame : {"no response from MCU", "no answer from the MCU", "not reached"})
            QVERIFY2(!output().contains(blame), qPrintable(step + ": " + output().right(1500)));
        QVERIFY2(!user.titles().contains("MCU not ready"), qPrintable(step + ": " + user.texts().join(" | ")));
        if (after == Mcu::Halted && action != "interrupt" && action != "skip all") {
            // A breakpoint's halt that the simulated core made, shown at its line.
            QVERIFY2(sim.mcu.debugHalts > halts, qPrintable(step));
            QCOMPARE(w->stopLocation.line, action.startsWith("over") ? lineBefore + 1 : countLine);
        }
        if (action == "over+disconnect")
            QVERIFY2(output().contains("Step Over: ended by Disconnect"), qPrintable(output()));
        if (after == Mcu::Runs || after == Mcu::RunsDebug) {
            // The last halt's line bar and rows went with it.
            QCOMPARE(w->stopLocation.line, -1);
        }
        if (after == Mcu::Runs)
            QVERIFY(w->varList.isEmpty());
    }
    user.pressReset = nullptr;
    w->on_actionDisconnect_triggered();
}

void TestSimStates::cleanupTestCase()
{
    for (const Built& b : qAsConst(built)) {
        b.window->on_actionDisconnect_triggered();
        delete b.window;
    }
}

QTEST_MAIN(TestSimStates)
#include "test_simstates.moc"
