// The controls and the wire through the Halvo adapter, beside the road of
// every link (test_simlinkroad), and after a flash test: Connect in a new
// process after an Upload, with the program left running by Tool > Debugger
// off and at a halt, the project as New Project writes it; the console's raw
// send of the reset pair. Every action is done, or refused at once in one
// line with its remedy and nothing on the wire; nothing resets the adapter,
// which keeps the link's rate. The flash test on the MCU's own UART passes
// on a good flash, refuses a start outside the flash before anything goes
// out, and leaves the boot ROM answering.
#include "monitorrig.h"
#include "testshard.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "bootloaderdialog.h"
#include "ktclicklabel.h"
#include "persona_halvo.h"
#include "simmcu.h"
#include "simroad.h"
#include "simstand.h"
#include "simtech.h"
#include "tarvikform.h"

namespace {

// Above the adapter's candidates of 9600 to 38400: Connect leaves the
// adapter at it, and only a search that tries it finds the adapter again.
const int Rate = 115200;

// The counting program with a function it never calls: a breakpoint there
// leaves it running under the debugger.
// A global its start-up gives a value.
const QByteArray Source = QByteArray(simroad::tickProgram()).replace("int count;\n", "int count;\nint level = 42;\n")
                          + "\nvoid never(void)\n{\n    count = 0;\n}\n";


// What the label and the buttons show.
struct Shown
{
    const char* label;
    bool debugger;   // Tool > Debugger checked
    bool interrupt;  // Interrupt enabled
};

// One window on the simulated MCU, its project as New Project writes it.
struct Road
{
    MonitorRig r;
    QStringList wrong;
    Tarvik& w = *r.w;

    QString output() const { return r.output(); }

    void typed(const QString& line)
    {
        w.ui->lineEdit->setText(line);
        QTest::keyClick(w.ui->lineEdit, Qt::Key_Return);
    }

    // Waits (bounded) for no exchange under way; then the controls against
    // what they must show.
    void check(const QString& state, const Shown& shown)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!w.busy.inExchange(), McuPeer::ArrivalBoundMs);
        const struct
        {
            const char* name;
            bool on, wanted;
        } checks[] = {
            {"Debugger checked", w.ui->actionDebugger->isChecked(), shown.debugger},
            {"Interrupt", w.ui->actionInterrupt->isEnabled(), shown.interrupt},
            {"Debug menu", w.ui->menuDebug->isEnabled(), shown.debugger},
            {"Debugger enabled", w.ui->actionDebugger->isEnabled(), true},
            {"Upload", w.ui->actionUpload->isEnabled(), true},
            {"Run", w.ui->actionRun->isEnabled(), true},
            {"Connect", w.ui->sportconbtn->isEnabled(), false},
        };
        if (w.ui->mcuStateLabel->text() != shown.label)
            wrong << state + ": label " + w.ui->mcuStateLabel->text() + ", not " + shown.label;
        for (const auto& c : checks)
            if (c.on != c.wanted)
                wrong << state + ": " + c.name + (c.on ? " on" : " off");
    }

    // A console command in a state: done when `line` is empty (something
    // went out, no error), else refused in that one line, no box, nothing
    // on the wire.
    void ask(const QString& state, const QString& command, const QString& line, const QString& done = QString())
    {
        McuPeer::spin(100);  // what went out before has come
        w.ui->textBrowser->clear();
        r.prompts.clear();
        const int before = r.peer.received().size();
        typed(command);
        QTRY_VERIFY_WITH_TIMEOUT(!w.busy.inExchange(), McuPeer::ArrivalBoundMs);
        McuPeer::spin(100);  // what was written would have come by now
        const QString out = output();
        const QByteArray wire = r.peer.received().mid(before);
        const QString row = state + ": " + command + ": ";
        if (line.isEmpty()) {
            if (out.contains("ERR:") || wire.isEmpty() || !out.contains(done) || !r.prompts.records.isEmpty())
                wrong << row + "not done: " + out.right(600) + r.prompts.texts().join(" | ");
            return;
        }
        if (out.count("ERR: " + line) != 1 || out.count("ERR:") != 1)
            wrong << row + "not one line \"" + line + "\": " + out.right(600);
        // T4 to D6 show their readiness box before the rule's line, as they
        // always have; nothing else shows a box.
        const bool boxed = line.contains(": the program on the MCU ") || line.contains(": the debugger is off");
        const QStringList boxes = boxed && w.project && w.project->getTechIndex() <= 2
                                      ? QStringList{"Please switch MCU to User debug program"}
                                      : QStringList();
        if (r.prompts.texts() != boxes)
            wrong << row + "boxes " + r.prompts.texts().join(" | ");
        if (!wire.isEmpty())
            wrong << row + "on the wire: " + QString::fromLatin1(wire.toHex(' ').left(120));
    }

    // Connect through the adapter (or not) at the rate.
    void connectAt(bool viaAdapter)
    {
        w.ui->useDebugInterface->setChecked(viaAdapter);
        r.chooseLine(Rate);
        w.ui->textBrowser->clear();
        w.ui->sportconbtn->click();
    }

    // Upload with the dialog as the project fills it, at the link's rate:
    // empty when the program was reported loaded without an error.
    QString upload(const QString& image)
    {
        w.ui->textBrowser->clear();
        w.ui->actionUpload->trigger();
        if (!w.loadDialog->isVisible())
            return "no load dialog: " + output();
        if (w.loadDialog->halvoBox->isChecked())
            QTest::keyClick(w.loadDialog->halvoBox, Qt::Key_Space);
        w.loadDialog->setLoadSpeed(Rate);
        w.loadDialog->okButton->click();
        const QString loaded = "Loaded " + QString::number(simroad::programWords(image)) + " line code to 10000000";
        return output().contains(loaded) && !output().contains("ERR:") ? QString() : output().right(1500);
    }

    // New Project of the technology, the load type a user adds to its
    // text, Build Debug: the image, empty when none.
    QString build(const QString& folder, const QString& tech, const QString& loadType)
    {
        if (!simroad::newProject(w, folder, "blink", tech, Source))
            return QString();
        if (loadType != "ROM") {
            w.project->projectEditor->appendPlainText("LOADTYPE = " + loadType);
            w.ui->actionSave_Project->trigger();
        }
        w.ui->actionBuild_Debug->trigger();
        simroad::waitForBuild(w);
        const QString image = QDir(w.project->getPath()).filePath(w.project->getBinaryPath());
        return w.project->isDebugBuild() && QFile::exists(image) ? image : QString();
    }
};

// The breakpoint's place on the line the program never reaches.
QString neverLine()
{
    return "main.c:" + QString::number(simroad::lineOf(QString::fromLatin1(Source), "count = 0;"));
}

// Every load type: PROG into the adapter's programmer, the others into the
// MCU behind it.
const QStringList LoadTypes = {"ROM", "ROM2", "FLASH", "FLASH_ROM", "PROG"};

// The reset request's refusal of a command.
QString adapterRefusal(const QString& action)
{
    return action + simstand::AdapterRefusal + action;
}

// Under the debugger, its breakpoint on a line never reached, the program
// runs; Tool > Debugger off takes the breakpoint registers out and lets it
// run on.
void debuggerOnAndOff(Road& road, SimMcuPersona& mcu)
{
    simroad::ResetButton button([&mcu] { mcu.pressReset(); });
    const QString mainFile = road.w.project->getPath() + "/main.c";
    road.w.openFileInEditor(mainFile, true);
    Prompts::setAnswerer(&button);
    road.w.ui->textBrowser->clear();
    road.w.ui->actionDebugger->trigger();
    road.check("Debugger", {"MCU Debug Stage", true, false});
    const QString never = neverLine();
    road.typed("b " + never);
    road.w.ui->actionStart_Debugging->trigger();
    road.check("under the debugger", {"MCU Run in Flash", true, true});
    QTRY_VERIFY2(mcu.isRunning() && (mcu.mcu.reg(SimMcu::SysControl) & 3u) == 3u,
                 qPrintable(road.wrong.join("\n") + "\n" + road.output()));
    Prompts::setAnswerer(&road.r.prompts);

    // Tool > Debugger off: the breakpoint registers are taken out, the
    // program runs on without the debugger.
    road.r.peer.clearReceived();
    road.w.ui->textBrowser->clear();
    road.w.ui->actionDebugger->trigger();
    road.check("Debugger off", {"MCU Run in Flash", false, false});
    if ((mcu.mcu.reg(SimMcu::SysControl) & 3u) == 3u)
        road.wrong << "Debugger off: the breakpoint registers stay armed: " + road.output();
    if (road.output().contains("ERR:") || !road.output().contains("the program runs on without the debugger"))
        road.wrong << "Debugger off said: " + road.output();
    if (road.r.peer.received().contains("\x11\x07") || !mcu.isRunning())
        road.wrong << "Debugger off: reset, or the program stopped";
    road.ask("after Debugger off", "b " + never,
              "breakpoint at " + never + ": the debugger is off; switch it on with Tool > Debugger first");
    road.ask("after Debugger off", "read 1000100",
              "read: the program on the MCU is running and answers no read; halt it first (Interrupt while "
              "debugging, otherwise Tool > Debugger)");
    road.ask("after Debugger off", "reset", adapterRefusal("reset"));
}

} // namespace

// The adapter and the simulated MCU behind it, on one technology; a road
// wires its window's port to the adapter.
struct Stand
{
    explicit Stand(const QString& tech)
        : techIndex(SimTechnology::names().indexOf(tech)), mcu(techIndex, SimMcuPersona::romGenerationOf(techIndex))
    {
    }
    void wire(Road& road)
    {
        road.r.peer.setPersona(&halvo);
        halvo.setTarget(&mcu);
    }
    int techIndex;
    HalvoPersona halvo{9600};
    SimMcuPersona mcu;
    QTemporaryDir dir;
};

class TestSimAdapterStates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL")); }
    void init() { TESTSHARD_SKIP_OTHERS(); }
    void newProcess_data();
    void newProcess();
    void flashTestOnUart_data();
    void flashTestOnUart();
    void rawResetPair_data();
    void rawResetPair();
    void reload_data();
    void reload();
    void connectUnticked_data();
    void connectUnticked();
    // The second half of a row, run in a new process by the row.
    void newProcessHalf() { simroad::sessionHalf(); }
};

// The program left running by Tool > Debugger off, then Disconnect: a new
// process opens the project and Connects through the adapter, which it
// finds at the rate this one left it at, and finds what it says; the adapter
// then answers this window again. (After an Upload and at a halt: the states
// of every link, test_simlinkroad.)
void TestSimAdapterStates::newProcess_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("loadType");
    QTest::addColumn<QString>("state");
    // The load types into the MCU take turns.
    const QStringList techs = SimTechnology::names();
    for (int t = 0; t < techs.size(); ++t) {
        const QString type = LoadTypes.at((t + 1) % 4);
        QTest::addRow("%s %s running", qPrintable(techs.at(t)), qPrintable(type)) << techs.at(t) << type << "running";
    }
}

void TestSimAdapterStates::newProcess()
{
    QFETCH(QString, tech);
    QFETCH(QString, loadType);
    QFETCH(QString, state);
    Stand stand(tech);
    auto& [techIndex, halvo, mcu, dir] = stand;
    Road road;
    stand.wire(road);
    const QString image = road.build(dir.path(), tech, loadType);
    QVERIFY2(!image.isEmpty(), qPrintable(road.output().right(1500)));
    simroad::ResetButton button([&stand] { stand.mcu.pressReset(); });
    Prompts::setAnswerer(&button);
    road.connectAt(true);
    QVERIFY(road.w.isPortOpen());
    const QString failed = road.upload(image);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    if (state == "running")
        debuggerOnAndOff(road, mcu);
    if (state == "at a halt") {
        road.w.openFileInEditor(road.w.project->getPath() + "/main.c", true);
        road.w.ui->actionDebugger->trigger();
        const int line = simroad::lineOf(QString::fromLatin1(Source), "count++;");
        road.typed("b main.c:" + QString::number(line));
        // The halt comes after Start Debugging's exchanges, as the window
        // shows it; the core then runs the program's debug monitor.
        QVERIFY2(simroad::haltThrough(road.w, mcu, road.w.ui->actionStart_Debugging),
                 qPrintable(road.output().right(1500)));
        road.check("at a halt", {"MCU Debug Stage", true, false});
        if (road.w.getStopLocation().line != line)
            road.wrong << "at a halt: stopped at line " + QString::number(road.w.getStopLocation().line);
    }
    road.w.ui->sportdisconbtn->click();

    simroad::Session session;
    session.project = road.w.project->getPath() + "/blink.tvk";
    session.port = road.r.peer.slavePath();
    session.rate = Rate;
    session.link = "halvo";
    const bool runs = state == "running";
    session.connected = runs ? "MCU Run in Flash" : "MCU Connected";
    const QStringList box = techIndex <= 2 ? QStringList{"Please switch MCU to User debug program"} : QStringList();
    const QString halt = "; halt it first (Interrupt while debugging, otherwise Tool > Debugger)";
    const QString unheard = ": the MCU has not been heard since Connect, what it runs is not known; start the "
                            "program under the debugger (Tool > Debugger, Start Debugging) and halt it first";
    const QString running = ": the program on the MCU is running and ";
    if (runs)
        session.actions = {{"read 1000100", "read" + running + "answers no read" + halt, QString(), box, QString()},
                           {"p count", "p" + running + "answers no read" + halt, QString(), box, QString()},
                           {"set var count 5", "set var" + running + "takes no write" + halt, QString(), box, QString()},
                           {"mon add count", "mon add" + running + "answers no read" + halt, QString(), box, QString()}};
    else
        session.actions = {{"read 1000100", QString(), "addr: 1000100", {}, QString()},
                           {"p count", "p" + unheard, QString(), box, QString()},
                           {"set var count 5", "set var" + unheard, QString(), box, QString()},
                           {"mon add count", "mon add" + unheard, QString(), box, QString()},
                           // Done, or refused where the reset button starts the
                           // program in flash: no reset request may pass the adapter.
                           {"Upload", QString(),
                            "Loaded " + QString::number(simroad::programWords(image)) + " line code to 10000000", {},
                            "MCU Run in ROM",
                            "Disconnect, untick \"Use Debug Interface\", Connect to the MCU's own UART, then Upload"}};
    const int resets = halvo.resets;
    QStringList wrong = road.wrong;
    wrong << simroad::inNewProcess(session, "newProcessHalf", [&stand] { stand.mcu.pressReset(); }, &road.r.peer);
    // The adapter's search ends at the rate it listens at: no reset beyond it.
    if (halvo.resets - resets > 2 || halvo.listenRate() != Rate)
        wrong << "the new process left the adapter at " + QString::number(halvo.listenRate());
    // This window Connects again: the adapter answers at the rate.
    road.connectAt(true);
    if (!road.w.isPortOpen() || !road.output().contains("detect Halvo baudrate at " + QString::number(Rate)))
        wrong << "Connect after the new process: " + road.output();
    road.w.on_actionDisconnect_triggered();
    for (const QString& differs : qAsConst(wrong))
        qWarning().noquote() << differs;
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

void TestSimAdapterStates::flashTestOnUart_data()
{
    QTest::addColumn<QString>("tech");
    QTest::newRow("T4") << "T4";
    QTest::newRow("Y6") << "Y6";
}

void TestSimAdapterStates::flashTestOnUart()
{
    QFETCH(QString, tech);
    const int techIndex = SimTechnology::names().indexOf(tech);
    SimMcuPersona mcu(techIndex, SimMcuPersona::romGenerationOf(techIndex));
    QTemporaryDir dir;
    Road road;
    road.r.peer.setPersona(&mcu);
    const QString image = road.build(dir.path(), tech, "ROM");
    QVERIFY2(!image.isEmpty(), qPrintable(road.output().right(1500)));
    simroad::ResetButton button([&mcu] { mcu.pressReset(); });
    Prompts::setAnswerer(&button);
    road.connectAt(false);
    QVERIFY(road.w.isPortOpen());
    const QString failed = road.upload(image);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    road.w.ui->actionRun->trigger();
    QTRY_VERIFY2(mcu.isRunning(), qPrintable(road.output()));
    road.check("after Run", {"MCU Run in Flash", false, false});
    Prompts::setAnswerer(&road.r.prompts);

    // The flash test on a good flash, from a program that runs: it passes,
    // and the boot ROM that served it answers.
    road.ask("after Run", "test FLASH 10000000 16", QString(), "Flash Test Passed");
    if (road.output().contains("Flash Test Failed"))
        road.wrong << "test FLASH: " + road.output();
    road.check("after a flash test", {"MCU Run in ROM", false, false});
    road.ask("after a flash test", "read 10000000 2", QString(), "addr: 10000000");
    road.ask("after a flash test", "write 1000200 5", QString());
    const QString atCount = "main.c:" + QString::number(simroad::lineOf(QString::fromLatin1(Source), "count++;"));
    road.ask("after a flash test", "b " + atCount,
             "breakpoint at " + atCount + ": the debugger is off; switch it on with Tool > Debugger first");
    road.ask("after a flash test", "p count", "p: the program on the MCU has not started (its boot ROM answers); "
                                              "start it under the debugger (Tool > Debugger, Start Debugging) and "
                                              "halt it first");
    // A start outside the flash: nothing erased, nothing sent.
    for (const char* start : {"20000000", "0"}) {
        road.w.ui->textBrowser->clear();
        const int before = road.r.peer.received().size();
        road.typed(QString("test FLASH %1 16").arg(start));
        McuPeer::spin(100);
        if (!road.output().contains("Flash Test Failed: flash start address is not in the range")
            || road.r.peer.received().size() != before)
            road.wrong << QString("test FLASH at %1: ").arg(start) + road.output();
    }
    road.ask("after a refused flash test", "read 1000100", QString(), "addr: 1000100");
    road.check("after a refused flash test", {"MCU Run in ROM", false, false});
    road.w.on_actionDisconnect_triggered();
    for (const QString& differs : qAsConst(road.wrong))
        qWarning().noquote() << differs;
    QVERIFY2(road.wrong.isEmpty(), qPrintable(road.wrong.join("\n")));
}

void TestSimAdapterStates::rawResetPair_data()
{
    QTest::addColumn<QString>("tech");
    for (const char* tech : {"D6", "Y6"})
        QTest::newRow(tech) << QString(tech);
}

// The console's raw send through the adapter: the reset pair in it is
// refused as the console's reset is (it would reset the adapter), other
// bytes go out.
void TestSimAdapterStates::rawResetPair()
{
    QFETCH(QString, tech);
    Stand stand(tech);
    auto& [techIndex, halvo, mcu, dir] = stand;
    Road road;
    stand.wire(road);
    QVERIFY(simroad::newProject(road.w, dir.path(), "blink", tech, Source));
    road.connectAt(true);
    QVERIFY2(road.w.isPortOpen(), qPrintable(road.output()));
    const int resets = halvo.resets;
    road.check("Connect", {"MCU Connected", false, false});
    for (const char* command : {"sendx 11 7", "sendx 11 7 0", "sendx 0 11 7"})
        road.ask("Connect", command, adapterRefusal("sendx"));
    if (halvo.resets != resets || halvo.listenRate() != Rate)
        road.wrong << "the adapter was reset";
    road.check("after the refused sends", {"MCU Connected", false, false});
    road.ask("Connect", "sendx 41 42", QString());
    road.w.on_actionDisconnect_triggered();
    for (const QString& differs : qAsConst(road.wrong))
        qWarning().noquote() << differs;
    QVERIFY2(road.wrong.isEmpty(), qPrintable(road.wrong.join("\n")));
}

void TestSimAdapterStates::reload_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("state");
    for (const QString& tech : SimTechnology::names())
        for (const char* state : {"at a halt", "under the debugger"})
            QTest::addRow("%s %s", qPrintable(tech), state) << tech << QString(state);
}

// Upload through the adapter at a halt and under the debugger, as the guide
// says to reload: the MCU's reset button asked for with the reset box, where
// it brings the boot ROM (the 2.0 monitor's load writes no flash header),
// and the load done; the new program's values after it. Where the reset
// button starts the program in flash again, Upload says at once what works.
void TestSimAdapterStates::reload()
{
    QFETCH(QString, tech);
    QFETCH(QString, state);
    Stand stand(tech);
    Road road;
    stand.wire(road);
    const QString image = road.build(stand.dir.path(), tech, "ROM");
    QVERIFY2(!image.isEmpty(), qPrintable(road.output().right(1500)));
    const QString elf = QFileInfo(image).path() + "/" + QFileInfo(image).completeBaseName();
    simroad::ResetButton button([&stand] { stand.mcu.pressReset(); });
    Prompts::setAnswerer(&button);
    road.connectAt(true);
    QVERIFY(road.w.isPortOpen());
    QString failed = road.upload(image);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    road.w.openFileInEditor(road.w.project->getPath() + "/main.c", true);
    road.w.ui->actionDebugger->trigger();
    road.check("Debugger", {"MCU Debug Stage", true, false});
    const QString atCount = "main.c:" + QString::number(simroad::lineOf(QString::fromLatin1(Source), "count++;"));
    if (state == "at a halt") {
        road.typed("b " + atCount);
        QVERIFY2(simroad::haltThrough(road.w, stand.mcu, road.w.ui->actionStart_Debugging),
                 qPrintable(road.output().right(1500)));
        road.check(state, {"MCU Debug Stage", true, false});
    } else {
        road.typed("b " + neverLine());
        road.w.ui->actionStart_Debugging->trigger();
        road.check(state, {"MCU Run in Flash", true, true});
        QTRY_VERIFY(stand.mcu.isRunning());
    }

    // The reload: where the reset button brings the boot ROM, its box, then
    // the load.
    button.titles.clear();
    const int resets = stand.halvo.resets;
    failed = road.upload(image);
    if (stand.halvo.resets != resets || stand.halvo.listenRate() != Rate)
        road.wrong << "the adapter was reset";
    if (SimMcuPersona::romGenerationOf(stand.techIndex) >= 3) {
        // Its boot ROM starts the program the last load put in flash: no
        // reset box, one line that names what works.
        const QString line = "ERR: Upload: ";
        if (road.output().count("ERR:") != 1 || !road.output().contains(line)
            || !road.output().contains("Disconnect, untick \"Use Debug Interface\", Connect to the MCU's own UART, "
                                       "then Upload")
            || road.output().contains("not reached"))
            road.wrong << state + ": Upload said: " + road.output();
        if (!button.titles.isEmpty())
            road.wrong << state + ": boxes " + button.titles.join(" | ");
    } else {
        if (!failed.isEmpty() || button.titles != QStringList{"reset MCU"})
            road.wrong << state + ": Upload: " + failed + " boxes " + button.titles.join(" | ");
        road.check("after the reload", {"MCU Run in ROM", false, false});
        const QString differs = simroad::flashAgainstElf(stand.mcu.rom.memory, elf);
        if (!differs.isEmpty())
            road.wrong << "after the reload: flash " + differs;
        // The new program's values: its start-up's, at the first halt.
        road.w.ui->actionDebugger->trigger();
        road.check("Debugger after the reload", {"MCU Debug Stage", true, false});
        road.w.ui->actionRemove_All_Breakpoints->trigger();
        road.typed("b " + atCount);
        if (!simroad::haltThrough(road.w, stand.mcu, road.w.ui->actionStart_Debugging))
            road.wrong << "after the reload: no halt: " + road.output().right(1500);
        road.ask("after the reload", "p level", QString(), "level = 42");
        road.ask("after the reload", "p count", QString(), "count = 0");
    }
    road.w.on_actionDisconnect_triggered();
    for (const QString& differs : qAsConst(road.wrong))
        qWarning().noquote() << differs;
    QVERIFY2(road.wrong.isEmpty(), qPrintable(road.wrong.join("\n")));
}

void TestSimAdapterStates::connectUnticked_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<int>("adapterAt");
    for (const char* tech : {"T5", "Y6"})
        for (int rate : {9600, Rate})
            QTest::addRow("%s, the adapter at %d", tech, rate) << QString(tech) << rate;
}

// Connect to the adapter with "Use Debug Interface" unticked, the MCU's
// greeting passing it; then Upload: loaded where nothing it sends is the
// adapter's, else the adapter is found by its greeting after the reset
// request it took, and one line names the load and says to tick the box
// (no inner step).
void TestSimAdapterStates::connectUnticked()
{
    QFETCH(QString, tech);
    QFETCH(int, adapterAt);
    Stand stand(tech);
    Road road;
    stand.wire(road);
    const QString image = road.build(stand.dir.path(), tech, "ROM");
    QVERIFY2(!image.isEmpty(), qPrintable(road.output().right(1500)));
    simroad::ResetButton button([&stand] { stand.mcu.pressReset(); });
    Prompts::setAnswerer(&button);
    if (adapterAt != 9600) {
        // An earlier Connect through it left it at the rate.
        road.connectAt(true);
        QVERIFY(road.w.isPortOpen());
        road.w.ui->sportdisconbtn->click();
        QCOMPARE(stand.halvo.listenRate(), adapterAt);
    }
    road.w.ui->useDebugInterface->setChecked(false);
    road.r.chooseLine(adapterAt);
    road.w.ui->textBrowser->clear();
    road.w.ui->sportconbtn->click();
    QVERIFY(road.w.isPortOpen());
    const QString connectSaid = road.output();
    // The MCU's reset button: its greeting passes the adapter.
    const int greeted = road.w.greetingsSeen;
    stand.mcu.pressReset();
    QTRY_VERIFY_WITH_TIMEOUT(road.w.greetingsSeen > greeted, McuPeer::ArrivalBoundMs);
    McuPeer::spin(200);
    road.w.ui->textBrowser->clear();
    const QString failed = road.upload(image);
    const QString out = road.output();
    // Loaded where nothing reaches the adapter (the 2.0 monitor sends no
    // reset request), else one line that names the load and the box.
    const QString elf = QFileInfo(image).path() + "/" + QFileInfo(image).completeBaseName();
    const bool loaded = failed.isEmpty() && simroad::flashAgainstElf(stand.mcu.rom.memory, elf).isEmpty();
    const QString tick = "Disconnect, tick \"Use Debug Interface\", Connect, then Upload";
    if (!loaded
        && (out.count("ERR:") != 1 || !(out.contains("ERR: Upload") || out.contains("ERR: Load failed: "))
            || !out.trimmed().endsWith(tick) || out.contains("not reached") || out.contains("fail at")))
        road.wrong << "Upload said: " + out + "\nConnect said: " + connectSaid;
    road.w.on_actionDisconnect_triggered();
    for (const QString& differs : qAsConst(road.wrong))
        qWarning().noquote() << differs;
    QVERIFY2(road.wrong.isEmpty(), qPrintable(road.wrong.join("\n")));
}

QTEST_MAIN(TestSimAdapterStates)
#include "test_simadapterstates.moc"
