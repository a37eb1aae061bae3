// The controls say what the simulated MCU does: sequences of a user's
// actions through the main window (Connect, the Debugger switch, the reset
// button, Run, uploads, Start and Disable Debugging, steps, Interrupt,
// Disconnect, and actions clicked while another waits for the MCU) on the
// boot ROM generations 2.0, 3.0 and 4.0. After each step the state label,
// the Debugger check mark and every MCU action's enabled state must be what
// the simulated MCU is doing (its core running or its boot ROM answering,
// its halts), and a breakpoint shown enabled must halt.
#include <QtTest>

#include "testshard.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDockWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>

#include "ktclicklabel.h"
#include "ktdebugmon.h"
#include "settingsdialog.h"
#include "ktwaveform.h"
#include "kteditor.h"
#include "qcodeeditor.h"
#include "tablewindow.h"
#include "prompts.h"
#include "simlines.h"
#include "simroad.h"
#include "simstand.h"

using simstand::Mcu;

namespace {

const char* const Program = simroad::tickProgram();

const int Rate = 115200;

// The counting program with a function it never calls.
const QByteArray NeverProgramText = QByteArray(simroad::tickProgram()) + "\nvoid never(void)\n{\n    count = 0;\n}\n";
const char* const NeverProgram = NeverProgramText.constData();

int techIndex(const QString& tech)
{
    return QStringList({"T4", "T5", "D6", "Y5", "Y6", "Y7"}).indexOf(tech);
}

int lineOf(const QString& text)
{
    return simroad::lineOf(QString::fromLatin1(Program), text);
}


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
    QString projectFile;  // the answer of an open-file dialog
    QString folder;       // the answer of a folder dialog
    QVariant answer(const PromptRecord& prompt) override
    {
        if (prompt.title == "reset MCU" && pressReset)
            pressReset();
        if (prompt.kind != PromptRecord::Box) {
            records << prompt;
            return prompt.title == "Open Project" ? projectFile : folder;
        }
        return PromptRecorder::answer(prompt);
    }
};

// The y of a line in the editor's gutter.
int gutterY(KTEditor* tab, int line)
{
    QTextCursor c(tab->codeEditor()->document()->findBlockByNumber(line - 1));
    return tab->codeEditor()->cursorRect(c).center().y();
}

// The gutter menu's entry with this text is chosen.
void chooseInGutterMenu(const QString& text)
{
    QCodeEditor::setMenuRunner([text](QMenu* menu, const QPoint&) -> QAction* {
        for (QAction* action : menu->actions())
            if (action->text() == text && action->isEnabled())
                return action;
        return nullptr;
    });
}

// Each control of the wait table, clicked or typed (or its slot called, as
// a click that came anyway) once the exchange waits for the MCU.
QStringList waitControls()
{
    return {"open project", "new project", "load example", "set breakpoint", "delete breakpoint",
            "memory refresh", "register refresh", "terminal key", "editor key", "state menu", "connect",
            "sync", "configure", "trace", "waveform start", "build running", "remove all", "command line",
            "close", "disconnect"};
}

// The refusal line of a control asked for while an exchange waits.
QString refusal(const QString& action)
{
    return action + ": waits for the MCU's answer to ";
}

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

    // The controls that talk to the MCU or replace the project, found on
    // while the window waits on the MCU; empty when all are off.
    QString onDuringWait() const
    {
        const Ui_Tarvik* ui = w->ui;
        const struct
        {
            const char* name;
            bool on;
        } checks[] = {
            {"Debugger", ui->actionDebugger->isEnabled()},
            {"Start Debugging", ui->actionStart_Debugging->isEnabled()},
            {"Step Over", ui->actionStep_Over->isEnabled()},
            {"Continue", ui->actionContinue->isEnabled()},
            {"Skip All Breakpoints", ui->actionSkip_All_Breakpoints->isEnabled()},
            {"Remove All Breakpoints", ui->actionRemove_All_Breakpoints->isEnabled()},
            {"Run", ui->actionRun->isEnabled()},
            {"Upload", ui->actionUpload->isEnabled()},
            {"Build", ui->actionBuild->isEnabled()},
            {"Build Debug", ui->actionBuild_Debug->isEnabled()},
            {"Open Project", ui->actionOpen_Project->isEnabled()},
            {"New Project", ui->actionNew_Project->isEnabled()},
            {"Connect", ui->sportconbtn->isEnabled()},
            {"Sync", ui->sportsyncbtn->isEnabled()},
            {"Configure", ui->sportconfbtn->isEnabled()},
            {"Apply", w->settingsDialog->ui->applyButton->isEnabled()},
            {"Trace", w->getProbeWindow()->traceButton->isEnabled()},
            {"command line", ui->lineEdit->isEnabled()},
            {"terminal input", w->getSportWindow()->isInputEnabled()},
            {"state label", ui->mcuStateLabel->isEnabled()},
            {"SRAM Refresh", ui->sramtable->refreshButton->isEnabled()},
            {"registers Refresh", ui->coretable->refreshButton->isEnabled()},
            {"waveform Start", w->waveformWindow->ui->runButton->isEnabled()},
        };
        QStringList on;
        for (const auto& c : checks)
            if (c.on)
                on << c.name;
        return on.join(", ");
    }

    // Waits (bounded) until the window has no exchange under way and its
    // controls show what the MCU does; empty, or what differs.
    QString settle(Mcu mcu)
    {
        return simroad::settleControls(*w, [&] { return simstand::controlsAgainst(w, mcu); });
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
            if (!done && w->busy.waits > 0) {
                done = true;
                during();
            }
        });
        poll.start(1);
        action->trigger();
        poll.stop();
    }

    // A window of its own (key) with a project of the technology as New
    // Project makes it, its main.c the source, a line added to its project
    // text, built with Build Debug once; empty, or what failed.
    QString buildWindow(const QString& key, const QString& tech, const QString& projectLine, const char* source)
    {
        if (built.contains(key))
            return built.value(key).window->project ? QString() : key + ": no project";
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        Built b;
        b.window = new Tarvik(qApp);
        built[key] = b;
        w = b.window;
        w->show();
        const QString folder = tmp.path() + "/" + QString(key).replace(' ', '_');
        if (!simroad::newProject(*w, folder, "states", tech, source))
            return key + ": New Project failed";
        if (!projectLine.isEmpty()) {
            w->project->projectEditor->appendPlainText(projectLine);
            w->ui->actionSave_Project->trigger();
        }
        w->ui->actionBuild_Debug->trigger();
        simroad::waitForBuild(*w);
        if (!w->project->isDebugBuild())
            return key + ": " + output().right(2000);
        b.tvk = w->project->getPath() + "/states.tvk";
        b.image = QDir(w->project->getPath()).filePath(w->project->getBinaryPath());
        b.elf = QFileInfo(b.image).path() + "/" + QFileInfo(b.image).completeBaseName();
        if (!QFile::exists(b.elf) || !QFile::exists(b.tvk))
            return key + ": no " + b.elf;
        built[key] = b;
        return QString();
    }

    // The simulated MCU runs the image of the window's Build Debug; the
    // "reset MCU" box is answered with its reset button, whose greeting the
    // window hears. Empty, or what failed.
    QString runOnSim(SimMcuPersona& sim, const Built& b)
    {
        QString error;
        if (!sim.runImage(b.elf, &error))
            return error;
        user.clear();
        user.pressReset = [this, &sim] {
            const int greeted = w->greetingsSeen;
            sim.pressReset();
            QTRY_VERIFY_WITH_TIMEOUT(w->greetingsSeen > greeted, McuPeer::ArrivalBoundMs);
        };
        return QString();
    }

    // The window of the never called function's program (built; or the
    // window of `key`) on the simulated MCU, connected, its debugger started
    // with one breakpoint on the line of text: empty once the MCU does
    // `after`, or what failed.
    QString debugOnSim(const QString& tech, McuPeer& peer, SimMcuPersona& sim, const QString& text, Mcu after,
                       const QString& key = QString())
    {
        const Built b = built.value(key.isEmpty() ? tech + " never" : key);
        w = b.window;
        w->on_actionDisconnect_triggered();
        w->show();
        QString error;
        if (!sim.runImage(b.elf, &error))
            return error;
        user.clear();
        const QString mainFile = QFileInfo(b.tvk).path() + "/main.c";
        w->openFileInEditor(mainFile, true);
        KTEditor* tab = w->findEditor(mainFile);
        if (!tab || !simroad::connectToSim(*w, peer, sim, Rate))
            return "no editor or no link";
        w->romVersion = 3;
        w->ui->actionDebugger->trigger();
        QString differs = settle(Mcu::RomDebug);
        if (!differs.isEmpty())
            return "Debugger: " + differs + output().right(1000);
        w->clearBreakpoints();
        if (w->addBreakpoint(tab->getFileName(), simroad::lineOf(QString::fromLatin1(NeverProgram), text)) <= 0)
            return "breakpoint: " + output();
        w->ui->actionStart_Debugging->trigger();
        differs = settle(after);
        return differs.isEmpty() ? QString() : "Start Debugging: " + differs + output().right(1000);
    }

private slots:
    void initTestCase();
    void init() { TESTSHARD_SKIP_OTHERS(); }
    void sequences_data();
    void sequences();
    void whileWaiting_data();
    void whileWaiting();
    void whileLoadingFlash_data();
    void whileLoadingFlash();
    void refusedWhileRunning_data();
    void refusedWhileRunning();
    void disconnectDuringStep_data();
    void disconnectDuringStep();
    void disconnectInHaltRefresh_data();
    void disconnectInHaltRefresh();
    void whileReading_data();
    void whileReading();
    void resetRoadEnded_data();
    void resetRoadEnded();
    void haltWhileBuildAwaitsRead_data();
    void haltWhileBuildAwaitsRead();
    void actionRule_data();
    void actionRule();
    void newSessionBeforeUpload_data();
    void newSessionBeforeUpload();
    void portLostInWait_data();
    void portLostInWait();
    void wrongRate_data();
    void wrongRate();
    void cleanupTestCase();
};

void TestSimStates::initTestCase()
{
    // A window closed by a row is shown again: the program goes on.
    qApp->setQuitOnLastWindowClosed(false);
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

    // Each step: an action and what the MCU does after it. The MCU runs the
    // program, which prints, when the window connects.
    const QList<QPair<const char*, QStringList>> rows = {
        // The switch follows a reset or Run: one press switches it on again.
        {"reset button after Debugger",
         {"connect>Runs", "debugger>RomDebug", "reset>Rom", "debugger>RomDebug", "break>RomDebug",
          "start>Halted"}},
        {"Run after Debugger", {"connect>Runs", "debugger>RomDebug", "run>Runs", "debugger>RomDebug"}},
        {"Disable Debugging at a halt",
         {"connect>Runs", "debugger>RomDebug", "break>RomDebug", "start>Halted", "disable>Runs",
          "debugger>RomDebug", "start>Halted"}},
        {"Debugger off and on", {"connect>Runs", "debugger>RomDebug", "debugger>Rom", "debugger>RomDebug"}},
        {"upload and failed upload",
         {"connect>Runs", "debugger>RomDebug", "upload>Rom", "run>Runs", "debugger>RomDebug",
          "failed upload>Rom", "debugger>RomDebug", "upload>Rom", "debugger>RomDebug", "break>RomDebug",
          "start>Halted"}},
        // No breakpoint: the program runs until Interrupt.
        {"Start Debugging without a breakpoint",
         {"connect>Runs", "debugger>RomDebug", "start>RunsDebug", "interrupt>Halted", "disable>Runs"}},
        {"steps, Continue, Reset Debugging",
         {"connect>Runs", "debugger>RomDebug", "break>RomDebug", "start>Halted", "over>Halted",
          "continue>Halted", "reset debugging>Halted", "skip all>Halted", "continue>RunsDebug",
          "interrupt>Halted"}},
        // Clicked while a step waits for the MCU: the step ends as it would.
        {"Debugger clicked during a step",
         {"connect>Runs", "debugger>RomDebug", "break>RomDebug", "start>Halted", "over+debugger>Halted",
          "over+run>Halted", "over+start>Halted"}},
        {"Disconnect during a step",
         {"connect>Runs", "debugger>RomDebug", "break>RomDebug", "start>Halted", "over+disconnect>Gone"}},
        // Clicked while a load waits for the MCU: the load ends as it would.
        // The session reads the record that the project read finishes.
        {"Debugger switched on during a project read",
         {"connect>Runs", "save+debugger>RomDebug", "break>RomDebug", "start>Halted", "print>Halted"}},
        {"Debugger clicked during an upload",
         {"connect>Runs", "debugger>RomDebug", "upload+debugger>Rom", "run>Runs", "debugger>RomDebug"}},
        // The load's reset switched the debug logic off: Run runs.
        {"Run after an upload at a halt",
         {"connect>Runs", "debugger>RomDebug", "break>RomDebug", "start>Halted", "upload>Rom", "run>Runs",
          "debugger>RomDebug", "start>Halted"}},
        // The project keeps the settings its file keeps.
        {"Upload after a refused save",
         {"connect>Runs", "refused save>Runs", "upload>Rom", "run>Runs", "mended save>Runs"}},
        // The guide's way back from Skip All: en for each breakpoint.
        {"Skip All and back",
         {"connect>Runs", "debugger>RomDebug", "break>RomDebug", "start>Halted", "skip all>Halted", "en 1>Halted",
          "continue>Halted", "remove all>Halted", "continue>RunsDebug", "interrupt>Halted"}},
        {"read while the program runs",
         {"connect>Runs", "run>Runs", "read>Runs", "debugger>RomDebug", "remove all>RomDebug", "start>RunsDebug",
          "read>RunsDebug", "interrupt>Halted"}},
    };
    // The reset box of a ROM upload (T4 asks for the reset): cancelled, it
    // sends nothing and the label keeps what the MCU does.
    QTest::addRow("T4 ROM 2.0: reset box cancelled")
        << "T4" << 2 << QStringList{"connect>Runs", "run>Runs", "cancel upload>Runs", "debugger>RomDebug"};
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
    // The window is shared by the rows: a breakpoint an earlier row set
    // would halt a row that starts debugging without one of its own.
    w->clearBreakpoints();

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
    QPlainTextEdit* pane = w->project->projectEditor;
    // The project text as its file holds it, also after a row that failed.
    if (pane->document()->isModified()) {
        QFile stored(b.tvk);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        pane->setPlainText(QString::fromUtf8(stored.readAll()));
        pane->document()->setModified(false);
    }
    const auto typed = [&](const QString& line) {
        w->ui->lineEdit->setText(line);
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
    };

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
                    if (clicked.isEmpty() && w->busy.load && w->busy.waits > 0) {
                        clicked = w->ui->actionDebugger->isEnabled() ? "enabled" : "disabled";
                        w->ui->actionDebugger->trigger();
                    }
                });
                silence.start(1);
            }
            if (action == "failed upload") {
                // The MCU goes quiet once the load has reset it.
                connect(&silence, &QTimer::timeout, this, [&] {
                    if (w->busy.load && w->mcuState == 1)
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
        } else if (action == "save+debugger") {
            // Save Project reads the sources again (main.c's time changed, not
            // its text); the Debugger is switched on while that read runs.
            QFile source(mainFile);
            QVERIFY(source.open(QIODevice::ReadWrite));
            QVERIFY(source.setFileTime(QDateTime::currentDateTime().addMSecs(-100), QFileDevice::FileModificationTime));
            source.close();
            w->on_actionSave_Project_triggered();
            QVERIFY(w->project->isReading());
            w->ui->actionDebugger->trigger();
        } else if (action == "print") {
            // p of a global against the simulated memory, through the program's symbols.
            SimMcu symbols;
            QVERIFY2(symbols.loadElf(b.elf, &error), qPrintable(error));
            w->ui->lineEdit->setText("p count");
            QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
            const QString expected = QString("count = %1").arg(qint32(sim.mcu.word(symbols.symbol("count"))));
            QVERIFY2(output().contains(expected), qPrintable(expected + "\n" + output()));
        } else if (action == "refused save" || action == "mended save") {
            // A second "=" typed on the TECH line, then taken away again.
            pane->setFocus();
            QTest::keyClick(pane, Qt::Key_Home, Qt::ControlModifier);
            QVERIFY(pane->textCursor().block().text().startsWith("TECH = " + tech));
            QTest::keyClick(pane, Qt::Key_End);
            if (action == "refused save") {
                QTest::keyClicks(pane, " = x");
            } else {
                for (int i = 0; i < 4; ++i)
                    QTest::keyClick(pane, Qt::Key_Backspace);
            }
            w->ui->actionSave_Project->trigger();
            QCOMPARE(output().contains("project not saved"), action == "refused save");
            QCOMPARE(pane->document()->isModified(), action == "refused save");
            if (action == "refused save") {
                // Build asks to save, which is refused again: no build.
                w->ui->actionBuild->trigger();
                // Asked once a project read under way has ended.
                QTRY_VERIFY2_WITH_TIMEOUT(output().contains("Build stopped: the project text has an error"),
                                          qPrintable(output()), 60000);
                QCOMPARE(user.titles(), QStringList{"Save Changes"});
                user.clear();
            }
        } else if (action == "read") {
            // A program that runs answers no read: said at once (on T4 to D6
            // by the readiness box), nothing sent.
            typed("read 1f800700");
            if (techIndex(tech) > 2) {
                QVERIFY2(output().contains("read: the program on the MCU is running"), qPrintable(output()));
            } else {
                QCOMPARE(user.texts(), QStringList{"Please switch MCU to User debug program"});
                user.clear();
            }
            QVERIFY2(!output().contains("addr:"), qPrintable(output()));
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
        } else if (action == "en 1") {
            typed("en 1");
        } else if (action == "remove all") {
            w->ui->actionRemove_All_Breakpoints->trigger();
            QCOMPARE(w->getBreakpoints().size(), 1);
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
        if (after == Mcu::Halted && action != "interrupt" && action != "skip all" && action != "print"
            && action != "en 1" && action != "remove all") {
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
        if (action == "run") {
            // It runs on and prints, without a halt.
            const auto ticks = [this] { return w->getSportWindow()->toPlainText().count("tick "); };
            const int printed = ticks();
            QTRY_VERIFY2_WITH_TIMEOUT(ticks() > printed + 2, qPrintable(simroad::whereTheRoadStands(*w, sim)),
                                      McuPeer::ArrivalBoundMs);
            QCOMPARE(sim.mcu.debugHalts, halts);
            QCOMPARE(w->ui->mcuStateLabel->text(), QString("MCU Run in Flash"));
        }
    }
    user.pressReset = nullptr;
    w->on_actionDisconnect_triggered();
}

void TestSimStates::whileWaiting_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("wait");
    QTest::addColumn<QString>("control");

    const QStringList controls = waitControls();
    // The exchanges: a step's reads, Reset Debugging's wait for the
    // debugger's greeting, the Debugger switch, a ROM load, a console read.
    const QStringList waits = {"step", "greeting", "debugger", "load", "console read"};
    for (const QString tech : {"T4", "Y7"}) {
        for (const QString& wait : waits)
            for (const QString& control : controls)
                if (control != "build running" || wait == "step" || wait == "console read")
                    QTest::addRow("%s %s: %s", qPrintable(tech), qPrintable(wait), qPrintable(control))
                    << tech << wait << control;
    }
}

void TestSimStates::whileWaiting()
{
    QFETCH(QString, tech);
    QFETCH(QString, wait);
    QFETCH(QString, control);
    // A FLASH load takes the window whose project loads to FLASH.
    const bool load = wait == "load" || wait == "flash load";
    const Built b = built.value(wait == "flash load" ? tech + " FLASH" : tech);
    w = b.window;
    QVERIFY(w && w->project);
    simroad::waitForBuild(*w);  // a row that failed may have left one running
    // A load cut by Close or Disconnect once bytes went out drops the record
    // in use; the row puts the same program on the MCU again.
    if (!w->project->isDebugBuild())
        QVERIFY(w->project->installRecord(b.image));
    w->on_actionDisconnect_triggered();
    // The window on top of the others, as the program's only window is (its
    // form makes it modal: the last one shown is the active modal widget).
    if (QApplication::activeModalWidget() != w)
        w->hide();
    w->show();
    // T4 on boot ROM 3.0; its loads on 2.0, whose reset leaves the boot ROM
    // answering.
    const int rom = tech == "T4" && wait == "load" ? 2 : 3;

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
    simroad::DisconnectAtEnd disconnectAtEnd{*w};
    const QString mainFile = QFileInfo(b.tvk).path() + "/main.c";
    const int countLine = lineOf("count++;");
    const int otherLine = lineOf("puts0(\"\\n\");");
    w->openFileInEditor(mainFile, true);
    KTEditor* tab = w->findEditor(mainFile);
    QVERIFY(tab);

    // To the state the exchange starts from.
    QVERIFY(simroad::connectToSim(*w, peer, sim, Rate));
    w->romVersion = rom;
    Mcu after = Mcu::Halted;
    if (wait == "step" || wait == "greeting" || wait == "console read") {
        w->ui->actionDebugger->trigger();
        QString differs = settle(Mcu::RomDebug);
        QVERIFY2(differs.isEmpty(), qPrintable(differs + output().right(1000)));
        QVERIFY2(w->addBreakpoint(tab->getFileName(), countLine) > 0, qPrintable(output()));
        w->ui->actionStart_Debugging->trigger();
        differs = settle(Mcu::Halted);
        QVERIFY2(differs.isEmpty(), qPrintable(differs + output().right(1000)));
        QCOMPARE(w->stopLocation.line, countLine);
    } else {
        // An upload places the breakpoints it finds: none here.
        w->clearBreakpoints();
        QString differs = settle(Mcu::Runs);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        after = wait == "debugger" ? Mcu::RomDebug : Mcu::Rom;
    }
    if (control == "build running") {
        // A Build Debug runs while the exchange waits (once a project read
        // under way has ended: it waits beside the window meanwhile).
        w->ui->actionBuild_Debug->trigger();
        QVERIFY(w->project->buildQueue->isBusy());
    }
    // The panes as a user has them: shown, Sync on after "set sync true",
    // the settings dialog open on another rate, a variable chosen to trace.
    Ui_Tarvik* const form = w->ui;
    SettingsDialog* const settings = w->settingsDialog;
    KTDebugMon* const probe = w->getProbeWindow();
    const auto restore = qScopeGuard([&] {
        w->setUartSync(false);
        settings->hide();
        form->dockWidget->hide();
        form->dockWidget_2->hide();
    });
    form->dockWidget->show();
    form->dockWidget_2->show();
    if (control == "sync") {
        form->lineEdit->setText("set sync true");
        QTest::keyClick(form->lineEdit, Qt::Key_Return);
        QVERIFY2(form->sportsyncbtn->isEnabled(), "Sync is off on the open port");
    } else if (control == "configure") {
        QTest::mouseClick(form->sportconfbtn, Qt::LeftButton);
        QVERIFY(settings->isVisible());
        settings->ui->baudRateBox->setCurrentIndex(0);
    } else if (control == "trace") {
        probe->selectVar("main.c", "count", "10000f00");
    }
    const int rateBefore = settings->settings().baudRate;
    const QString editorBefore = tab->codeEditor()->toPlainText();
    w->ui->textBrowser->clear();
    const int lineBefore = w->stopLocation.line;
    const int breakpointsBefore = w->breakpoints.size();
    KTProject* const projectBefore = w->project;
    const QByteArray wireBefore = peer.received();
    const int haltsBefore = sim.mcu.debugHalts;

    // What the control sends, were it let through, and what it finds.
    QByteArray signature;
    QString onDuring = "not reached";
    bool menuShown = false;
    int wireAt = -1;
    const auto act = [&] {
        wireAt = peer.received().size();
        onDuring = onDuringWait();
        Ui_Tarvik* ui = w->ui;
        if (control == "open project") {
            user.projectFile = built.value(tech == "T4" ? "Y7" : "T4").tvk;
            QTest::mouseClick(ui->mainToolBar->widgetForAction(ui->actionOpen_Project), Qt::LeftButton);
            w->openProject(user.projectFile);
        } else if (control == "new project") {
            ui->actionNew_Project->trigger();
            projDialog* d = w->getProjDialog();
            d->dirEdit->setText(tmp.path() + "/new" + tech);
            d->nameEdit->setText("fresh");
            d->okButton->click();
            d->hide();
        } else if (control == "load example") {
            user.folder = tmp.path() + "/examples" + tech;
            QDir().mkpath(user.folder);
            const QDir examples(qEnvironmentVariable("TARVIK_INSTALL") + "/example");
            const QString group = examples.entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
            const QString name = QDir(examples.filePath(group)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
            w->loadExample(group + "/" + name);
        } else if (control == "set breakpoint" || control == "delete breakpoint") {
            chooseInGutterMenu(control);
            const int line = control == "set breakpoint" ? otherLine : countLine;
            tab->codeEditor()->showBrkPtMenu(QPoint(2, gutterY(tab, line)));
            QCodeEditor::setMenuRunner(nullptr);
        } else if (control == "memory refresh") {
            ui->sramtable->addressEdit->setText("10000f00");
            ui->sramtable->countEdit->setText("2");
            signature = "10000f00";
            QTest::mouseClick(ui->sramtable->refreshButton, Qt::LeftButton);
            ui->sramtable->refresh();
        } else if (control == "register refresh") {
            QTest::mouseClick(ui->coretable->refreshButton, Qt::LeftButton);
            ui->coretable->refresh();
        } else if (control == "terminal key") {
            signature = "Z";
            QTest::keyClick(w->getSportWindow(), Qt::Key_Z, Qt::ShiftModifier);
        } else if (control == "editor key") {
            QTest::keyClick(tab->codeEditor(), Qt::Key_X);
        } else if (control == "sync") {
            signature = QByteArray("\x01\x01", 2);
            QTest::mouseClick(ui->sportsyncbtn, Qt::LeftButton);
            w->on_actionSync_triggered();
        } else if (control == "configure") {
            QTest::mouseClick(ui->sportconfbtn, Qt::LeftButton);
            w->on_actionSerial_Port_Configure_triggered();
            QTest::mouseClick(settings->ui->applyButton, Qt::LeftButton);
            QMetaObject::invokeMethod(settings, "apply");
        } else if (control == "trace") {
            QTest::mouseClick(probe->traceButton, Qt::LeftButton);
            probe->trace();
        } else if (control == "state menu") {
            // A user who opens the label's menu chooses "Run in ROM".
            QTimer::singleShot(50, [&menuShown] {
                if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                    menuShown = true;
                    for (QAction* a : menu->actions())
                        if (a->text() == "Run in ROM")
                            a->trigger();
                    menu->close();
                }
            });
            w->selMCUState(QPoint(1, 1));
        } else if (control == "connect") {
            QTest::mouseClick(ui->sportconbtn, Qt::LeftButton);
            w->on_actionConnect_triggered();
        } else if (control == "waveform start") {
            w->waveformWindow->ui->runButton->click();
        } else if (control == "remove all") {
            ui->actionRemove_All_Breakpoints->trigger();
        } else if (control == "command line") {
            signature = "r10000f00";
            ui->lineEdit->setText("read 10000f00 2");
            QTest::keyClick(ui->lineEdit, Qt::Key_Return);
            w->on_lineEdit_returnPressed();
        } else if (control == "close") {
            w->close();
        } else if (control == "disconnect") {
            QTest::mouseClick(ui->sportdisconbtn, Qt::LeftButton);
        }
    };
    bool done = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!done && w->busy.waits > 0 && (!load || w->busy.load)) {
            done = true;
            act();
        }
    });
    poll.start(1);
    QString name;
    if (wait == "step") {
        name = "Step Over";
        w->ui->actionStep_Over->trigger();
    } else if (wait == "greeting") {
        name = "Reset Debugging";
        w->ui->actionReset_Debugging->trigger();
    } else if (wait == "debugger") {
        name = "Debugger";
        w->ui->actionDebugger->trigger();
    } else if (wait == "console read") {
        name = "the command read";
        w->ui->lineEdit->setText("read 10000000 256");
        w->on_lineEdit_returnPressed();
    } else if (load) {
        name = "Upload";
        w->ui->actionUpload->trigger();
        QVERIFY2(w->loadDialog->isVisible(), qPrintable(output()));
        w->loadDialog->setLoadSpeed(Rate);
        w->loadDialog->okButton->click();
    }
    poll.stop();
    McuPeer::spin(50);
    const int wireEnd = peer.received().size();
    QVERIFY2(done, "the exchange never waited for the MCU");
    QVERIFY2(onDuring.isEmpty(), qPrintable("on while " + name + " waited: " + onDuring));
    QVERIFY2(!menuShown, "the state label's menu opened");

    // Nothing of the control's went out inside the exchange.
    if (!signature.isEmpty())
        QVERIFY2(!peer.received().mid(wireAt, wireEnd - wireAt).toLower().contains(signature.toLower()),
                 qPrintable("on the wire inside the exchange: " + peer.received().mid(wireAt, wireEnd - wireAt)));
    if (control == "terminal key")
        QVERIFY2(!peer.received().mid(wireBefore.size()).contains('Z'), "the key went out");
    QVERIFY2(tab->codeEditor()->toPlainText() == editorBefore, "a key reached the editor");
    // A pane button reached anyway says once that it waits; the settings
    // keep what they had.
    const QHash<QString, QStringList> refused = {
        {"sync", {"Sync"}}, {"configure", {"Serial Port Configure", "Apply"}}, {"trace", {"Trace"}}};
    for (const QString& action : refused.value(control))
        QVERIFY2(output().count(refusal(action)) == 1, qPrintable(action + ": " + output()));
    QCOMPARE(settings->settings().baudRate, rateBefore);
    QVERIFY2(!output().contains("trace count") && !output().contains("Trace needs"), qPrintable(output()));
    // The project and its breakpoints stay.
    QVERIFY(w->project == projectBefore);
    if (control.endsWith("breakpoint") || control == "remove all")
        QCOMPARE(w->breakpoints.size(), breakpointsBefore);
    QVERIFY2(!w->waveformWindow->isRunning(), "the waveform started");
    // Nothing blames the MCU, which answered everything.
    for (const char* blame : {"no response from MCU", "no answer from the MCU", "not reached", "did not answer"})
        QVERIFY2(!output().contains(blame), qPrintable(output().right(1500)));
    QVERIFY2(!user.titles().contains("MCU not connected") && !user.titles().contains("MCU not ready"),
             qPrintable(user.texts().join(" | ")));

    if (control == "close" || control == "disconnect") {
        // The exchange ended with one line that says why.
        const QString line = name + ": ended by " + (control == "close" ? "closing the window" : "Disconnect");
        QCOMPARE(output().count(line), 1);
        // A read that got no words shows none, nor their header.
        if (wait == "console read")
            QVERIFY2(!output().contains("addr: "), qPrintable(output().right(1500)));
        if (control == "close")
            w->show();
        w->on_actionDisconnect_triggered();
        const QString differs = settle(Mcu::Gone);
        QVERIFY2(differs.isEmpty(), qPrintable(differs + "\n" + output().right(1000)));
    } else {
        // The exchange ended as it would alone.
        const QString differs = settle(after);
        QVERIFY2(differs.isEmpty(), qPrintable(differs + "\n" + output().right(1500)));
        const QString sims = simAgainst(after, sim);
        QVERIFY2(sims.isEmpty(), qPrintable(sims));
        if (wait == "step") {
            QVERIFY(sim.mcu.debugHalts > haltsBefore);
            QCOMPARE(w->stopLocation.line, lineBefore + 1);
        }
        if (wait == "flash load")
            QVERIFY2(output().contains("Flash Load") && output().contains("Erasing Flash Memory"),
                     qPrintable(output().right(1500)));
        if (load)
            QVERIFY2(output().contains("line code to 10000000"), qPrintable(output().right(1500)));
    }
    if (control == "build running") {
        QVERIFY(w->ui->actionBuild->isEnabled() != w->project->buildQueue->isBusy());
        simroad::waitForBuild(*w);
        QVERIFY(w->project->isDebugBuild());
        QVERIFY(w->ui->actionBuild->isEnabled());
    }
}

// The same table for a FLASH load: each control clicked while the load
// waits for the MCU.
void TestSimStates::whileLoadingFlash_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("wait");
    QTest::addColumn<QString>("control");
    for (const QString tech : {"T4", "Y7"})
        for (const QString& control : waitControls())
            if (control != "build running")
                QTest::addRow("%s flash load: %s", qPrintable(tech), qPrintable(control))
                    << tech << "flash load" << control;
}

void TestSimStates::whileLoadingFlash()
{
    QFETCH(QString, tech);
    // The project of the table's window, loaded to FLASH.
    const QString failed = buildWindow(tech + " FLASH", tech, "LOADTYPE = FLASH", Program);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(built.value(tech + " FLASH").window->loadMode, 1);
    whileWaiting();
}

// With the program running under the debugger (a breakpoint set on a line
// it never reaches), Skip All and Remove All Breakpoints are off, and their
// slots, reached anyway, refuse in one line: the breakpoint registers and
// the marks stay, nothing goes to the MCU.
void TestSimStates::refusedWhileRunning_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("action");
    for (const QString tech : {"Y6", "Y7"})
        for (const QString action : {"Skip All Breakpoints", "Remove All Breakpoints"})
            QTest::addRow("%s running: %s", qPrintable(tech), qPrintable(action)) << tech << action;
}

void TestSimStates::refusedWhileRunning()
{
    QFETCH(QString, tech);
    QFETCH(QString, action);
    QString failed = buildWindow(tech + " never", tech, QString(), NeverProgram);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    McuPeer peer;
    SimMcuPersona sim(techIndex(tech), 3);
    simroad::DisconnectAtEnd disconnectAtEnd{*built.value(tech + " never").window};
    // A breakpoint on the line of the never called function: the program runs.
    failed = debugOnSim(tech, peer, sim, "count = 0;", Mcu::RunsDebug);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(sim.isRunning());

    QAction* const control =
        action == "Skip All Breakpoints" ? w->ui->actionSkip_All_Breakpoints : w->ui->actionRemove_All_Breakpoints;
    QVERIFY2(!control->isEnabled(), "on while the program runs");
    QVector<BreakpointRecord> marks = w->breakpoints;
    const uint32_t registers[] = {sim.mcu.reg(sim.mcu.breakpointRegister(0)),
                                  sim.mcu.reg(sim.mcu.breakpointRegister(1))};
    QVERIFY(registers[0] != 0 || registers[1] != 0);
    const int wireBefore = peer.received().size();
    w->ui->textBrowser->clear();
    if (control == w->ui->actionSkip_All_Breakpoints)
        w->on_actionSkip_All_Breakpoints_triggered();
    else
        w->on_actionRemove_All_Breakpoints_triggered();
    McuPeer::spin(100);

    QCOMPARE(output().count(action + ": the program runs; Interrupt it first"), 1);
    QVERIFY2(!output().contains("ERR") && !output().contains("not reached"), qPrintable(output()));
    QVERIFY2(user.records.isEmpty(), qPrintable(user.texts().join(" | ")));
    const QByteArray wire = peer.received().mid(wireBefore);
    for (int i = 0; i < 2; ++i)
        QVERIFY2(!wire.toLower().contains(QByteArray::number(sim.mcu.breakpointRegister(i), 16)), wire.constData());
    QCOMPARE(sim.mcu.reg(sim.mcu.breakpointRegister(0)), registers[0]);
    QCOMPARE(sim.mcu.reg(sim.mcu.breakpointRegister(1)), registers[1]);
    QCOMPARE(w->breakpoints.size(), marks.size());
    for (int i = 1; i < marks.size(); ++i) {
        QCOMPARE(w->breakpoints.at(i).line, marks.at(i).line);
        QCOMPARE(w->breakpoints.at(i).enabled, marks.at(i).enabled);
    }
    QString differs = settle(Mcu::RunsDebug);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QVERIFY(!control->isEnabled());

    // Interrupted, the program halts: the action is on and does its work.
    w->ui->actionInterrupt->trigger();
    differs = settle(Mcu::Halted);
    QVERIFY2(differs.isEmpty(), qPrintable(differs + output().right(1000)));
    QVERIFY(control->isEnabled());
    control->trigger();
    if (control == w->ui->actionRemove_All_Breakpoints)
        QCOMPARE(w->breakpoints.size(), 1);
    else
        QVERIFY(!w->breakpoints.at(1).enabled);
}

// Disconnect a moment after Step Over (the moment varied, so that it comes
// inside the step's exchange or after it): one line says the step ended by
// it when it came inside, no box, and the state label follows the port.
void TestSimStates::disconnectDuringStep_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<int>("delayMs");
    for (const QString tech : {"Y6", "Y7"})
        for (int delay : {0, 5, 10, 20, 30, 50})
            QTest::addRow("%s Disconnect %d ms after Step Over", qPrintable(tech), delay) << tech << delay;
}

void TestSimStates::disconnectDuringStep()
{
    QFETCH(QString, tech);
    QFETCH(int, delayMs);
    QString failed = buildWindow(tech + " never", tech, QString(), NeverProgram);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    McuPeer peer;
    SimMcuPersona sim(techIndex(tech), 3);
    simroad::DisconnectAtEnd disconnectAtEnd{*built.value(tech + " never").window};
    failed = debugOnSim(tech, peer, sim, "count++;", Mcu::Halted);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    w->ui->textBrowser->clear();
    bool fired = false;
    bool inside = false;
    QTimer::singleShot(delayMs, this, [&] {
        fired = true;
        inside = !w->busy.exchange.isEmpty() || w->busy.onMcu() || !w->stepUnderWay().isEmpty();
        QTest::mouseClick(w->ui->sportdisconbtn, Qt::LeftButton);
    });
    w->ui->actionStep_Over->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fired, McuPeer::ArrivalBoundMs);
    McuPeer::spin(100);

    QVERIFY(!w->isPortOpen());
    QVERIFY2(output().count("Step Over: ended by Disconnect") == (inside ? 1 : 0),
             qPrintable(QString(inside ? "inside" : "after") + " the step: " + output()));
    QCOMPARE(output().count("ended by"), inside ? 1 : 0);
    for (const char* blame : {"no response from MCU", "no answer from the MCU", "not reached", "did not answer"})
        QVERIFY2(!output().contains(blame), qPrintable(output().right(1500)));
    QVERIFY2(user.records.isEmpty(), qPrintable(user.texts().join(" | ")));
    QCOMPARE(w->ui->sportstatus->text(), QString("Disconnected"));
    const QString differs = settle(Mcu::Gone);
    QVERIFY2(differs.isEmpty(), qPrintable(differs + "\n" + output().right(1000)));
    // What comes after (a late reply, a queued report) leaves it so.
    McuPeer::spin(200);
    QCOMPARE(w->ui->mcuStateLabel->text(), QString("MCU Disconnected"));
    QVERIFY(w->ui->sportconbtn->isEnabled());
}

// Disconnect clicked while a step's halt refresh waits for the Variables
// read (its answer held back by the simulated MCU): one line says the step
// ended by it, nothing blames the MCU, no box, nothing goes out after, and
// the controls are those of a closed port.
void TestSimStates::disconnectInHaltRefresh_data()
{
    QTest::addColumn<QString>("tech");
    for (const QString tech : {"T4", "Y7"})
        QTest::newRow(qPrintable(tech)) << tech;
}

void TestSimStates::disconnectInHaltRefresh()
{
    QFETCH(QString, tech);
    McuPeer peer;
    SimMcuPersona sim(techIndex(tech), 3);
    simroad::DisconnectAtEnd disconnectAtEnd{*built.value(tech).window};
    QString failed = debugOnSim(tech, peer, sim, "count++;", Mcu::Halted, tech);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // The read of count's word, its address from the linker's symbols.
    const QString elf = tmp.path() + "/" + tech + "-symbols";
    QVERIFY2(simlines::linkWithSymbols(*w, elf, &failed), qPrintable(failed));
    SimMcu symbols;
    QVERIFY2(symbols.loadElf(elf, &failed), qPrintable(failed));
    QVERIFY(symbols.symbol("count") != 0);
    const QByteArray read = "r" + QByteArray::number(symbols.symbol("count"), 16) + " ";

    w->ui->textBrowser->clear();
    const int stepFrom = peer.received().size();
    const int haltsBefore = sim.mcu.debugHalts;
    QString inside = "not clicked";
    int wireAfterClick = -1;
    // Once the step has resumed the program and the halt's read of count
    // has gone out, the MCU holds its answer and the user clicks Disconnect.
    connect(&peer, &McuPeer::bytesReceived, this, [&] {
        const QByteArray since = peer.received().mid(stepFrom).toLower();
        const int resumed = since.indexOf("w1f800c03 1 1\r");
        if (peer.isSilent() || resumed < 0 || since.indexOf(read, resumed) < 0)
            return;
        peer.setSilent(true);
        QTimer::singleShot(0, this, [&] {
            inside = w->busy.waits > 0 ? QString() : "outside the halt's read";
            QTest::mouseClick(w->ui->sportdisconbtn, Qt::LeftButton);
            wireAfterClick = peer.received().size();
        });
    });
    w->ui->actionStep_Over->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(wireAfterClick >= 0, qPrintable(output()), McuPeer::ArrivalBoundMs);
    QVERIFY2(inside.isEmpty(), qPrintable(inside));
    QVERIFY(sim.mcu.debugHalts > haltsBefore);
    const QString differs = settle(Mcu::Gone);
    QVERIFY2(differs.isEmpty(), qPrintable(differs + "\n" + output().right(1000)));
    McuPeer::spin(200);

    QCOMPARE(output().count("Step Over: ended by Disconnect"), 1);
    QCOMPARE(output().count("ended by"), 1);
    for (const char* blame : {"ERR", "no response from MCU", "no answer from the MCU", "not reached", "did not answer"})
        QVERIFY2(!output().contains(blame), qPrintable(output().right(1500)));
    QVERIFY2(user.records.isEmpty(), qPrintable(user.texts().join(" | ")));
    QCOMPARE(peer.received().size(), wireAfterClick);
    QCOMPARE(w->ui->sportstatus->text(), QString("Disconnected"));
    QCOMPARE(w->ui->mcuStateLabel->text(), QString("MCU Disconnected"));
    QVERIFY(w->ui->sportconbtn->isEnabled());
}

void TestSimStates::whileReading_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("control");
    for (const QString tech : {"T4", "Y7"})
        for (const QString control : {"open project", "new project", "load example"})
            QTest::addRow("%s project read: %s", qPrintable(tech), qPrintable(control)) << tech << control;
}

// A command waits for the project's read, its header a pipe that the test
// writes once the control has been clicked (named by a macro, which only the
// compiler expands): the window keeps answering, and the control waits for
// the read's end.
void TestSimStates::whileReading()
{
    QFETCH(QString, tech);
    QFETCH(QString, control);
    w = built.value(tech).window;
    QVERIFY(w && w->project);
    simroad::waitForBuild(*w);
    static int rows = 0;
    const QString folder = tmp.path() + "/read" + QString::number(++rows);
    QVERIFY(QDir().mkpath(folder));
    const QString from = w->project->getPath();
    const QString tvk = folder + "/" + QFileInfo(built.value(tech).tvk).fileName();
    QVERIFY(QFile::copy(built.value(tech).tvk, tvk));
    QFile source(folder + "/main.c");
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("#define SLOW \"slow.h\"\n#include SLOW\nint count;\nint main(void)\n{\n    return count;\n}\n");
    source.close();
    const QByteArray pipe = QFile::encodeName(folder + "/slow.h");
    QVERIFY(::mkfifo(pipe.constData(), 0600) == 0);

    w->openProject(tvk);
    KTProject* const reading = w->project;
    QVERIFY(reading && reading->getPath() == folder);
    w->ui->textBrowser->clear();
    user.clear();
    bool clicked = false;
    QString onDuring;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (clicked || !w->project || !w->project->isAwaitingRead())
            return;
        clicked = true;
        const Ui_Tarvik* ui = w->ui;
        for (QAction* a : {ui->actionOpen_Project, ui->actionNew_Project, w->exampleMenu->menuAction()})
            if (a->isEnabled())
                onDuring += a->text() + " ";
        if (control == "open project") {
            QTest::mouseClick(ui->mainToolBar->widgetForAction(ui->actionOpen_Project), Qt::LeftButton);
            w->openProject(built.value(tech).tvk);
        } else if (control == "new project") {
            ui->actionNew_Project->trigger();
            projDialog* d = w->getProjDialog();
            d->dirEdit->setText(folder);
            d->nameEdit->setText("fresh");
            d->okButton->click();
            d->hide();
        } else {
            user.folder = folder;
            const QDir examples(qEnvironmentVariable("TARVIK_INSTALL") + "/example");
            const QString group = examples.entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
            const QString name = QDir(examples.filePath(group)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
            w->loadExample(group + "/" + name);
        }
    });
    // Once the control has been clicked the header arrives (as soon as the
    // compiler has opened it): the read ends.
    bool written = false;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!clicked || written)
            return;
        const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        const char text[] = "#define SLOWED 1\n";
        written = ::write(fd, text, sizeof text - 1) == qint64(sizeof text - 1);
        ::close(fd);
    });
    poll.start(5);
    // What a halt or a view reads waits for the read.
    w->debugInfo();
    poll.stop();
    QVERIFY2(clicked, "the window did not answer while it waited for the read");
    QVERIFY2(written && !output().contains("preprocessor failed"), qPrintable(output().right(800)));
    QVERIFY2(onDuring.isEmpty(), qPrintable("on while the read was awaited: " + onDuring));
    QVERIFY(w->project == reading);
    QVERIFY(!w->project->isReading());
    QVERIFY2(w->ui->actionOpen_Project->isEnabled(), "Open Project stayed off after the read");
    // Back to the built project for the rows after.
    w->openProject(built.value(tech).tvk);
    QVERIFY(w->project && w->project->getPath() == from);
}

// The T4 upload's reset road on boot ROM 3.0 (load mode ROM, the project
// as New Project makes it, its program in flash): the reset box, whose
// reset starts the program, and the reset request that takes the MCU back
// to its boot ROM. Disconnect or a lost port at each of its waits: in the
// box, right after it (the first events after the box) and in the wait for
// the reset's acknowledge. The end is said once (Disconnect's line or the
// lost port's warning), nothing is blamed on the MCU, no other box shows,
// and nothing is sent or loaded after it.
void TestSimStates::resetRoadEnded_data()
{
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("fault");
    for (const char* at : {"box", "after the box", "reset acknowledge"})
        for (const char* fault : {"Disconnect", "lost port"})
            QTest::addRow("T4 ROM 3.0, %s: %s", at, fault) << QString(at) << QString(fault);
}

void TestSimStates::resetRoadEnded()
{
    QFETCH(QString, at);
    QFETCH(QString, fault);
    const int rom = 3;
    const Built b = built.value("T4");
    w = b.window;
    QVERIFY(w && w->project);
    simroad::waitForBuild(*w);
    w->on_actionDisconnect_triggered();
    w->show();
    McuPeer peer;
    SimMcuPersona sim(0, rom);
    QString error;
    QVERIFY2(sim.runImage(b.elf, &error), qPrintable(error));
    // The header an upload leaves in the NRV area: the reset starts the program.
    sim.rom.memory.poke(McuMemory::NrvBase, w->project->getTargetAddress().toUInt(nullptr, 16));
    simroad::DisconnectAtEnd disconnectAtEnd{*w};
    QVERIFY(simroad::connectToSim(*w, peer, sim, Rate));
    w->romVersion = rom;
    QVERIFY(settle(Mcu::Runs).isEmpty());

    int faultAt = -1;  // bytes the MCU had received when the fault came
    const auto endLink = [&] {
        if (faultAt >= 0)
            return;
        faultAt = peer.received().size();
        if (fault == "Disconnect") {
            QTest::mouseClick(w->ui->sportdisconbtn, Qt::LeftButton);
        } else {
            peer.hangUp();
            // The loss reaches the window through its events (the box's own loop).
            QElapsedTimer t;
            t.start();
            while (w->isPortOpen() && t.elapsed() < McuPeer::ArrivalBoundMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    // Right after the box: the click comes with the window's next events;
    // the lost port is seen there.
    const auto endLinkAfterTheBox = [&] {
        faultAt = peer.received().size();
        if (fault == "Disconnect")
            QTimer::singleShot(0, this, [&] { QTest::mouseClick(w->ui->sportdisconbtn, Qt::LeftButton); });
        else
            peer.hangUp();
    };
    // The reset request, sent after the box: the fault comes as it arrives.
    int boxClosedAt = -1;
    const QByteArray resetRequest("\x11\x07", 2);
    const QMetaObject::Connection watch = connect(&peer, &McuPeer::bytesReceived, this, [&](const QByteArray&) {
        if (at == "reset acknowledge" && boxClosedAt >= 0 && peer.received().mid(boxClosedAt).contains(resetRequest))
            endLink();
    });
    user.clear();
    user.pressReset = [&] {
        const int greeted = w->greetingsSeen;
        sim.pressReset();
        // The boot ROM greets, then says that the program in flash starts:
        // the window's own reset request follows the box.
        QTRY_VERIFY_WITH_TIMEOUT(w->greetingsSeen > greeted && w->mcuState == 2, McuPeer::ArrivalBoundMs);
        if (at == "box")
            endLink();
        else if (at == "after the box")
            endLinkAfterTheBox();
        boxClosedAt = peer.received().size();
    };

    w->ui->textBrowser->clear();
    w->ui->actionUpload->trigger();
    QVERIFY2(w->loadDialog->isVisible(), qPrintable(output()));
    w->loadDialog->setLoadSpeed(Rate);
    w->loadDialog->okButton->click();
    user.pressReset = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(faultAt >= 0 || !w->busy.inExchange(), McuPeer::ArrivalBoundMs);
    McuPeer::spin(200);
    disconnect(watch);

    const QString out = output();
    const QString said = out + "\nboxes: " + user.titles().join(" | ");
    QVERIFY2(faultAt >= 0, qPrintable("the fault never came: " + said));
    QVERIFY2(!out.contains("line code to"), qPrintable(said));
    // Nothing is blamed on the MCU, no other box shows.
    for (const char* blame : {"MCU communication fail", "no response from MCU", "no answer from the MCU",
                              "not reached", "did not answer"})
        QVERIFY2(!out.contains(blame), qPrintable(said));
    QStringList boxes = user.titles();
    QVERIFY(boxes.removeOne("reset MCU"));
    QCOMPARE(boxes, fault == "Disconnect" ? QStringList() : QStringList{"Serial Port Error"});
    // Said once: Disconnect's line, or the lost port's warning.
    QCOMPARE(out.count("Upload: ended by Disconnect"), fault == "Disconnect" ? 1 : 0);
    QVERIFY2(!out.contains("ERR:"), qPrintable(said));
    // The upload ends before its load; nothing more went to the MCU than
    // the reset request that was on its way.
    QVERIFY2(!out.contains("ROM VERSION"), qPrintable(said));
    const QByteArray after = peer.received().mid(faultAt);
    QVERIFY2(after.isEmpty() || after == resetRequest, after.toHex().constData());
    const QString differs = settle(Mcu::Gone);
    QVERIFY2(differs.isEmpty(), qPrintable(differs + "\n" + said));
}

// The program runs under the debugger, a read of the project's sources is
// held (its header a pipe, named by a macro), Build Debug waits beside the
// window for that read, and the program halts meanwhile: the halt is shown
// from the record of the program on the MCU without waiting for the read;
// then the header comes, the read ends and the build starts from there. The
// build ends with its tables and the halt is shown. (Freed memory is spoilt here, so that
// a wait that used the finished read would fail at once.)
void TestSimStates::haltWhileBuildAwaitsRead_data()
{
    QTest::addColumn<QString>("tech");
    for (const QString tech : {"T4", "Y7"})
        QTest::newRow(qPrintable(tech)) << tech;
}

void TestSimStates::haltWhileBuildAwaitsRead()
{
    QFETCH(QString, tech);
    // A window of its own: its sources change here.
    const QString failed = buildWindow(tech + " read", tech, QString(), Program);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const Built b = built.value(tech + " read");
    w = b.window;
    w->show();
    McuPeer peer;
    SimMcuPersona sim(techIndex(tech), 3);
    QString error;
    QVERIFY2(sim.runImage(b.elf, &error), qPrintable(error));
    simroad::DisconnectAtEnd disconnectAtEnd{*w};
    QVERIFY(simroad::connectToSim(*w, peer, sim, Rate));
    w->romVersion = 3;
    w->ui->actionDebugger->trigger();
    QString differs = settle(Mcu::RomDebug);
    QVERIFY2(differs.isEmpty(), qPrintable(differs + output().right(1000)));
    w->clearBreakpoints();
    w->ui->actionStart_Debugging->trigger();
    differs = settle(Mcu::RunsDebug);
    QVERIFY2(differs.isEmpty(), qPrintable(differs + output().right(1000)));

    // main.c takes a header that is a pipe: Save Project reads it again.
    const QString folder = w->project->getPath();
    QFile mainFile(folder + "/main.c");
    QVERIFY(mainFile.open(QIODevice::ReadOnly));
    const QByteArray original = mainFile.readAll();
    mainFile.close();
    QVERIFY(mainFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // At its end: the lines of its code stay where they were.
    mainFile.write(original + "\n#define SLOW \"slow.h\"\n#include SLOW\n");
    mainFile.close();
    const QByteArray pipe = QFile::encodeName(folder + "/slow.h");
    QFile::remove(folder + "/slow.h");
    QVERIFY(::mkfifo(pipe.constData(), 0600) == 0);
    struct Restore
    {
        QString folder;
        QByteArray original;
        ~Restore()
        {
            QFile::remove(folder + "/slow.h");
            QFile f(folder + "/main.c");
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(original);
            mallopt(M_PERTURB, 0);
        }
    } restore{folder, original};
    mallopt(M_PERTURB, 0x5a);
    w->ui->textBrowser->clear();
    w->on_actionSave_Project_triggered();
    QVERIFY(w->project->isReading());

    // Once the build waits for the read, the program halts; once the halt
    // is shown, the header comes (to every reader of the pipe).
    bool halted = false;
    bool shownDuringRead = false;
    int headers = 0;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!halted && w->project && w->project->isReading() && w->project->buildQueue->isBusy()) {
            halted = true;
            w->ui->actionInterrupt->trigger();
        }
        // The halt's handling does not wait for the read.
        if (!halted || (headers == 0 && (w->mcuState != 3 || w->busy.debugOps > 0)))
            return;
        if (headers == 0)
            shownDuringRead = w->project && w->project->isReading();
        const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        const char text[] = "#define SLOWED 1\n";
        if (::write(fd, text, sizeof text - 1) == qint64(sizeof text - 1))
            ++headers;
        ::close(fd);
    });
    poll.start(2);
    w->ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(*w);
    differs = settle(Mcu::Halted);
    poll.stop();
    QVERIFY2(halted && headers > 0, "the read was not held while the build waited");
    QVERIFY2(shownDuringRead, "the halt was shown only once the read had ended");
    QVERIFY2(differs.isEmpty(), qPrintable(differs + "\n" + output().right(1500)));
    QVERIFY2(w->project->isDebugBuild(), qPrintable(output().right(1500)));
    for (const char* wrong : {"preprocessor failed", "no response from MCU", "not reached", "did not answer"})
        QVERIFY2(!output().contains(wrong), qPrintable(output().right(1500)));
}

// What each action may ask of the MCU while its program runs: after Run;
// under the debugger, started without a breakpoint; a session left running
// by Remove All Breakpoints and Continue; Run after an upload at a halt. An
// action that would read, write or place a breakpoint is refused at once
// with one line (on T4 the readiness box first) and sends nothing, the
// breakpoint list keeps what it had, the views' Refresh is off, and one
// Interrupt halts a program that runs under the debugger.
void TestSimStates::actionRule_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("action");
    const QStringList states = {"after Run", "debugger running", "left running", "Run after an upload at a halt"};
    const QStringList actions = {"read",         "read words",    "write",   "p", "set var", "mon add", "b",
                                 "SRAM Refresh", "flash Refresh", "registers Refresh", "peripherals Refresh"};
    for (const QString tech : {"T4", "Y7"})
        for (const QString& state : states)
            for (const QString& action : actions)
                // Without the debugger no breakpoint is taken at all.
                if (action != "b" || state.endsWith("running"))
                    QTest::addRow("%s %s: %s", qPrintable(tech), qPrintable(state), qPrintable(action))
                        << tech << state << action;
    // Y5 reads its program's greeting as the program's, Y7 as its boot ROM's.
    for (const QString action : {"read", "write", "p", "SRAM Refresh"})
        QTest::addRow("Y5 after Run: %s", qPrintable(action)) << "Y5" << "after Run" << action;
}

void TestSimStates::actionRule()
{
    QFETCH(QString, tech);
    QFETCH(QString, state);
    QFETCH(QString, action);
    QString failed = buildWindow(tech, tech, QString(), Program);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const Built b = built.value(tech);
    w = b.window;
    simroad::waitForBuild(*w);
    if (!w->project->isDebugBuild())
        QVERIFY(w->project->installRecord(b.image));
    w->on_actionDisconnect_triggered();
    w->show();
    const int rom = tech == "T4" ? 2 : 3;
    McuPeer peer;
    SimMcuPersona sim(techIndex(tech), rom);
    failed = runOnSim(sim, b);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    simroad::DisconnectAtEnd disconnectAtEnd{*w};
    const auto clearPress = qScopeGuard([&] { user.pressReset = nullptr; });
    const QString mainFile = QFileInfo(b.tvk).path() + "/main.c";
    const int countLine = lineOf("count++;");
    w->openFileInEditor(mainFile, true);
    KTEditor* tab = w->findEditor(mainFile);
    QVERIFY(tab);
    w->clearBreakpoints();

    // To the state.
    QVERIFY(simroad::connectToSim(*w, peer, sim, Rate));
    w->romVersion = rom;
    const auto step = [&](const std::function<void()>& act, Mcu after, const char* name) {
        act();
        const QString differs = settle(after);
        return differs.isEmpty() ? QString() : QString(name) + ": " + differs + "\n" + output().right(1500);
    };
    QStringList road;
    const Mcu running = state == "after Run" || state.startsWith("Run after") ? Mcu::Runs : Mcu::RunsDebug;
    if (state == "after Run") {
        road << step([&] { w->ui->actionRun->trigger(); }, Mcu::Runs, "Run");
    } else {
        road << step([&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug, "Debugger");
        if (state != "debugger running") {
            QVERIFY2(w->addBreakpoint(tab->getFileName(), countLine) > 0, qPrintable(output()));
            road << step([&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::Halted, "Start Debugging");
        }
        if (state == "debugger running") {
            road << step([&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::RunsDebug, "Start Debugging");
        } else if (state == "left running") {
            road << step([&] { w->ui->actionRemove_All_Breakpoints->trigger(); }, Mcu::Halted, "Remove All");
            road << step([&] { w->ui->actionContinue->trigger(); }, Mcu::RunsDebug, "Continue");
        } else {
            road << step(
                [&] {
                    w->ui->actionUpload->trigger();
                    w->loadDialog->setLoadSpeed(Rate);
                    w->loadDialog->okButton->click();
                },
                Mcu::Rom, "Upload");
            road << step([&] { w->ui->actionRun->trigger(); }, Mcu::Runs, "Run");
        }
    }
    road.removeAll(QString());
    QVERIFY2(road.isEmpty(), qPrintable(road.join("\n")));
    QVERIFY(sim.isRunning());

    // The action, as a user gives it.
    w->ui->textBrowser->clear();
    user.clear();
    const QVector<BreakpointRecord> marks = w->breakpoints;
    const int wireBefore = peer.received().size();
    const auto typed = [&](const QString& line) {
        w->ui->lineEdit->setText(line);
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
    };
    const QString reads = ": the program on the MCU is running and answers no read";
    const QString writes = ": the program on the MCU is running and takes no write";
    QString expected;
    tableWindow* view = nullptr;
    if (action == "read") {
        typed("read 1f800700");
        expected = "read" + reads;
    } else if (action == "read words") {
        typed("read 1000100 3");
        expected = "read" + reads;
    } else if (action == "write") {
        typed("write 1000200 5");
        expected = "write" + writes;
    } else if (action == "p") {
        typed("p count");
        expected = "p" + reads;
    } else if (action == "set var") {
        typed("set var count 5");
        expected = "set var" + writes;
    } else if (action == "mon add") {
        typed("mon add count");
        expected = "mon add" + reads;
    } else if (action == "b") {
        typed("b main.c:" + QString::number(countLine));
        expected = "breakpoint at main.c:" + QString::number(countLine)
                   + ": the program on the MCU is running and takes no breakpoint";
    } else {
        view = action == "SRAM Refresh"        ? w->ui->sramtable
               : action == "flash Refresh"     ? w->ui->flashtable
               : action == "registers Refresh" ? w->ui->coretable
                                               : w->ui->peritable;
        view->addressEdit->setText(action == "SRAM Refresh" ? "1000100" : "10000000");
        view->countEdit->setText("4");
        QVERIFY2(!view->refreshButton->isEnabled(), "Refresh is on while the program runs");
        QTest::mouseClick(view->refreshButton, Qt::LeftButton);
        view->refresh();  // as a click that came anyway
        expected = "Refresh" + reads;
    }
    McuPeer::spin(100);

    // Said once, in one line; nothing went to the MCU.
    QVERIFY2(output().count(expected) == 1 && output().count("ERR:") == 1, qPrintable(output()));
    for (const char* blame : {"not reached", "addr:", "no answer", "did not answer"})
        QVERIFY2(!output().contains(blame), qPrintable(output()));
    QCOMPARE(user.texts(), tech == "T4" ? QStringList{"Please switch MCU to User debug program"} : QStringList());
    QCOMPARE(peer.received().mid(wireBefore), QByteArray());
    if (action == "read") {
        // The guide quotes what the program says.
        QFile guide(qEnvironmentVariable("TARVIK_INSTALL") + "/manual/index.html");
        QVERIFY(guide.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(guide.readAll()).simplified();
        QStringList quotes = {output().section("ERR: ", 1).section(';', 0, 0)};
        quotes << user.texts();
        for (const QString& quote : quotes)
            QVERIFY2(text.contains("\"" + quote + "\""), qPrintable("the guide does not quote " + quote));
    }
    QCOMPARE(w->breakpoints.size(), marks.size());
    if (action == "b") {
        // The list has no breakpoint that no register holds.
        w->ui->textBrowser->clear();
        typed("info b");
        QVERIFY2(!output().contains("\ten"), qPrintable(output()));
    }
    for (tableWindow* t : {w->ui->sramtable, w->ui->flashtable, w->ui->coretable, w->ui->peritable})
        QVERIFY2(!t->refreshButton->isEnabled(), qPrintable(t->windowTitle()));
    QString differs = settle(running);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QVERIFY(sim.isRunning());
    if (running == Mcu::RunsDebug) {
        // One Interrupt halts it; the views read again.
        w->ui->actionInterrupt->trigger();
        differs = settle(Mcu::Halted);
        QVERIFY2(differs.isEmpty(), qPrintable(differs + "\n" + output().right(1000)));
        QVERIFY(w->ui->sramtable->refreshButton->isEnabled());
    }
}

// A new session (a new window that opens the project) before any upload,
// the MCU running the project's Build Debug of an earlier session: the
// Debugger switch and p say what to do, and that is to upload.
void TestSimStates::newSessionBeforeUpload_data()
{
    // The window of each technology's road holds the earlier session's build.
    QTest::addColumn<QString>("tech");
    for (const QString tech : {"T4", "T5", "D6", "Y5", "Y6", "Y7"})
        QTest::addRow("%s before an upload", qPrintable(tech)) << tech;
}

void TestSimStates::newSessionBeforeUpload()
{
    QFETCH(QString, tech);
    const QString key = tech + " road";
    QString failed = buildWindow(key, tech, QString(), Program);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const Built b = built.value(key);
    simroad::waitForBuild(*b.window);
    b.window->on_actionDisconnect_triggered();
    b.window->hide();

    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    std::unique_ptr<Tarvik> session(new Tarvik(qApp));
    w = session.get();
    const int rom = tech == "T4" ? 2 : 3;
    SimMcuPersona sim(techIndex(tech), rom);
    McuPeer peer;
    w->show();
    user.clear();
    user.projectFile = b.tvk;
    w->ui->actionOpen_Project->trigger();
    QVERIFY(w->project);
    failed = runOnSim(sim, b);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    simroad::DisconnectAtEnd disconnectAtEnd{*w};
    const auto clearPress = qScopeGuard([&] { user.pressReset = nullptr; });
    QVERIFY(simroad::connectToSim(*w, peer, sim, Rate));
    w->romVersion = rom;

    w->ui->textBrowser->clear();
    w->ui->actionDebugger->trigger();
    QString differs = settle(Mcu::RomDebug);
    QVERIFY2(differs.isEmpty(), qPrintable(differs + "\n" + output()));
    const QString debuggerSaid = output();
    w->ui->textBrowser->clear();
    user.clear();
    w->ui->lineEdit->setText("p count");
    QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
    McuPeer::spin(50);
    const QString pSaid = output();
    QVERIFY2(debuggerSaid.contains("upload", Qt::CaseInsensitive), qPrintable(debuggerSaid));
    // The program waits in the boot ROM until Start Debugging: p says so
    // in one line, and sends nothing.
    QVERIFY2(pSaid.count("ERR:") == 1 && pSaid.contains("ERR: p: the program on the MCU "), qPrintable(pSaid));
    QVERIFY2(user.records.isEmpty(), qPrintable(user.texts().join(" | ")));
    QVERIFY2(pSaid.contains("upload", Qt::CaseInsensitive) || pSaid.contains("Start Debugging"), qPrintable(pSaid));
    QVERIFY2(!pSaid.contains("breakpoint is not correctly identified"), qPrintable(pSaid));
}

// A port lost while a step or a console read waits for the MCU (its answer
// held back): the lost port is said in the output, once, with the box; no
// line blames the MCU and a read shows nothing.
void TestSimStates::portLostInWait_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("wait");
    for (const QString tech : {"T4", "Y5"})
        for (const QString wait : {"Step Over", "the command read"})
            QTest::addRow("%s %s", qPrintable(tech), qPrintable(wait)) << tech << wait;
}

void TestSimStates::portLostInWait()
{
    QFETCH(QString, tech);
    QFETCH(QString, wait);
    QString failed = buildWindow(tech, tech, QString(), Program);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    McuPeer peer;
    SimMcuPersona sim(techIndex(tech), 3);
    simroad::DisconnectAtEnd disconnectAtEnd{*built.value(tech).window};
    failed = debugOnSim(tech, peer, sim, "count++;", Mcu::Halted, tech);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    w->ui->textBrowser->clear();
    user.clear();
    const int from = peer.received().size();
    bool lost = false;
    // Once a command of the wait is on the wire, the MCU holds its answer
    // and the port goes.
    connect(&peer, &McuPeer::bytesReceived, this, [&] {
        if (lost || !peer.received().mid(from).contains('\r'))
            return;
        lost = true;
        peer.setSilent(true);
        QTimer::singleShot(0, this, [&] { peer.hangUp(); });
    });
    if (wait == "Step Over") {
        w->ui->actionStep_Over->trigger();
    } else {
        w->ui->lineEdit->setText("read 1000100 3");
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
    }
    QTRY_VERIFY_WITH_TIMEOUT(lost && !w->isPortOpen(), McuPeer::ArrivalBoundMs);
    const QString differs = settle(Mcu::Gone);
    QVERIFY2(differs.isEmpty(), qPrintable(differs + "\n" + output().right(1000)));
    McuPeer::spin(100);

    // A console command's failure has the console's ERR: form; a step's
    // end is no error of the user's.
    const QString line = (wait.startsWith("the command") ? "ERR: " : "") + wait + ": the serial port was lost";
    QCOMPARE(output().count(line), 1);
    QCOMPARE(output().count("ERR"), wait.startsWith("the command") ? 1 : 0);
    for (const char* blame : {"not reached", "no answer", "did not answer", "ended by", "addr:"})
        QVERIFY2(!output().contains(blame), qPrintable(output().right(1500)));
    QCOMPARE(user.titles(), QStringList{"Serial Port Error"});
}

// The window at 9600 baud, the MCU's boot ROM answering only at 115200: what
// talks to the MCU says that it has not answered, with the port and the rate
// to check, in one line, and blames nothing else.
void TestSimStates::wrongRate_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("action");
    for (const QString tech : {"T4", "Y7"})
        for (const QString action : {"Upload", "read", "Debugger"})
            QTest::addRow("%s %s", qPrintable(tech), qPrintable(action)) << tech << action;
}

void TestSimStates::wrongRate()
{
    QFETCH(QString, tech);
    QFETCH(QString, action);
    const Built b = built.value(tech);
    w = b.window;
    QVERIFY(w && w->project);
    simroad::waitForBuild(*w);
    w->on_actionDisconnect_triggered();
    w->show();
    McuPeer peer;
    SimMcuPersona sim(techIndex(tech), 3);
    sim.rom.setRate(115200);
    simroad::DisconnectAtEnd disconnectAtEnd{*w};
    user.clear();
    // The reset box of a T4 upload: the reset button is pressed.
    user.pressReset = [&] { sim.rom.pressReset(); };
    const auto clearPress = qScopeGuard([&] { user.pressReset = nullptr; });
    QVERIFY(simroad::connectToSim(*w, peer, sim, 9600));
    w->ui->textBrowser->clear();
    if (action == "Upload") {
        w->ui->actionUpload->trigger();
        QVERIFY2(w->loadDialog->isVisible(), qPrintable(output()));
        w->loadDialog->setLoadSpeed(9600);
        w->loadDialog->okButton->click();
    } else if (action == "read") {
        w->ui->lineEdit->setText("read 1000100");
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
    } else {
        w->ui->actionDebugger->trigger();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!w->busy.inExchange(), McuPeer::ArrivalBoundMs);

    const QString said = "has not answered on " + peer.slavePath() + " at 9600 baud since Connect; check that this "
                         "is the MCU's port and that the MCU talks at this rate";
    QVERIFY2(output().count(said) == 1 && output().count("ERR:") == 1, qPrintable(output()));
    for (const char* blame : {"not reached", "communication fail", "did not answer the debug start", "addr:"})
        QVERIFY2(!output().contains(blame), qPrintable(output()));
    // T4's readiness box of the upload's boot-ROM dialogue; the reset box
    // of its upload. A read goes to the MCU never heard, which may be a
    // debug monitor halted before a reconnection: no box.
    QStringList titles = user.titles();
    titles.removeAll("reset MCU");
    QCOMPARE(titles, tech == "T4" && action == "Upload" ? QStringList{"MCU not ready"} : QStringList());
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
