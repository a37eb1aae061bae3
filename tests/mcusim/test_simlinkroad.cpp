// One road per link, technology and load type, walked as a user walks it
// against the simulated MCU: directly on its UART, through the Halvo adapter
// and behind its JTAG probe, the project as New Project writes it with the
// load type (and COM = JTAG) a user types into its text. After each step the
// state label and the controls must show what the MCU does; in each state
// every action is done where the MCU answers, else refused at once in one
// line that names the reason and the remedy (the box first on T4 to D6 where
// the window says so), with nothing on the wire, no breakpoint listed that
// no register holds, the Refresh buttons off where nothing answers a read,
// and no halt said that did not happen. What each action does in each state
// is one rule (simstand::expected); the road's steps are the links' own
// where a link offers a step the others do not.
#include <QtTest>

#include "testshard.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <tuple>

#include "kteditor.h"
#include "prompts.h"
#include "simroad.h"
#include "simstand.h"

using simstand::Mcu;

namespace {

// The counting program with a function it never calls: a breakpoint there
// leaves it running under the debugger.
// A global its start-up gives a value.
const QByteArray Source = QByteArray(simroad::tickProgram()).replace("int count;\n", "int count;\nint level = 42;\n")
                          + "\nvoid never(void)\n{\n    count = 0;\n}\n";

QString placeOf(const char* text)
{
    return "main.c:" + QString::number(simroad::lineOf(QString::fromLatin1(Source), text));
}

// Every load type; PROG loads the adapter's programmer, so only through it.
QStringList loadTypesOf(const QString& link)
{
    return link == "uart" ? QStringList{"ROM", "FLASH", "FLASH_ROM", "ROM2"}
                          : QStringList{"ROM", "FLASH", "FLASH_ROM", "ROM2", "PROG"};
}

// Answers every box with OK and records it ("title: text"); the reset
// request with the MCU's reset button first, whose greeting then reaches
// the window.
struct User : PromptAnswerer
{
    Tarvik* w = nullptr;
    SimMcuPersona* mcu = nullptr;
    QStringList boxes;
    QStringList missed;  // resets whose greeting never came
    PromptAnswerer* previous = Prompts::answerer();
    User() { Prompts::setAnswerer(this); }
    ~User() override { Prompts::setAnswerer(previous); }
    QVariant answer(const PromptRecord& prompt) override
    {
        if (prompt.kind != PromptRecord::Box)
            return QString();
        boxes << prompt.title + ": " + prompt.text;
        if (prompt.title == "reset MCU" && mcu) {
            const int greeted = w->greetingsSeen;
            mcu->pressReset();
            QElapsedTimer t;
            t.start();
            while (w->greetingsSeen == greeted && t.elapsed() < McuPeer::ArrivalBoundMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (w->greetingsSeen == greeted)
                missed << "the reset button's greeting did not reach the window";
            McuPeer::spin(100);
        }
        return int(QMessageBox::Ok);
    }
};

} // namespace

class TestSimLinkRoad : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    // One window per link and technology, its project New Project's.
    QHash<QString, Tarvik*> windows;
    Tarvik* w = nullptr;

    QString output() const { return w->ui->textBrowser->toPlainText(); }

    // The window of the link and technology, its project as New Project
    // writes it, the load type (and COM = JTAG over JTAG) typed into its
    // text and saved, built with Build Debug; empty, or what failed.
    QString windowFor(const QString& link, const QString& tech, const QString& loadType)
    {
        const QString key = link + " " + tech;
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        if (!windows.contains(key)) {
            w = new Tarvik(qApp);
            windows[key] = w;
            w->show();
            if (!simroad::newProject(*w, tmp.path() + "/" + link + tech, "road", tech, Source))
                return key + ": New Project failed";
        }
        w = windows.value(key);
        w->on_actionDisconnect_triggered();
        w->show();
        const int mode = QStringList({"ROM", "FLASH", "FLASH_ROM", "ROM2", "PROG"}).indexOf(loadType);
        if (w->loadMode == mode && w->project->isDebugBuild())
            return QString();
        QString text = w->project->projectEditor->toPlainText();
        text.remove(QRegularExpression("^(LOADTYPE|COM) = .*$", QRegularExpression::MultilineOption));
        w->project->projectEditor->setPlainText(text.trimmed() + (link == "jtag" ? "\nCOM = JTAG" : "")
                                                + "\nLOADTYPE = " + loadType + "\n");
        w->ui->actionSave_Project->trigger();
        if (w->connectionKind != (link == "jtag" ? 1 : 0))
            return "the COM key not taken";
        if (w->loadMode != mode)
            return "LOADTYPE not taken";
        w->ui->actionBuild_Debug->trigger();
        simroad::waitForBuild(*w);
        return w->project->isDebugBuild() ? QString() : "Build Debug: " + output().right(2000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL"));
        qApp->setQuitOnLastWindowClosed(false);
    }
    void init() { TESTSHARD_SKIP_OTHERS(); }
    void road_data();
    void road();
    // The second half of a row, run in a new process by the row.
    void newProcessHalf() { simroad::sessionHalf(); }
    void cleanupTestCase()
    {
        for (Tarvik* window : qAsConst(windows)) {
            window->on_actionDisconnect_triggered();
            delete window;
        }
    }
};

void TestSimLinkRoad::road_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("loadType");
    QTest::addColumn<QString>("state");
    // The rows of one window and load type side by side, so that an entry
    // of the sharded run builds few (testshard::inRuns).
    struct Row
    {
        QString name, link, tech, type, state;
    };
    QVector<Row> rows;
    const auto addRow = [&](const QString& link, const QString& tech, const QString& type, const QString& state,
                            const QString& name) { rows << Row{name, link, tech, type, state}; };
    const QStringList states = {"reset button, running", "reset button, halted", "reconnected after Upload",
                                "reconnected after Run", "reconnected at a halt", "debug stage", "after a memory test",
                                "new process after Upload", "new process after Run", "new process at a halt"};
    for (const QString link : {"uart", "halvo", "jtag"})
        for (const QString& tech : simstand::Techs) {
            const QStringList types = loadTypesOf(link);
            for (const QString& type : types)
                addRow(link, tech, type, "road", link + " " + tech + " " + type);
            // Each state on every load type into the MCU (PROG, into the
            // adapter's programmer, only on the road above).
            for (const QString& state : states)
                for (const QString& type : types.mid(0, 4))
                    addRow(link, tech, type, state, link + " " + tech + " " + type + " " + state);
            // Nothing loaded in this window: the load type does not matter.
            // (Over JTAG the probe's reset at Connect brings the flash writer.)
            if (link != "jtag")
                for (const QString state : {"new session, runs and talks", "new session, never heard"})
                    addRow(link, tech, "ROM", state, link + " " + tech + " " + state);
        }
    // A window's state rows by load type, each type's in the states' order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const auto rank = [](const Row& r) {
            const int kind = r.state == "road" ? 0 : r.state.startsWith("new session") ? 2 : 1;
            return std::make_tuple(QStringList({"uart", "halvo", "jtag"}).indexOf(r.link),
                                   simstand::Techs.indexOf(r.tech), kind,
                                   QStringList({"ROM", "FLASH", "FLASH_ROM", "ROM2", "PROG"}).indexOf(r.type));
        };
        return rank(a) < rank(b);
    });
    for (const Row& r : testshard::inRuns(rows))
        QTest::newRow(qPrintable(r.name)) << r.link << r.tech << r.type << r.state;
}

void TestSimLinkRoad::road()
{
    QFETCH(QString, link);
    QFETCH(QString, tech);
    QFETCH(QString, loadType);
    QFETCH(QString, state);
    QString failed = windowFor(link, tech, loadType);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const bool uart = link == "uart", halvo = link == "halvo", jtag = link == "jtag";
    const bool intoAdapter = halvo && loadType == "PROG";
    const int techIndex = simstand::Techs.indexOf(tech);
    const QString image = QDir(w->project->getPath()).filePath(w->project->getBinaryPath());
    const QString elf = QFileInfo(image).path() + "/" + QFileInfo(image).completeBaseName();
    const QString tvk = w->project->getPath() + "/road.tvk";
    const QString mainFile = w->project->getPath() + "/main.c";
    w->openFileInEditor(mainFile, true);
    QVERIFY(w->findEditor(mainFile));
    w->clearBreakpoints();
    w->monitoredVars.clear();  // what an earlier row left
    const QString atCount = placeOf("count++;");
    const QString never = placeOf("count = 0;");
    const int countLine = simroad::lineOf(QString::fromLatin1(Source), "count++;");

    // Boot ROM 2.0 on T4, else the technology's own (3.0 on T5 to Y5
    // straight on the UART).
    const int rom = uart && techIndex > 0 ? 3 : SimMcuPersona::romGenerationOf(techIndex);
    simstand::Stand stand(link, techIndex, rom);
    SimMcuPersona& mcu = stand.mcu;
    McuPeer& peer = stand.peer;
    User user;
    user.w = w;
    user.mcu = &mcu;
    simroad::DisconnectAtEnd disconnectAtEnd{*w};

    QStringList wrong;
    Mcu now = Mcu::Gone;
    const auto typed = [&](const QString& line) {
        w->ui->lineEdit->setText(line);
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
    };
    // To a state: the user's step (no error said), then the controls must
    // show what the MCU does.
    const auto go = [&](const QString& name, const std::function<void()>& act, Mcu after) {
        w->ui->textBrowser->clear();
        act();
        now = after;
        // The views' Refresh is on where a read is answered.
        const bool answers = after != Mcu::Gone && after != Mcu::Runs && after != Mcu::RunsDebug;
        QString differs = simroad::settleControls(*w, [&] {
            QString d = simstand::controlsAgainst(w, after);
            if (after != Mcu::Silent)
                for (tableWindow* view : {w->ui->sramtable, w->ui->coretable})
                    if (view->refreshButton->isEnabled() != answers)
                        d += QString(d.isEmpty() ? "" : "; ") + (view == w->ui->sramtable ? "SRAM" : "registers")
                             + " Refresh " + (answers ? "off" : "on");
            return d;
        });
        if (output().contains("ERR:"))
            differs += (differs.isEmpty() ? "" : "; ") + QString("said an error");
        if (!differs.isEmpty())
            wrong << name + ": " + differs + "\n" + output().right(1500);
        return differs.isEmpty();
    };
    // An action in the state: what the rule says it does, the line, the
    // boxes and the wire.
    const auto ask = [&](const QString& state, const QString& name, const QString& at = QString()) {
        const simstand::Action a = simstand::action(name, at.isEmpty() ? atCount : at);
        const simstand::Outcome want = simstand::expected(link, techIndex, now, name, at.isEmpty() ? atCount : at);
        McuPeer::spin(50);  // what went out before has come
        w->ui->textBrowser->clear();
        user.boxes.clear();
        const int wireBefore = peer.received().size();
        const int listed = w->breakpoints.size();
        const QString row = state + ": " + a.typed + (a.typed.isEmpty() ? name : QString()) + ": ";
        if (a.typed.isEmpty()) {
            tableWindow* view = name == "SRAM Refresh" ? w->ui->sramtable : w->ui->coretable;
            view->addressEdit->setText("1000100");
            view->countEdit->setText("4");
            if (view->refreshButton->isEnabled() != want.line.isEmpty())
                wrong << row + (want.line.isEmpty() ? "off" : "on");
            if (view->refreshButton->isEnabled())
                QTest::mouseClick(view->refreshButton, Qt::LeftButton);
            else
                view->refresh();  // as a click that came anyway
        } else {
            typed(a.typed);
        }
        QElapsedTimer t;
        t.start();
        while (w->busy.inExchange() && t.elapsed() < McuPeer::ArrivalBoundMs)
            McuPeer::spin(10);
        McuPeer::spin(100);  // what was written would have come by now
        const QString out = output();
        const QByteArray wire = peer.received().mid(wireBefore);
        for (const char* never : {"Halted at", "not correctly identified", "has not answered on"})
            if (out.contains(never))
                wrong << row + "said " + out.right(500);
        // Over JTAG a read brings the probe's monitor in.
        if (jtag && want.line.isEmpty() && a.said == "read" && now == Mcu::Writer)
            now = Mcu::Rom;
        if (want.line.isEmpty()) {
            // (a breakpoint reaches its register at Start Debugging)
            if (out.contains("ERR:") || !out.contains(a.done) || !user.boxes.isEmpty()
                || (wire.isEmpty() && name != "b"))
                wrong << row + "not done (" + QString::number(wire.size()) + " bytes written): " + out.right(600)
                             + user.boxes.join(" | ");
            return;
        }
        if (out.count("ERR: " + want.line) != 1 || out.count("ERR:") != 1 || out.contains("not reached"))
            wrong << row + "not one line \"" + want.line + "\": " + out.right(600);
        if (user.boxes != want.boxes)
            wrong << row + "boxes " + user.boxes.join(" | ");
        if (!wire.isEmpty())
            wrong << row + "on the wire: " + QString::fromLatin1(wire.left(80).toHex(' '));
        if (w->breakpoints.size() != listed)
            wrong << row + "the breakpoint list changed";
    };
    const auto asks = [&](const QString& state, const QStringList& names) {
        for (const QString& name : names)
            ask(state, name);
    };
    const auto upload = [&] { stand.upload(*w); };
    const QString loaded = "Loaded " + QString::number(simroad::programWords(image)) + " line code to 10000000";
    const auto uploadTo = [&](const QString& name, Mcu after) {
        const bool ok = go(name, upload, after);
        if (ok && output().count(loaded) != 1)
            wrong << name + ": not loaded: " + output().right(1500);
        return ok;
    };
    const auto connectAgain = [&](const QString& name, Mcu after) {
        QString said;
        const bool ok = go(name, [&] { said = stand.connect(*w); }, after);
        if (!said.isEmpty())
            wrong << name + ": " + said;
        return ok && said.isEmpty();
    };
    // The program in the MCU's flash, read once Run has handed it over.
    const auto flashHolds = [&](const QString& name, const McuMemory& flash) {
        const QString differs = simroad::flashAgainstElf(flash, elf);
        if (!differs.isEmpty())
            wrong << name + ": " + differs;
    };
    const QStringList variables = {"p", "set var", "mon add"};
    const QStringList resetting = {"reset", "scan", "test FLASH 10000000 16", "debug mcu on", "set clk 12"};

    if (state == "road") {
        // Connect: on the UART the MCU runs this project's program of an earlier
        // session; over JTAG the probe's reset brings its flash writer in;
        // through the adapter nothing is heard from the MCU.
        if (uart) {
            QVERIFY2(mcu.runImage(elf, &failed), qPrintable(failed));
        }
        QString said;
        go("Connect", [&] { said = stand.connect(*w); }, uart ? Mcu::Runs : jtag ? Mcu::Writer : Mcu::Unheard);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        if (uart)
            w->romVersion = rom;
        if (halvo)
            QCOMPARE(stand.halvo.listenRate(), stand.rate());
        const int adapterResets = stand.halvo.resets;
        ask("at Connect", "b");

        // The upload: the boot ROM answers (over JTAG the flash writer); PROG
        // fills the adapter's programmer and leaves the MCU as it was.
        if (uploadTo("Upload", jtag ? Mcu::Writer : intoAdapter ? Mcu::Unheard : Mcu::Rom)) {
            if (intoAdapter)
                flashHolds("PROG: the adapter's programmer", stand.halvo.programmer);
            // (over JTAG a read brings the probe's monitor in: asked below)
            if (!jtag)
                ask("after an Upload", "read");
            asks("after an Upload", variables);
            ask("after an Upload", "b");
        }
        // What sends the reset request is refused through the adapter: it would
        // reset the adapter.
        if (halvo) {
            asks("after an Upload", resetting);
            if (stand.halvo.resets != adapterResets || stand.halvo.listenRate() != stand.rate())
                wrong << "the adapter was reset";
            go("after the refused commands", [] {}, now);
        }
        // Run: the program runs without the debugger (through the adapter after
        // Tool > Debugger off, below: the debugger cannot take a program that
        // runs back to the boot ROM there).
        if (!halvo && go("Run", [&] { w->ui->actionRun->trigger(); }, Mcu::Runs)) {
            if (jtag)
                flashHolds("Run: the MCU's flash", mcu.rom.memory);
            if (!mcu.isRunning())
                wrong << "Run: the simulated MCU runs no program";
            asks("after Run", {"read", "write", "p", "set var", "mon add", "SRAM Refresh", "registers Refresh", "b"});
        }

        if (uart) {
            // The debugger: a breakpoint halts the program, Remove All and
            // Continue leave it running under the debugger.
            go("Debugger", [&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug);
            ask("debugger on", "b");
            if (go("Start Debugging", [&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::Halted))
                asks("halted", {"read", "p", "SRAM Refresh"});
            go("Remove All", [&] { w->ui->actionRemove_All_Breakpoints->trigger(); }, Mcu::Halted);
            if (go("Continue", [&] { w->ui->actionContinue->trigger(); }, Mcu::RunsDebug))
                asks("under the debugger", {"read", "set var", "b", "SRAM Refresh"});
            go("Interrupt", [&] { w->ui->actionInterrupt->trigger(); }, Mcu::Halted);
            // Upload and Run from the halt.
            go("Upload at a halt", upload, Mcu::Rom);
            if (go("Run after a session", [&] { w->ui->actionRun->trigger(); }, Mcu::Runs))
                asks("Run after a session", {"write", "b"});
            // A halt again, and Disable Debugging: the program runs on without
            // the debugger.
            go("Debugger again", [&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug);
            ask("debugger on again", "b");
            go("Start Debugging again", [&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::Halted);
            if (go("Disable Debugging", [&] { w->ui->actionStop_Debugging->trigger(); }, Mcu::Runs))
                asks("after Disable Debugging", {"read", "p", "b"});
            // Halted, then Disconnect and Connect: the halted MCU answers.
            go("Debugger, third", [&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug);
            if (w->countActiveBreakpoints() == 0)
                typed("b " + atCount);
            go("Start Debugging, third", [&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::Halted);
            go("Disconnect", [&] { w->ui->sportdisconbtn->click(); }, Mcu::Gone);
            connectAgain("Connect again", Mcu::Unheard);
            asks("reconnected at a halt", {"b", "read", "write"});
            // A session again; at its halt the MCU goes silent, the port open.
            if (w->ui->actionDebugger->isChecked())
                go("Debugger off", [&] { w->ui->actionDebugger->trigger(); }, Mcu::Rom);
            go("Debugger, fourth", [&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug);
            if (w->countActiveBreakpoints() == 0)
                typed("b " + atCount);
            if (go("Start Debugging, fourth", [&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::Halted)) {
                peer.setSilent(true);
                w->ui->textBrowser->clear();
                w->ui->actionStep_Over->trigger();
                QTRY_VERIFY_WITH_TIMEOUT(!w->busy.inExchange(), McuPeer::ArrivalBoundMs * 4);
                McuPeer::spin(50);
                if (output().count("Step Over: no answer from the MCU, debugging ended") != 1
                    || output().count("ERR:") != 1)
                    wrong << "silent: Step Over said " + output().right(600);
                if (w->ui->mcuStateLabel->text() != "MCU Connected")
                    wrong << "silent: label " + w->ui->mcuStateLabel->text();
                now = Mcu::Silent;
                ask("silent", "read");
                peer.setSilent(false);
            }
        }

        if (jtag) {
            // Tool > Debugger off: said, and the probe's monitor has taken
            // debugging out of the MCU (the breakpoint registers disarmed);
            // a program that ran under the debugger starts again without it.
            const auto debuggerOff = [&](const QString& name, Mcu after) {
                if (!go(name, [&] { w->ui->actionDebugger->trigger(); }, after))
                    return;
                const quint32 sys = mcu.isRunning() ? mcu.mcu.reg(SimMcu::SysControl) : mcu.rom.memory.read(SimMcu::SysControl);
                if ((sys & 3u) != 0)
                    wrong << name + ": the breakpoint registers stay armed";
                if (output().count("Debugger off") != 1)
                    wrong << name + " said: " + output().right(400);
            };
            // The debugger without a breakpoint: the program runs under it.
            go("Debugger", [&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug);
            go("Start Debugging without a breakpoint", [&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::RunsDebug);
            if (mcu.isRunning()) {
                asks("running under the debugger", {"read", "p"});
                // Interrupt halts it, or says at once why not.
                w->ui->textBrowser->clear();
                const int wireBefore = peer.received().size();
                w->ui->actionInterrupt->trigger();
                McuPeer::spin(300);
                const bool halted =
                    simroad::settleControls(*w, [&] { return simstand::controlsAgainst(w, Mcu::Halted); }).isEmpty();
                if (!halted && (output().count("ERR: Interrupt: ") != 1 || peer.received().size() != wireBefore))
                    wrong << "Interrupt: neither halted nor said why: " + output().right(600);
                if (!halted) {
                    debuggerOff("Debugger off", Mcu::Runs);
                    if (!mcu.isRunning())
                        wrong << "Debugger off: the program does not run";
                }
            }
            // Upload from the probe's monitor.
            uploadTo("Upload from the monitor", Mcu::Writer);
            // Disconnect and Connect, a read that the probe's monitor answers:
            // the upload brings the flash writer back.
            go("Disconnect", [&] { w->ui->sportdisconbtn->click(); }, Mcu::Gone);
            QVERIFY(connectAgain("Connect again", Mcu::Writer));
            ask("connected again", "read 3");
            uploadTo("Upload after a read", Mcu::Writer);
            // Upload after Run: the flash writer comes back first, and the
            // program that ran stops.
            go("Run again", [&] { w->ui->actionRun->trigger(); }, Mcu::Runs);
            if (uploadTo("Upload after Run", Mcu::Writer) && mcu.isRunning())
                wrong << "Upload after Run: the program runs on";
            // A halt at a breakpoint, where it stands.
            go("Debugger, a breakpoint", [&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug);
            typed("b " + atCount);
            if (go("Start Debugging to the breakpoint", [&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::Halted)) {
                if (w->stopLocation.line != countLine)
                    wrong << "halted at line " + QString::number(w->stopLocation.line);
                asks("halted", {"p", "read"});
            }
            // The Probe Window's trace of count: one line that says why it did
            // not start, when it does not.
            debuggerOff("Debugger off at the halt", Mcu::Rom);
            KTDebugMon* probeWindow = w->getProbeWindow();
            probeWindow->moduleEdit->setText("main");
            probeWindow->nameEdit->setText("count");
            probeWindow->addressEdit->setText("1000100");
            w->ui->textBrowser->clear();
            probeWindow->traceButton->click();
            McuPeer::spin(100);
            if (output().count("ERR:") > 1)
                wrong << "trace: " + output().right(800);
            // A trace that started is stopped as a user stops it: the next
            // row in this window finds Trace on.
            if (probeWindow->isTracing())
                probeWindow->stopButton->click();
            QVERIFY(w->isPortOpen());
        }

        if (halvo) {
            if (!intoAdapter) {
                // Under the debugger, its breakpoint on a line never reached,
                // the program runs; Tool > Debugger off takes the breakpoint
                // registers out and lets it run on.
                go("Debugger", [&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug);
                ask("debugger on", "b", never);
                go("Start Debugging", [&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::RunsDebug);
                QTRY_VERIFY2(mcu.isRunning() && (mcu.mcu.reg(SimMcu::SysControl) & 3u) == 3u,
                             qPrintable(wrong.join("\n") + "\n" + output()));
                asks("under the debugger", {"read", "p", "set var", "b", "SRAM Refresh"});
                peer.clearReceived();
                if (go("Debugger off", [&] { w->ui->actionDebugger->trigger(); }, Mcu::Runs)) {
                    if ((mcu.mcu.reg(SimMcu::SysControl) & 3u) == 3u)
                        wrong << "Debugger off: the breakpoint registers stay armed: " + output();
                    if (!output().contains("the program runs on without the debugger"))
                        wrong << "Debugger off said: " + output();
                }
                if (peer.received().contains("\x11\x07") || !mcu.isRunning())
                    wrong << "Debugger off: reset, or the program stopped";
                asks("after Debugger off",
                     {"b", "read", "write", "p", "set var", "mon add", "SRAM Refresh", "registers Refresh", "reset"});
            }
            // Disconnect and Connect: the adapter is found at the rate it was
            // left at; the program that runs talks through it.
            go("Disconnect", [&] { w->ui->sportdisconbtn->click(); }, Mcu::Gone);
            const auto talking = [&] {
                if (!intoAdapter)
                    QTRY_VERIFY_WITH_TIMEOUT(w->getSportWindow()->toPlainText().contains("tick "), McuPeer::ArrivalBoundMs);
            };
            connectAgain("reconnected", intoAdapter ? Mcu::Unheard : Mcu::Runs);
            talking();
            asks("reconnected", {"b", "test FLASH 10000000 16", "p", "read"});
            go("Disconnect again", [&] { w->ui->sportdisconbtn->click(); }, Mcu::Gone);

            // A new window (the next session) opens the project and Connects.
            const int searched = stand.halvo.resets;
            Tarvik* first = w;
            first->hide();
            QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
            std::unique_ptr<Tarvik> next(new Tarvik(qApp));
            w = next.get();
            const auto back = qScopeGuard([&] {
                w->on_actionDisconnect_triggered();
                w = first;
                w->show();
            });
            w->show();
            w->openProject(tvk);
            QVERIFY(w->project);
            user.w = w;
            connectAgain("new window", intoAdapter ? Mcu::Unheard : Mcu::Runs);
            talking();
            asks("new window", {"scan", "set clk 12", "read", "p"});
            if (stand.halvo.resets - searched > 2 || stand.halvo.listenRate() != stand.rate())
                wrong << "the adapter left at " + QString::number(stand.halvo.listenRate());
            user.w = first;
        }

        if (!jtag) {
            // The port lost: nothing answers, and nothing asks for the box.
            peer.hangUp();
            QTRY_VERIFY_WITH_TIMEOUT(!w->isPortOpen(), McuPeer::ArrivalBoundMs);
            go("port lost", [] {}, Mcu::Gone);
            asks("port lost", {"read", "write", "p", "set var", "mon add", "b", "SRAM Refresh", "registers Refresh"});
            if (std::any_of(w->breakpoints.begin(), w->breakpoints.end(),
                            [](const BreakpointRecord& b) { return b.line >= 0; }))  // (a road that listed one)
                ask("port lost", "del");
        }
    } else {
        // One state, reached as a user reaches it with the project's load
        // type; in it the actions below. A new session: a new window opens
        // the project of the earlier one, whose Build Debug the MCU may run.
        const bool talks = state == "new session, runs and talks";
        std::unique_ptr<Tarvik> nextWindow;
        Tarvik* first = w;
        const auto back = qScopeGuard([&] {
            if (nextWindow) {
                w->on_actionDisconnect_triggered();
                w = first;
                w->show();
            }
        });
        if (state.startsWith("new session")) {
            first->hide();
            QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
            nextWindow.reset(new Tarvik(qApp));
            w = nextWindow.get();
            w->show();
            w->openProject(tvk);
            QVERIFY(w->project);
            user.w = w;
            if (talks)
                QVERIFY2(mcu.runImage(elf, &failed), qPrintable(failed));
        }
        // The program runs and prints (not halted in its debug monitor).
        bool halted = false;
        const auto programTalks = [&] { return mcu.isRunning() && !halted; };
        const auto terminalTalks = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(w->getSportWindow()->toPlainText().contains("tick "), McuPeer::ArrivalBoundMs);
        };
        // What Connect finds: over JTAG the probe's reset brings the flash
        // writer in; elsewhere a program that talks, or nothing heard.
        const auto connected = [&] {
            const bool runs = !jtag && programTalks();
            const bool ok = connectAgain("Connect", jtag ? Mcu::Writer : runs ? Mcu::Runs : Mcu::Unheard);
            if (ok && runs)
                terminalTalks();
            return ok;
        };
        const auto halt = [&] {
            go("Debugger", [&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug);
            ask("debugger on", "b");
            halted = go("Start Debugging", [&] { w->ui->actionStart_Debugging->trigger(); }, Mcu::Halted);
        };
        QVERIFY(connected());
        if (uart || halvo)
            w->romVersion = rom;
        if (!state.startsWith("new session"))
            uploadTo("Upload", jtag ? Mcu::Writer : intoAdapter ? Mcu::Unheard : Mcu::Rom);
        if (state.endsWith("after Run") || state == "reset button, running" || state == "after a memory test")
            go("Run", [&] { w->ui->actionRun->trigger(); }, Mcu::Runs);
        if (state.endsWith("at a halt") || state == "reset button, halted")
            halt();
        if (state == "debug stage")
            go("Debugger", [&] { w->ui->actionDebugger->trigger(); }, Mcu::RomDebug);
        if (state.startsWith("reset button")) {
            // The program in flash runs after the button, else the boot
            // ROM answers.
            const int greeted = w->greetingsSeen;
            mcu.pressReset();
            QTRY_VERIFY_WITH_TIMEOUT(w->greetingsSeen > greeted, McuPeer::ArrivalBoundMs);
            McuPeer::spin(200);
            halted = false;
            go("reset button", [] {}, mcu.isRunning() ? Mcu::Runs : Mcu::Rom);
        }
        if (state == "after a memory test") {
            // The flash test on a good flash, from a program that runs: it
            // passes, and the boot ROM that served it answers (refused
            // through the adapter, which it would reset).
            ask("after Run", "test FLASH 10000000 16");
            if (output().contains("Flash Test Failed"))
                wrong << "test FLASH: " + output().right(600);
            if (!halvo)
                go("after the flash test", [] {}, Mcu::Rom);
        }
        if (state.startsWith("reconnected")) {
            go("Disconnect", [&] { w->ui->sportdisconbtn->click(); }, Mcu::Gone);
            connected();
        }
        if (state.startsWith("new process")) {
            // The window lets the port go; a new process opens the project,
            // Connects, and asks; then Upload. This window Connects again
            // after it: the simulated MCU still answers.
            go("Disconnect", [&] { w->ui->sportdisconbtn->click(); }, Mcu::Gone);
            const Mcu there = jtag ? Mcu::Writer : programTalks() ? Mcu::Runs : Mcu::Unheard;
            simroad::Session session;
            session.project = tvk;
            session.port = peer.slavePath();
            session.rate = stand.rate();
            session.link = link;
            session.connected = simstand::labelOf(there);
            // (over JTAG a read brings the probe's monitor in, which an
            // upload takes out again)
            for (const QString name : {"p level", "set var", "mon add", "read"}) {
                const simstand::Outcome want = simstand::expected(link, techIndex, there, name);
                session.actions << simroad::Session::Action{simstand::action(name).typed, want.line,
                                                            simstand::action(name).done, want.boxes,
                                                            jtag && name == "read" ? "MCU Run in ROM" : QString()};
            }
            // Done, or refused where the reset button starts the program in
            // flash: no reset request may pass the adapter.
            session.actions << simroad::Session::Action{
                "Upload", QString(), loaded, {}, "MCU Run in ROM",
                halvo ? "Disconnect, untick \"Use Debug Interface\", Connect to the MCU's own UART, then Upload"
                      : QString()};
            const int resets = stand.halvo.resets;
            // Through the adapter this process comes to the line late, as a
            // busy machine does: the adapter still hears each piece at the
            // rate the new process wrote it at (its search changes the rate
            // 30 ms after each reset request).
            wrong << simroad::inNewProcess(session, "newProcessHalf", [&] { mcu.pressReset(); }, &peer, halvo ? 60 : 0);
            // The adapter's search ends at the rate it listens at.
            if (halvo && (stand.halvo.resets - resets > 2 || stand.halvo.listenRate() != stand.rate()))
                wrong << "the new process left the adapter at " + QString::number(stand.halvo.listenRate());
            halted = false;  // (its upload took the halt away)
            connected();
            // Over JTAG the program the new process loaded runs, past the
            // breakpoint a halt of this window left in its register.
            const int halts = mcu.mcu.debugHalts;
            if (jtag && go("Run after the new process", [&] { w->ui->actionRun->trigger(); }, Mcu::Runs)) {
                McuPeer::spin(300);
                if (!mcu.isRunning())
                    wrong << "Run after the new process: the simulated MCU runs no program";
                if (mcu.mcu.debugHalts != halts)
                    wrong << "Run after the new process: the program halted at a breakpoint";
            }
        }
        if (talks)
            terminalTalks();

        // The actions, as a user types them: what the rule says.
        asks(state, {"read", "p level", "set var", "mon add", "b"});
        // A program that runs without the debugger takes no jump: refused
        // at once (T4 to D6 with their readiness box), nothing on the wire.
        if (now == Mcu::Runs) {
            w->ui->textBrowser->clear();
            user.boxes.clear();
            const int wireBefore = peer.received().size();
            typed("jump 10000000");
            McuPeer::spin(50);
            const QString line = "ERR: the command jump: the program on the MCU is running and takes no write; halt "
                                 "it first ("
                                 + QString(jtag ? "Tool > Debugger" : "Interrupt while debugging, otherwise Tool > Debugger")
                                 + ")";
            if (techIndex <= 2 ? user.boxes != QStringList{"MCU not ready: Please switch MCU to User debug program"}
                                     || output().contains("ERR:")
                               : !user.boxes.isEmpty() || output().count(line) != 1 || output().count("ERR:") != 1)
                wrong << "jump: not refused at once: " + output().right(400) + user.boxes.join(" | ");
            if (peer.received().size() != wireBefore)
                wrong << "jump: on the wire: " + QString::fromLatin1(peer.received().mid(wireBefore).left(60).toHex());
        }
        // The actions changed nothing of what the MCU does.
        go("after the actions", [] {}, now);
    }
    if (!w->monitoredVars.isEmpty())
        wrong << "the watch list took count";
    wrong << user.missed;
    for (const QString& differs : qAsConst(wrong))
        qWarning().noquote() << differs;  // the whole list: a failure's message is cut short
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

QTEST_MAIN(TestSimLinkRoad)
#include "test_simlinkroad.moc"
