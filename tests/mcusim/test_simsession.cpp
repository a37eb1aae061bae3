// A debug session on the simulated MCU as a user meets it, through the main
// window with its panes in view and the log on, and a program that prints
// without pause: one Debugger press switches debugging on from every state
// the MCU can be in, and the switch and the Debug menu say what the MCU
// does; Interrupt and Continue halt and resume the program at once while
// its text is read at the line's rate; a Build Debug that the MCU does not
// run yet leaves the debugger with the tables of the program that runs.
#include <QtTest>

#include <QMenu>
#include <QTemporaryDir>

#include <QTextDocument>

#include "console.h"
#include "kteditor.h"
#include "panewriter.h"
#include "prompts.h"
#include "simroad.h"

namespace {

const char* const Program = simroad::tickProgram();

const int Rate = 115200;

using simroad::lineOf;

} // namespace

class TestSimSession : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder prompts;
    Tarvik* w = nullptr;
    QString dir;
    QString image;
    QString elf;

    QString output() const { return w->ui->textBrowser->toPlainText(); }
    QString terminal() const { return w->getSportWindow()->toPlainText(); }
    bool switchShowsOn() const
    {
        return w->ui->actionDebugger->isChecked() && w->ui->menuDebug->isEnabled();
    }
    bool switchShowsOff() const
    {
        return !w->ui->actionDebugger->isChecked() && !w->ui->menuDebug->isEnabled()
               && !w->ui->actionStart_Debugging->isEnabled();
    }
    // Halted in the monitor, the window showing it and ready to go on.
    bool halted() const
    {
        return w->mcuState == 3 && w->busy.debugOps == 0 && w->ui->actionContinue->isEnabled();
    }
    bool waitFor(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    KTEditor* mainTab()
    {
        w->openFileInEditor(dir + "/main.c", true);
        return w->findEditor(dir + "/main.c");
    }
    // The only breakpoint on the count line, Start Debugging, up to the halt
    // there: empty, or what went wrong.
    QString startAtCountLine()
    {
        KTEditor* tab = mainTab();
        if (!tab)
            return "main.c not open";
        w->on_actionRemove_All_Breakpoints_triggered();
        if (w->addBreakpoint(tab->getFileName(), lineOf(Program, "count++;")) != 1)
            return "no breakpoint: " + output().right(1000);
        w->ui->actionStart_Debugging->trigger();
        return waitFor([this] { return halted(); }, McuPeer::ArrivalBoundMs) ? QString() : output().right(1500);
    }
    // The program running on a fresh simulated MCU, the debugger on, halted
    // at the count line: empty, or what went wrong.
    QString haltedAtCountLine(McuPeer& peer, SimMcuPersona& sim, int romVersion)
    {
        if (!bringUp(peer, sim, "running", romVersion))
            return "no link to the simulated MCU";
        w->ui->actionDebugger->trigger();
        if (!switchShowsOn())
            return "the Debugger did not switch on: " + output().right(1000);
        return startAtCountLine();
    }
    // The road's start on a fresh simulated MCU in one of its states.
    bool bringUp(McuPeer& peer, SimMcuPersona& sim, const QString& state, int romVersion)
    {
        w->on_actionDisconnect_triggered(); // what an earlier failure left
        QString error;
        if (state == "uploaded")
            return simroad::uploadThroughTheBootRom(*w, peer, sim, image);
        if (!sim.runImage(elf, &error))
            return false;
        if (state == "boot ROM")
            sim.pressReset(); // the program stays in memory, the boot ROM waits
        if (!simroad::connectToSim(*w, peer, sim, Rate))
            return false;
        w->romVersion = romVersion;
        return true;
    }

private slots:
    void initTestCase();
    void switchAtStart();
    void debuggerOnePress_data();
    void debuggerOnePress();
    void interruptAndContinue();
    void debuggerAfterALongSession();
    void runInANewSession();
    void returningUserSeesWhatIsSaid();
    void buildDebugInTheSession();
    void cleanupTestCase();
};

void TestSimSession::initTestCase()
{
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    w = new Tarvik(qApp);
    w->show();
    image = simroad::buildOwnProject(*w, tmp.path(), "session", Program);
    QVERIFY2(!image.isEmpty(), qPrintable(output().right(2000)));
    dir = w->project->getPath();
    elf = QFileInfo(image).path() + "/" + QFileInfo(image).completeBaseName();
    QVERIFY2(QFile::exists(elf), qPrintable(elf));
}

// A window that has not talked to an MCU shows the debugger off.
void TestSimSession::switchAtStart()
{
    // A window takes its installation from the folder it starts in.
    const QString kept = QDir::currentPath();
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    {
        Tarvik fresh(qApp);
        QVERIFY(!fresh.ui->actionDebugger->isChecked());
        QVERIFY(!fresh.ui->menuDebug->isEnabled());
    }
    QDir::setCurrent(kept);
}

void TestSimSession::debuggerOnePress_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("rom");
    QTest::newRow("program running, ROM 2.0") << "running" << 2;
    QTest::newRow("program running, ROM 4.0") << "running" << 4;
    QTest::newRow("just after an upload") << "uploaded" << 3;
    QTest::newRow("boot ROM waiting") << "boot ROM" << 2;
}

// The README's road: the MCU in a state, Connect, Tool > Debugger once, a
// breakpoint, Start Debugging: the program halts there. Disconnect and the
// switch is off again, with the Debug menu.
void TestSimSession::debuggerOnePress()
{
    QFETCH(QString, state);
    QFETCH(int, rom);
    McuPeer peer;
    SimMcuPersona sim(0, rom);
    QVERIFY2(bringUp(peer, sim, state, rom), qPrintable(output().right(2000)));
    QVERIFY(switchShowsOff());

    w->ui->textBrowser->clear();
    w->ui->actionDebugger->trigger();
    QVERIFY2(switchShowsOn() && w->mcuState == 3 && w->ui->actionStart_Debugging->isEnabled(),
             qPrintable(output()));
    QVERIFY(!sim.isRunning());

    const QString started = startAtCountLine();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    const int countLine = lineOf(Program, "count++;");
    QCOMPARE(w->stopLocation.line, countLine);
    QVERIFY(switchShowsOn());

    w->ui->actionStop_Debugging->trigger();
    w->on_actionDisconnect_triggered();
    QVERIFY(switchShowsOff());
    QVERIFY(!w->ui->actionStop_Debugging->isEnabled());
}

// Ten times Interrupt and Continue on the program that prints: each halt
// shows before a second of the line's text has been read after the click
// (no backlog of text is read first), and between them the text flows.
void TestSimSession::interruptAndContinue()
{
    McuPeer peer;
    SimMcuPersona sim(0, 2);
    const QString started = haltedAtCountLine(peer, sim, 2);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    KTEditor* tab = mainTab();
    const int countLine = lineOf(Program, "count++;");
    QCOMPARE(w->deleteBreakpointAt(tab->getFileName(), countLine), 1);

    qint64 received = 0;
    const QMetaObject::Connection counting = connect(w->serialPort, &KTSerialPort::uartReadReady, this,
                                                     [&received](const QByteArray& data) { received += data.size(); });
    for (int cycle = 0; cycle < 10; ++cycle) {
        w->ui->actionContinue->trigger();
        QVERIFY2(waitFor([this] { return w->ui->actionInterrupt->isEnabled() && w->busy.debugOps == 0; }, McuPeer::ArrivalBoundMs),
                 qPrintable(output().right(1000)));
        // The program prints and the window reads it.
        const qint64 before = received;
        QVERIFY2(waitFor([&] { return received - before >= 2000; }, McuPeer::ArrivalBoundMs),
                 qPrintable(QString("cycle %1: %2 bytes read").arg(cycle).arg(received - before)));

        // The halt is read right behind the text that was on its way; a
        // backlog read slower than the line brings it would come first. The
        // simulated MCU sends in the window's own event loop, so the bytes
        // between the click and the halt do not depend on the machine's speed.
        const qint64 atClick = received;
        w->ui->actionInterrupt->trigger();
        QVERIFY2(waitFor([this] { return halted(); }, McuPeer::ArrivalBoundMs), qPrintable(output().right(1500)));
        QVERIFY2(received - atClick < Rate / 10,
                 qPrintable(QString("cycle %1: the halt showed after %2 bytes of text read since the click")
                                .arg(cycle).arg(received - atClick)));
    }
    disconnect(counting);

    // Line ends as the program sends them: CR LF is one line break. (A
    // greeting after the Debugger switch's reset may follow a blank line.)
    QVERIFY2(terminal().contains(QRegularExpression("tick [0-9A-F]+\\ntick [0-9A-F]+\\n")),
             qPrintable(terminal().right(300)));
    const QRegularExpressionMatch blank = QRegularExpression("tick [0-9A-F]+\\n\\ntick").match(terminal());
    QVERIFY2(!blank.hasMatch(), qPrintable(terminal().mid(blank.capturedStart() - 100, 200)));

    w->ui->actionStop_Debugging->trigger();
    w->on_actionDisconnect_triggered();
}

// A program that has printed until the log pane holds its most lines and
// prints on: every byte it sends still reaches the window, in order, and an
// upload and the Debugger switch still reach the MCU. (The pace of reading
// with the panes full is bench_soak's measure.)
void TestSimSession::debuggerAfterALongSession()
{
    McuPeer peer;
    SimMcuPersona sim(0, 2);
    QVERIFY(bringUp(peer, sim, "running", 2));
    QVERIFY(w->logOutput);
    w->ui->infoWidget->show();
    w->ui->tabWidget->setCurrentWidget(w->ui->statusWindow); // the log in view
    QTextDocument* log = w->ui->statusBrowser->document();
    log->clear();
    QVERIFY2(waitFor([log] { return log->blockCount() >= 9000; }, 60000),
             qPrintable(QString("%1 log lines").arg(log->blockCount())));
    qint64 received = 0;
    QByteArray text;
    const QMetaObject::Connection counting =
        connect(w->serialPort, &KTSerialPort::uartReadReady, this, [&received, &text](const QByteArray& data) {
            received += data.size();
            text += data;
        });
    // What the MCU sends from here on: bytes on their way now are read as
    // well, so the window's count may only run ahead of the MCU's.
    const qint64 sentBefore = peer.sentCount();
    QVERIFY2(waitFor([&] { return received >= 8000; }, McuPeer::ArrivalBoundMs),
             qPrintable(QString("%1 bytes read").arg(received)));
    const qint64 sent = peer.sentCount() - sentBefore;
    QVERIFY2(waitFor([&] { return received >= sent; }, McuPeer::ArrivalBoundMs),
             qPrintable(QString("%1 of %2 bytes read").arg(received).arg(sent)));
    disconnect(counting);
    // In order, none left out: each tick counts one on from the one before.
    const QStringList lines = QString::fromLatin1(text).split(QRegularExpression("\\r?\\n")).mid(1, 200);
    QVERIFY(lines.size() > 100);
    for (int i = 1; i + 1 < lines.size(); ++i) {
        const QRegularExpressionMatch a = QRegularExpression("^tick ([0-9A-F]+)$").match(lines[i - 1]);
        const QRegularExpressionMatch b = QRegularExpression("^tick ([0-9A-F]+)$").match(lines[i]);
        QVERIFY2(a.hasMatch() && b.hasMatch() && b.captured(1).toUInt(nullptr, 16) == a.captured(1).toUInt(nullptr, 16) + 1,
                 qPrintable(lines[i - 1] + " | " + lines[i]));
    }
    // An upload while the program prints: the reset's answer is read among the output.
    {
        simroad::RoadUser user(*w, sim);
        const QString uploaded = simroad::uploadOnce(*w);
        QVERIFY2(uploaded.isEmpty(), qPrintable(uploaded + "\n" + user.boxes.join('\n')));
    }
    w->ui->actionDebugger->trigger();
    QVERIFY2(switchShowsOn(), qPrintable(output().right(1000)));
    w->ui->actionStop_Debugging->trigger();
    w->on_actionDisconnect_triggered();
}

// A session left at a halt when its window went, then a new window on the
// same folder: Run restarts the MCU, whose reset switched the breakpoint
// registers off, and the program runs and prints.
void TestSimSession::runInANewSession()
{
    McuPeer peer;
    SimMcuPersona sim(0, 3);
    const QString started = haltedAtCountLine(peer, sim, 3);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    const int halts = sim.mcu.debugHalts;
    w->on_actionDisconnect_triggered(); // the program stays halted in its monitor

    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik next(qApp);
    next.show();
    next.openProject(dir + "/session.tvk");
    QVERIFY(next.project);
    QVERIFY(simroad::connectToSim(next, peer, sim, Rate));
    next.romVersion = 3;
    next.ui->actionRun->trigger();
    const auto ticks = [&next] { return next.getSportWindow()->toPlainText().count("tick "); };
    QTRY_VERIFY2_WITH_TIMEOUT(ticks() > 3, qPrintable(simroad::whereTheRoadStands(next, sim)),
                              McuPeer::ArrivalBoundMs);
    QCOMPARE(sim.mcu.debugHalts, halts);
    QCOMPARE(next.ui->mcuStateLabel->text(), QString("MCU Run in Flash"));
    next.on_actionDisconnect_triggered();
}

// A returning user: a new window, Open Project, Upload of the image the
// last build left, Debugger, a breakpoint, Start Debugging and `p count`.
// The output pane, hidden at start or by the user, comes into view with
// each thing Tarvik says there.
void TestSimSession::returningUserSeesWhatIsSaid()
{
    McuPeer peer;
    SimMcuPersona sim(0, 3);
    w->on_actionDisconnect_triggered();
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik next(qApp);
    next.show();
    QWidget* pane = next.ui->infoWidget;
    const auto said = [&next] { return next.ui->textBrowser->toPlainText(); };
    QVERIFY(pane->isHidden());
    next.openProject(dir + "/session.tvk");
    QVERIFY(next.project);
    QVERIFY2(simroad::uploadThroughTheBootRom(next, peer, sim, image), qPrintable(said().right(1500)));
    simroad::DisconnectAtEnd disconnect{next};
    QVERIFY(pane->isVisible());
    QCOMPARE(next.ui->tabWidget->currentWidget(), next.ui->tabWidget->widget(0));

    next.ui->actionOutput_Window->trigger(); // the user puts it away
    QVERIFY(pane->isHidden());
    next.ui->actionDebugger->trigger();
    QVERIFY2(said().contains("Debugger on"), qPrintable(said().right(1500)));
    QVERIFY(pane->isVisible());

    next.openFileInEditor(dir + "/main.c", true);
    KTEditor* tab = next.findEditor(dir + "/main.c");
    QVERIFY(tab);
    QCOMPARE(next.addBreakpoint(tab->getFileName(), lineOf(Program, "count++;")), 1);
    next.ui->actionStart_Debugging->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(next.mcuState == 3 && next.busy.debugOps == 0 && next.ui->actionContinue->isEnabled(),
                             McuPeer::ArrivalBoundMs);
    next.ui->actionOutput_Window->trigger();
    QVERIFY(pane->isHidden());
    next.ui->lineEdit->setText("p count");
    QTest::keyClick(next.ui->lineEdit, Qt::Key_Return);
    QVERIFY2(said().contains("count = "), qPrintable(said().right(1500)));
    QVERIFY(pane->isVisible());
    next.ui->actionStop_Debugging->trigger();
}

// Two lines inserted, Build Debug, no upload: the halts and steps show the
// lines of the program that runs, and the window says that it is older;
// after the upload the new tables are the debugger's.
void TestSimSession::buildDebugInTheSession()
{
    McuPeer peer;
    SimMcuPersona sim(0, 3);
    w->on_actionDisconnect_triggered(); // what an earlier failure left
    QVERIFY(simroad::uploadThroughTheBootRom(*w, peer, sim, image));
    w->ui->actionDebugger->trigger();
    QVERIFY2(switchShowsOn(), qPrintable(output().right(1000)));
    const QString started = startAtCountLine();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    KTEditor* tab = mainTab();
    const int countLine = lineOf(Program, "count++;");
    QCOMPARE(w->stopLocation.line, countLine);
    // The running program's line of a code word, from its own build.
    int at = countLine;
    const QString countAddress = w->project->lineAddress("main.c", at);
    QVERIFY(!countAddress.isEmpty());

    // The source edited and built again while the program halts.
    const QString edited = QString::fromLatin1(Program).replace("int count;\n", "int count;\nint spare;\nint other;\n");
    QFile c(dir + "/main.c");
    QVERIFY(c.open(QIODevice::WriteOnly));
    c.write(edited.toLatin1());
    c.close();
    w->ui->textBrowser->clear();
    w->ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(*w);
    QTRY_VERIFY_WITH_TIMEOUT(w->busy.debugOps == 0, McuPeer::ArrivalBoundMs);
    QVERIFY2(output().contains("The program on the MCU is older than this build"), qPrintable(output().right(2000)));
    QVERIFY(w->project->isDebugBuild());
    at = countLine;
    QCOMPARE(w->project->lineAddress("main.c", at), countAddress);

    // Continue to the breakpoint: the line of the program that runs.
    QVERIFY(w->addBreakpoint(tab->getFileName(), countLine) > 0);
    w->ui->actionContinue->trigger();
    QVERIFY2(waitFor([this] { return halted(); }, McuPeer::ArrivalBoundMs), qPrintable(output().right(1500)));
    QCOMPARE(w->stopLocation.line, countLine);
    w->ui->actionStep_Over->trigger();
    QVERIFY2(waitFor([this] { return halted(); }, McuPeer::ArrivalBoundMs), qPrintable(output().right(1500)));
    QCOMPARE(w->stopLocation.line, countLine + 1);

    // The upload brings the new program and its tables.
    w->ui->actionStop_Debugging->trigger();
    w->on_actionDisconnect_triggered();
    McuPeer again;
    SimMcuPersona fresh(0, 3);
    QVERIFY(simroad::uploadThroughTheBootRom(*w, again, fresh, image));
    at = lineOf(edited, "count++;");
    QCOMPARE(at, countLine + 2);
    QCOMPARE(w->project->lineAddress("main.c", at), countAddress);
    w->on_actionDisconnect_triggered();
}

void TestSimSession::cleanupTestCase()
{
    if (!w)
        return;
    w->on_actionDisconnect_triggered();
    delete w;
}

QTEST_MAIN(TestSimSession)
#include "test_simsession.moc"
