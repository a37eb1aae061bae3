// Actions pressed while the project read runs beside the window (Open
// Project of a project as New Project writes it, built once with Build
// Debug, whose main.c includes a header of many macros): each returns with
// the read still under way, the window never waits for the read on its own
// thread, and what needs the read goes on as it ends, with the result it
// has without the read: the simulated MCU's program uploaded and its
// variables listed, the Debugger's line, the session's halt at the
// breakpoint, a step's halt.
#include <QtTest>

#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

#include "ktdebugmon.h"
#include "ktplotgroup.h"
#include "prompts.h"
#include "recordsetup.h"
#include "simroad.h"

namespace {

const char* const Program = "#include \"regs.h\"\n"
                            "int count;\n"
                            "int total;\n"
                            "\n"
                            "int main(void)\n"
                            "{\n"
                            "    while (1) {\n"
                            "        count++;\n"
                            "        total += REG_7;\n"
                            "    }\n"
                            "}\n";

// Enough macros that the read outlasts each action on a quiet machine.
const int Macros = 200000;

QByteArray regsHeader()
{
    QByteArray header;
    for (int i = 0; i < Macros; ++i)
        header += "#define REG_" + QByteArray::number(i) + " 0x" + QByteArray::number(i % 4096 + 1, 16) + "\n";
    return header;
}

// The names the probe window's variable tree lists.
QStringList treeNames(QTreeWidget* tree)
{
    QStringList names;
    if (!tree)
        return names;
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        items << tree->topLevelItem(i);
    while (!items.isEmpty()) {
        QTreeWidgetItem* item = items.takeFirst();
        names << item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            items << item->child(i);
    }
    names.sort();
    return names;
}

} // namespace

class TestSimReadWait : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder prompts;
    std::unique_ptr<Tarvik> w;
    std::unique_ptr<McuPeer> peer;
    std::unique_ptr<SimMcuPersona> sim;
    QString dir, image;
    // Of the last watch: the window's timer turns during the read, and
    // whether the window ever waited for the read on its own thread.
    int turnsDuringRead = 0;
    bool awaited = false;

    QString output() const { return w->ui->textBrowser->toPlainText(); }
    void newWindow()
    {
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        w.reset(new Tarvik(qApp));
        w->show();
    }
    bool halted() const { return w->mcuState == 3 && w->busy.debugOps == 0 && w->ui->actionStep_Over->isEnabled(); }
    QTreeWidget* variableTree() const
    {
        KTDebugMon* monitor = w->getProbeWindow();
        return monitor && monitor->getPlotGroup() ? monitor->getPlotGroup()->getNameTree() : nullptr;
    }
    bool debuggerOn()
    {
        if (!w->ui->menuDebug->isEnabled())
            w->ui->actionDebugger->trigger();
        return QTest::qWaitFor([this] { return w->mcuState == 3 && w->ui->actionStart_Debugging->isEnabled(); },
                               McuPeer::ArrivalBoundMs);
    }
    bool connectSim()
    {
        peer.reset(new McuPeer);
        sim.reset(new SimMcuPersona(0, 3));
        sim->rom.setGreeting("\r\nready\r\n");
        return simroad::connectToSim(*w, *peer, *sim);
    }
    void openAgain()
    {
        w->openProject(dir + "/regs.tvk");
    }
    // Runs action while a timer watches the window; true when the action
    // returned with the read still under way.
    bool duringRead(const std::function<void()>& action)
    {
        turnsDuringRead = 0;
        awaited = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [this] {
            KTProject* p = w->project;
            awaited = awaited || (p && p->isAwaitingRead());
            if (p && p->isReading())
                ++turnsDuringRead;
        });
        watch.start(1);
        if (!w->project || !w->project->isReading())
            return false;
        action();
        const bool reading = w->project && w->project->isReading();
        QTest::qWaitFor([this] { return !w->project || !w->project->isReading(); }, 600000);
        QTest::qWait(50);
        return reading;
    }
    bool readEnded() { return QTest::qWaitFor([this] { return w->project && !w->project->isReading(); }, 600000); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openTakesTheKeptViewBeside();
    void actionsDuringTheRead_data();
    void actionsDuringTheRead();
};

// A project as New Project writes it, its header written beside main.c,
// built once with Build Debug; each row opens it in a new window.
void TestSimReadWait::initTestCase()
{
    QVERIFY(tmp.isValid());
    if (!QFile::exists(qEnvironmentVariable("TARVIK_INSTALL") + "/compiler/bin/mips-elf-gcc"))
        QSKIP("the toolchain is not installed");
    newWindow();
    QVERIFY(simroad::newProject(*w, tmp.filePath("built"), "regs", "T4", Program));
    dir = w->project->getPath();
    QFile h(dir + "/regs.h");
    QVERIFY(h.open(QIODevice::WriteOnly));
    h.write(regsHeader());
    h.close();
    QVERIFY(readEnded());
    w->ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(*w);
    image = QDir(dir).filePath(w->project->getBinaryPath());
    QVERIFY2(QFile::exists(image) && w->project->latestReading().debugTablesValid, qPrintable(output().right(1500)));
    QVERIFY(QTest::qWaitFor([this] { return !RecordSetup::writesRecord(*w->project); }, 60000));
    w->setProject(nullptr);
    w.reset();
}

void TestSimReadWait::init()
{
    newWindow();
}

void TestSimReadWait::cleanup()
{
    if (w) {
        w->on_actionDisconnect_triggered();
        w->setProject(nullptr);
    }
    w.reset();
    sim.reset();
    peer.reset();
    prompts.clear();
}

// Open Project of the project built once: the view of main.c the build
// kept (the output of a header of many macros) is read beside the window,
// not by the open; the read gives the header's macros.
void TestSimReadWait::openTakesTheKeptViewBeside()
{
    bool viewHeldAtOpen = true;
    openAgain();
    QVERIFY(w->project && w->project->isReading());
    viewHeldAtOpen = RecordSetup::heldViewBytes(*w->project, "main.c") > 0;
    QVERIFY(duringRead([] {}));
    QVERIFY(!viewHeldAtOpen);
    QVERIFY(turnsDuringRead >= 2);
    QVERIFY(!awaited);
    QVERIFY(readEnded());
    QVERIFY(RecordSetup::heldViewBytes(*w->project, "main.c") > 0);
    QCOMPARE(w->project->preprocessorRunCount(), 0);
    QCOMPARE(w->project->latestReading().defines.value("REG_7"), QString("0x8"));
    QVERIFY(w->project->latestReading().defines.size() >= Macros);
    QVERIFY(!output().contains("ERR:"));
}

void TestSimReadWait::actionsDuringTheRead_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("Upload") << "upload";
    QTest::newRow("Tool > Debugger") << "debugger";
    QTest::newRow("Start Debugging") << "start";
    QTest::newRow("a halt's tables") << "step";
    QTest::newRow("Save Project") << "save";
}

// Each action pressed during the read returns with the read under way, the
// window never waiting for it; it completes as the read ends as it does
// without the read.
void TestSimReadWait::actionsDuringTheRead()
{
    QFETCH(QString, action);
    openAgain();
    QVERIFY(readEnded());
    QVERIFY(connectSim());
    const int countLine = simroad::lineOf(Program, "count++;");
    if (action == "upload") {
        openAgain();
        QVERIFY(duringRead([this] { QVERIFY(simroad::uploadThroughTheBootRom(*w, *peer, *sim, image)); }));
        QVERIFY(!awaited);
        QVERIFY(w->project->isRecordInstalled());
        const QStringList names = treeNames(variableTree());
        QVERIFY2(names.contains("count") && names.contains("total"), qPrintable(names.join(' ')));
        // As an upload without the read lists them.
        QVERIFY(simroad::uploadThroughTheBootRom(*w, *peer, *sim, image));
        QCOMPARE(treeNames(variableTree()), names);
        return;
    }
    if (action == "debugger") {
        openAgain();
        w->ui->textBrowser->clear();
        QVERIFY(duringRead([this] { QVERIFY(debuggerOn()); }));
        QVERIFY(!awaited);
        QVERIFY(turnsDuringRead >= 2);
        // Said once, as the read ended: the line of the record the read gave.
        QCOMPARE(output().count("Debugger on: "), 1);
        QVERIFY2(output().contains(w->debuggerOnText()), qPrintable(output().right(800)));
        QVERIFY(output().contains("Waiting for the compiler to read the project's sources"));
        QCOMPARE(w->project->isRecordPinned(), w->project->record().debugTablesValid);
        return;
    }
    // A session on the uploaded program; Save Project reads the project again.
    QVERIFY(simroad::uploadThroughTheBootRom(*w, *peer, *sim, image));
    QVERIFY(debuggerOn());
    QVERIFY(w->addBreakpoint(dir + "/main.c", countLine) >= 1);
    if (action == "step") {
        w->ui->actionStart_Debugging->trigger();
        QVERIFY(QTest::qWaitFor([this] { return halted(); }, McuPeer::ArrivalBoundMs));
    }
    w->ui->actionSave_Project->trigger();
    if (action == "save") {
        QVERIFY(duringRead([this] { w->ui->actionSave_Project->trigger(); }));
        QVERIFY(!awaited);
        QCOMPARE(w->project->latestReading().defines.value("REG_7"), QString("0x8"));
        return;
    }
    QAction* const pressed = action == "start" ? w->ui->actionStart_Debugging : w->ui->actionStep_Over;
    const int halts = sim->mcu.debugHalts;
    QVERIFY(duringRead([&] {
        pressed->trigger();
        QVERIFY(QTest::qWaitFor([&] { return sim->mcu.debugHalts > halts && halted(); }, McuPeer::ArrivalBoundMs));
    }));
    QVERIFY(!awaited);
    // The halt at the count line, as the compiler's line table gives it, and
    // the variables of the program uploaded.
    QCOMPARE(w->stopLocation.line, action == "start" ? countLine : simroad::lineOf(Program, "total += REG_7;"));
    bool countShown = false;
    for (const VariableRecord& v : w->varList)
        countShown = countShown || v.name == "count";
    QVERIFY(countShown);
}

QTEST_MAIN(TestSimReadWait)
#include "test_simreadwait.moc"
