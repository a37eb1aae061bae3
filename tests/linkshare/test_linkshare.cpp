// The main window's share of the link: write path and refusals, reply
// buffers, MCU state and readiness checks, greetings and prompts, the state
// menu, and the whole road through the pseudo-terminal to the simulated MCU.
#include <QtTest>

#include <QCheckBox>
#include <QMenu>
#include <QSignalSpy>
#include <QTextBrowser>

#include <thread>

#include "console.h"
#include "ktclicklabel.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "mcupeer.h"
#include "panewriter.h"
#include "prompts.h"
#include "tarvik.h"

namespace {

// A main window started in the installation's bin folder.
struct Window
{
    // Default member initializers run before the constructor body, so this holds the folder as it
    // was before the body changes it.
    QString previous = QDir::currentPath();
    Tarvik* w;
    Window()
    {
        // The folder must change before the window is built, since Tarvik is meant to start with
        // bin as its current folder.
        QDir::setCurrent(QDir(qEnvironmentVariable("TARVIK_INSTALL")).absoluteFilePath("bin"));
        w = new Tarvik(qApp);
    }
    ~Window()
    {
        // The window leaves these alive, as the program's end would.
        delete w->serialPort;
        w->serialPort = nullptr;  // the project's end still updates the window
        delete w->project;
        w->project = nullptr;  // the window's end must not reach it
        delete w;
        // The folder goes back last, after the window has ended. A relative TARVIK_INSTALL is
        // resolved against the current folder, so without this the next Window would look for bin
        // in the wrong place.
        QDir::setCurrent(previous);
    }
    Tarvik* operator->() { return w; }
    QString output() const { return w->ui->textBrowser->toPlainText(); }
    QString log() const { return w->ui->statusBrowser->toPlainText(); }
};

// Opens the link on the peer as Connect does and lets UART text reach the window.
bool attach(Tarvik* w, McuPeer& peer, int state = 4)
{
    // The settings must be in place before openPort. If the port does not open, the function
    // returns false with neither the text connection made nor the state set.
    w->serialPort->setSettings(peer.slavePath(), 115200, QSerialPort::Data8, QSerialPort::NoParity,
                               QSerialPort::OneStop, QSerialPort::NoFlowControl);
    if (!w->serialPort->openPort())
        return false;
    // The connection is queued, so text from the peer reaches the window only once the event loop
    // runs. Tests that send through the peer therefore wait with QTRY macros instead of comparing
    // at once.
    QObject::connect(w->serialPort, SIGNAL(uartReadReady(QByteArray)), w, SLOT(writeUartConsole(QByteArray)),
                     Qt::QueuedConnection);
    // The state is set by hand and not derived from the open port. Passing 0 gives an open link on
    // a window that counts as disconnected, which the refusal test uses.
    w->setMCUState(state);
    return true;
}

// Answers a prompt and meanwhile runs something, as link traffic would while a box shows.
class ActingAnswerer : public PromptAnswerer
{
public:
    // May be left empty; answer then just counts and accepts.
    std::function<void()> action;
    int count = 0;
    QVariant answer(const PromptRecord&) override
    {
        // Counted before the action runs, so a box raised from inside the action would be counted
        // as well.
        ++count;
        if (action)
            action();
        return int(QMessageBox::Ok);
    }
};

} // namespace

// Tests feed the window in two ways. Direct calls to writeSPortData or writeUartConsole have their
// effect by the time they return, so results are compared right away. Traffic through McuPeer
// crosses the pseudo-terminal and needs the event loop, so those tests wait for bytes or retry the
// comparison. Each test builds its own Window, so no window state carries over between them.
class TestLinkShare : public QObject
{
    Q_OBJECT

private slots:
    // When initTestCase fails, Qt Test runs none of the test functions, so a missing variable
    // gives one clear failure instead of one for each test.
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL")); }

    // --- write path

    void writeRefusedWhileDisconnected()
    {
        // Locals end in reverse order: the peer goes first, then the window, then the recorder.
        // The recorder is thus still in place for a box raised while the window is torn down.
        PromptRecorder prompts;
        Window w;
        McuPeer peer;
        // The port is really open here and only the state is 0. Bytes could therefore reach the
        // peer, which gives the silence checked at the end its meaning.
        QVERIFY(attach(w.w, peer, 0));
        w->replyTimedOut = true;
        w->writeData("abc");
        QCOMPARE(prompts.titles(), QStringList{"MCU not connected"});
        QCOMPARE(prompts.texts(), QStringList{"Please connect MCU to Tarvik for writing to Tarvik"});
        QCOMPARE(prompts.records.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(prompts.records.first().parent, static_cast<QWidget*>(w.w));
        // A refused write leaves the timeout mark as it was; an accepted one clears it, as the
        // closed-port test below shows.
        QVERIFY(w->replyTimedOut);
        QVERIFY(!peer.waitForBytes(1, 100));
    }

    // A fresh window is in a refusing state without any peer. The 50 refused bytes stand for fast
    // typing in the terminal and must raise one box, not fifty.
    void refusedBurstShowsOneBox()
    {
        PromptRecorder prompts;
        Window w;
        for (int i = 0; i < 50; ++i)
            w->writeData(QByteArray(1, char(i)));
        QCOMPARE(prompts.records.size(), 1);
        // Invalidating the timer replaces a real wait: the next refused write counts as a new
        // burst and brings the second box.
        w->lastRefusal.invalidate(); // the quiet time has passed
        w->writeData("x");
        QCOMPARE(prompts.records.size(), 2);
        w->setMCUState(4);
        w->setMCUState(0);
        w->writeData("y"); // an accepted state in between ends the burst
        QCOMPARE(prompts.records.size(), 2);
    }

    // Acceptance depends on the MCU state and not on the port. State 2 lets the write through
    // although no port was opened, so no box shows, the timeout mark is cleared, and the link
    // itself reports 0 of 3 bytes written.
    void acceptedWriteReachesTheLinkEvenWithThePortClosed()
    {
        PromptRecorder prompts;
        Window w;
        w->setMCUState(2);
        w->replyTimedOut = true;
        w->writeData("abc");
        QVERIFY(prompts.records.isEmpty());
        QVERIFY(!w->replyTimedOut);
        QVERIFY(w.output().contains("ERR: uart only writes 0 bytes out of 3 bytes, message: abc"));
    }

    // Replies are queued in one byte buffer, each closed by the byte 0x03. writeMemReadData
    // appends text and end byte; takeMemReadReply cuts off the oldest reply up to that byte, so
    // replies come out in the order they went in.
    void memReadQueue()
    {
        Window w;
        w->writeMemReadData("a b");
        w->writeMemReadData("c");
        // The literal is split because a hex escape takes in all hex digits after it: written in
        // one piece, \x03c would become the single byte 0x3c.
        QCOMPARE(w->memReadBuf, QByteArray("a b\x03" "c\x03"));
        QCOMPARE(w->takeMemReadReply(), QByteArray("a b"));
        QCOMPARE(w->takeMemReadReply(), QByteArray("c"));
        // Taking from an empty queue returns an empty array and reports the missing response in
        // the output pane.
        QCOMPARE(w->takeMemReadReply(), QByteArray());
        QVERIFY(w.output().endsWith("ERR: Memory Read: no response from MCU\n"));

        // Trailing spaces are cut from a reply while the space between the words stays. The next
        // case shows that a line end is not cut.
        w->writeMemReadData("12345678 9abcdef0  ");
        QCOMPARE(w->takeMemReadReply(), QByteArray("12345678 9abcdef0"));
        w->writeMemReadData("12345678\r\n");
        QCOMPARE(w->takeMemReadReply(), QByteArray("12345678\r\n"));

        // Text without an end byte is still handed out, with its trailing space removed, but the
        // buffer is emptied and the error is printed. Otherwise the remnant would run into the
        // next reply.
        w->memReadBuf = "1234 ";
        QCOMPARE(w->takeMemReadReply(), QByteArray("1234"));
        QVERIFY(w->memReadBuf.isEmpty());
        QVERIFY(w.output().endsWith("ERR: Memory Read data corrupted, no end charactor\n"));
    }

    // Covers three kinds of write on one link: the bare sync bytes, a broadcast in packet framing,
    // and the bare interrupt byte, followed by the same calls in the disconnected state.
    void syncInterruptAndBroadcast()
    {
        PromptRecorder prompts;
        Window w;
        McuPeer peer;
        QVERIFY(attach(w.w, peer));
        w->masterSlave = true;
        w->sportBuf = "old";

        w->on_actionSync_triggered();
        QVERIFY(peer.waitForBytes(2));
        // Waiting in vain for a third byte proves that Sync sends its two bytes without packet
        // framing, although masterSlave is on.
        QVERIFY(!peer.waitForBytes(3, 100));
        QCOMPARE(peer.takeReceived(), QByteArray("\x01\x01"));
        QVERIFY(w->masterSlave);
        QVERIFY(w->sportBuf.isEmpty());
        // Besides clearing the receive buffer, Sync puts the packet decoder back to waiting for a
        // head, so a half-received packet cannot swallow what follows.
        QCOMPARE(w->serialPort->getDecoder().getPacketState(), int(PacketState::WaitHead));

        w->recvPortId = 0x31;
        w->sendCommand(QString("SS") + QChar(0x33));
        // The size 9 must be given, since the packet holds a zero byte that would otherwise end
        // the string after two bytes. The parts are head 01 01, receiver 00, sender 20, the text
        // SS3 and tail 17 17.
        const QByteArray packet("\x01\x01\x00\x20SS3\x17\x17", 9);
        QVERIFY2(peer.waitForBytes(packet.size()), peer.received().toHex().constData());
        QCOMPARE(peer.takeReceived(), packet);
        // The broadcast carries receiver 00 in its packet, yet the receiver chosen before it,
        // 0x31, is still selected afterwards.
        QCOMPARE(w->recvPortId, quint8(0x31));

        w->masterSlave = false;
        w->on_actionInterrupt_triggered();
        QVERIFY(peer.waitForBytes(1));
        // The byte the program's debug monitor enters on.
        QCOMPARE(peer.takeReceived(), QByteArray(1, '\x06'));
        QVERIFY(w->interruptFlag);
        QVERIFY(prompts.records.isEmpty());

        w->setMCUState(0);
        w->interruptFlag = false;
        w->on_actionInterrupt_triggered();
        // In state 0 the interrupt flag is set all the same. The two calls together raise one box
        // of each wording, and no byte reaches the peer.
        QVERIFY(w->interruptFlag);
        w->sendCommand("SS3");
        QCOMPARE(prompts.texts(), QStringList({"Please connect MCU to Tarvik for writing to Tarvik",
                                               "Please connect MCU to Tarvik"}));
        QVERIFY(!peer.waitForBytes(1, 100));
    }

    // --- MCU state

    void notReadyBox()
    {
        // requireROMState shows a box on failure and keeps it in notReadyBox. The same box object
        // serves again while the MCU is still not ready, and entering state 1 drops it.
        PromptRecorder prompts;
        Window w;
        QVERIFY(!w->requireROMState());
        QCOMPARE(prompts.titles(), QStringList{"MCU not ready"});
        QVERIFY(prompts.texts().first().startsWith("Please make sure MCU is connected to PC, switch MCU to ROM"));
        QVERIFY(prompts.records.first().parent == nullptr);
        QMessageBox* first = w->notReadyBox;
        QVERIFY(first);
        QVERIFY(!w->requireROMState()); // reused
        QCOMPARE(w->notReadyBox, first);
        w->setMCUState(1);
        QVERIFY(!w->notReadyBox);
        QVERIFY(w->requireROMState());
        // Two boxes from three calls: the first two failed and showed the shared box, the third
        // passed in state 1 without one.
        QCOMPARE(prompts.records.size(), 2);
    }

    // The answerer runs while requireROMState is still inside its box. The greeting it writes
    // changes the state to 1 and drops the box, so the box goes away under the very call that
    // shows it.
    void greetingClosesTheNotReadyBoxWhileItShows()
    {
        Window w;
        ActingAnswerer answerer;
        Prompts::setAnswerer(&answerer);
        answerer.action = [&] { w->writeSPortData("1.8> "); };
        const bool ready = w->requireROMState();
        // The answerer is a local, so it is taken out before the first check: a failing QVERIFY
        // returns at once and would leave Prompts pointing at a dead object.
        Prompts::setAnswerer(nullptr);
        // The call that showed the box still reports not ready, even though the state is 1 by
        // then. The caller has to ask again, as the last line does.
        QVERIFY(!ready);
        QCOMPARE(answerer.count, 1);
        QCOMPARE(w->getMCUState(), 1);
        QVERIFY(!w->notReadyBox);
        // Carries out any pending deleteLater now, so the next call would run into a stale pointer
        // to the closed box if one were kept.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w->requireROMState());
    }

    // Each row sets up a state and gives the verdicts of requireDebugState and
    // requireWritableState. With no project a failing check shows one box, so "connected" fails
    // both and expects 2, while "rom generation 2" fails only the debug check and expects 1.
    void readiness_data()
    {
        QTest::addColumn<QString>("tech"); // empty: no project
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("romVersion");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("loadMode");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<int>("boxes"); // from both checks
        QTest::newRow("debug stage") << "" << 3 << 0 << 0 << 0 << true << true << 0;
        QTest::newRow("connected") << "" << 4 << 0 << 0 << 0 << false << false << 2;
        QTest::newRow("rom generation 1") << "" << 1 << 1 << 0 << 0 << false << false << 2;
        // In state 1 the ROM generation decides: generation 2 takes writes and generation 1 does
        // not, unless the connection kind is 1 as in the next row.
        QTest::newRow("rom generation 2") << "" << 1 << 2 << 0 << 0 << false << true << 1;
        QTest::newRow("rom over jtag") << "" << 1 << 1 << 1 << 0 << false << true << 1;
        // State 2 is what entered it: a program Run started takes no write
        // whatever the load type; the flash writer's greeting does.
        QTest::newRow("flash with load mode flash, after Run") << "" << 2 << 0 << 0 << 1 << false << false << 2;
        QTest::newRow("flash writer greeted") << "" << -2 << 0 << 0 << 1 << false << true << 1;
        QTest::newRow("flash with load mode rom") << "" << 2 << 0 << 0 << 0 << false << false << 2;
        QTest::newRow("flash writer greeted over jtag") << "" << -2 << 0 << 1 << 0 << false << true << 1;
        // Over JTAG state 2 is a started program too; the writer says itself.
        QTest::newRow("started over jtag") << "" << 2 << 0 << 1 << 0 << false << false << 2;
        // With Y6 the connected state already passes both checks, and a failing check shows no
        // box, so the box count is 0 in both Y6 rows. T5 and D6 below give the same results as no
        // project.
        QTest::newRow("Y6 connected") << "Y6" << 4 << 0 << 0 << 0 << true << true << 0;
        QTest::newRow("Y6 in rom") << "Y6" << 1 << 1 << 0 << 0 << false << false << 0;
        // On Y5 to Y7 too a started program without the debugger takes nothing (no box there).
        QTest::newRow("Y5 flash, load mode rom") << "Y5" << 2 << 0 << 0 << 0 << false << false << 0;
        QTest::newRow("T5 connected") << "T5" << 4 << 0 << 0 << 0 << false << false << 2;
        QTest::newRow("T5 debug") << "T5" << 3 << 0 << 0 << 0 << true << true << 0;
        QTest::newRow("D6 in rom, generation 1") << "D6" << 1 << 1 << 0 << 0 << false << false << 2;
    }
    void readiness()
    {
        QFETCH(QString, tech);
        QFETCH(int, state);
        QFETCH(int, romVersion);
        QFETCH(int, kind);
        QFETCH(int, loadMode);
        QFETCH(bool, debug);
        QFETCH(bool, writable);
        QFETCH(int, boxes);
        PromptRecorder prompts;
        Window w;
        if (!tech.isEmpty()) {
            w->project = new KTProject(w.w);
            w->project->setTech(tech);
        }
        w->romVersion = romVersion;
        w->connectionKind = kind;
        w->loadMode = loadMode;
        // -2: state 2 entered by the flash writer's greeting.
        w->writeSPortData(state == -2 ? QByteArray("flash1.0 hello> ") : QByteArray());
        // The greeting has already brought the window to state 2, and how it got there matters:
        // rows that enter 2 through setMCUState expect writes to be refused. Only the expected
        // value is corrected here, for the final comparison.
        if (state == -2)
            state = 2;
        else
            w->setMCUState(state);
        QCOMPARE(w->requireDebugState(), debug);
        QCOMPARE(w->requireWritableState(), writable);
        QCOMPARE(prompts.records.size(), boxes);
        for (const PromptRecord& r : prompts.records) {
            QCOMPARE(r.title, QString("MCU not ready"));
            QCOMPARE(r.text, QString("Please switch MCU to User debug program"));
        }
        // The checks only ask; neither may change the state it looks at.
        QCOMPARE(w->getMCUState(), state);
    }

    // The same greeting means different things by technology: Y7 and Y6 take it as state 1 with
    // ROM version 3, while Y5 and T4 take it as state 2 and leave the version alone.
    void greetingFromMcuByTechnology_data()
    {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("romVersion");
        QTest::newRow("Y7") << "Y7" << 1 << 3;
        QTest::newRow("Y6") << "Y6" << 1 << 3;
        QTest::newRow("Y5") << "Y5" << 2 << 0;
        QTest::newRow("T4") << "T4" << 2 << 0;
    }
    void greetingFromMcuByTechnology()
    {
        QFETCH(QString, tech);
        QFETCH(int, state);
        QFETCH(int, romVersion);
        Window w;
        w->project = new KTProject(w.w);
        w->project->setTech(tech);
        // Set to 0 first, so that a 3 afterwards can only come from the greeting.
        w->romVersion = 0;
        w->writeSPortData("hello from MCU\r\n");
        QCOMPARE(w->getMCUState(), state);
        QCOMPARE(w->romVersion, romVersion);
    }

    // State 2 passes silently and state 3 fails with a box, so the single recorded text belongs to
    // the second call.
    void userSpaceCheck()
    {
        PromptRecorder prompts;
        Window w;
        w->setMCUState(2);
        QVERIFY(w->requireUserSpaceState());
        w->setMCUState(3);
        QVERIFY(!w->requireUserSpaceState());
        QCOMPARE(prompts.texts(), QStringList{"Please switch MCU to run User Space program"});
    }

    // The label's menu while the port is open (state 4 before), and while
    // it is closed, when its entries are greyed and nothing changes.
    void stateMenu_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("state");
        QTest::newRow("rom") << true << "Run in ROM" << 1;
        QTest::newRow("debug") << true << "Run in Debug" << 3;
        // The empty choice matches no entry, so nothing is made active and the menu is closed
        // without a selection.
        QTest::newRow("dismissed") << true << QString() << 4;
        QTest::newRow("disconnected rom") << false << "Run in ROM" << 0;
        QTest::newRow("disconnected debug") << false << "Run in Debug" << 0;
    }
    void stateMenu()
    {
        QFETCH(bool, connected);
        QFETCH(QString, choice);
        QFETCH(int, state);
        Window w;
        McuPeer peer;
        if (connected)
            QVERIFY(attach(w.w, peer));
        QStringList entries;
        // The test counts on the click signal not returning until the popup has closed, so the
        // popup must be answered from a timer that fires in its event loop.
        QTimer poll;  // answers the popup once it shows
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            poll.stop();
            for (QAction* a : menu->actions()) {
                entries << a->text();
                // A failing QCOMPARE here returns from the lambda only, with the timer already
                // stopped and the menu still open. The 30 second bound below then closes it.
                QCOMPARE(a->isEnabled(), connected);
                if (a->text() == choice)
                    menu->setActiveAction(a);
            }
            QTest::keyClick(menu, Qt::Key_Return);
            if (menu->isVisible())
                menu->close(); // dismissed, or nothing there to choose
        });
        poll.start(20);
        // The lambda captures nothing, because it may fire after this function has returned.
        QTimer::singleShot(30000, [] { // bound: never hang on the popup
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        emit w->ui->mcuStateLabel->clicked(QPoint(10, 5)); // the label's own signal opens it
        // Compared after the popup has closed. The list would be empty if no menu had shown, and
        // disabled entries must still be listed.
        QCOMPARE(entries, QStringList({"Run in ROM", "Run in Debug"}));
        QCOMPARE(w->getMCUState(), state);
    }

    // --- greetings and prompts

    void greetings_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("romVersion");
        QTest::addColumn<bool>("monitor");
        const bool on = true, off = false;
        QTest::newRow("debugger") << QList<QByteArray>{"hello from MCU debugger\r\n"} << 3 << 0 << on;
        QTest::newRow("user program") << QList<QByteArray>{"hello from MCU\r\n"} << 2 << 0 << off;
        // Greetings are searched in the collected buffer and not in the single piece, so one cut
        // in the middle is still found.
        QTest::newRow("split greeting") << QList<QByteArray>{"hello fr", "om MCU\r\n"} << 2 << 0 << off;
        QTest::newRow("jtag probe") << QList<QByteArray>{"JTAG Probe Connected\r\n"} << 1 << 0 << off;
        QTest::newRow("flash writer") << QList<QByteArray>{"flash1.0 hello> "} << 2 << 0 << off;
        QTest::newRow("rom 1.0 menu") << QList<QByteArray>{"enter no> "} << 1 << 1 << off;
        QTest::newRow("rom 1.8 prompt") << QList<QByteArray>{"\r\n1.8> "} << 1 << 1 << off;
        QTest::newRow("rom v1.12") << QList<QByteArray>{"abc > v1.12 >"} << 1 << 1 << off;
        QTest::newRow("monitor greets from MCU") << QList<QByteArray>{"boot hi from MCU"} << 1 << 2 << off;
        // The state stays 2 although later text has pushed the greeting out of reach: losing sight
        // of a greeting does not undo it.
        QTest::newRow("greeting scrolled out of its window")
            << QList<QByteArray>{"hello from MCU", "0123456789"} << 2 << 0 << off;
        // For this greeting the window is the last 20 bytes. Its 14 characters, the line end and
        // "abcd" make exactly 20, so it is seen; with "abcde" in the next row it is 21, the first
        // letter falls outside and the state stays 4.
        QTest::newRow("greeting at its window's first byte")
            << QList<QByteArray>{"hello from MCU\r\nabcd"} << 2 << 0 << off;
        QTest::newRow("greeting a byte before its window")
            << QList<QByteArray>{"hello from MCU\r\nabcde"} << 4 << 0 << off;
        QTest::newRow("nothing known") << QList<QByteArray>{"abc\r\n"} << 4 << 0 << off;
    }
    void greetings()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, state);
        QFETCH(int, romVersion);
        QFETCH(bool, monitor);
        Window w;
        // Starting from 4 lets a row that expects 4 show that nothing was recognised.
        w->setMCUState(4);
        for (const QByteArray& p : pieces)
            w->writeSPortData(p);
        QCOMPARE(w->getMCUState(), state);
        QCOMPARE(w->romVersion, romVersion);
        QCOMPARE(w->debugMonitorActive, monitor);
    }

    // A greeting counts once: the pieces after it (its line end, a
    // program's first output) do not set the state again.
    void greetingCountsOnce()
    {
        Window w;
        w->writeSPortData("\r\nhello from MCU");
        QCOMPARE(w->greetingsSeen, 1);
        w->setMCUState(2);
        // With this line end the buffer holds 18 bytes, so the greeting is still inside its
        // 20-byte window and must be recognised as already counted. After "tick 1" the buffer has
        // 24 bytes and the greeting is out of it.
        w->writeSPortData("\r\n");
        w->writeSPortData("tick 1");
        QCOMPARE(w->greetingsSeen, 1);
        QCOMPARE(w->mcuState, 2);
    }

    // The flash writer's greeting ends an active debug monitor, but the JTAG probe's does not. The
    // flag is set again in between, so that the second half has something to lose.
    void flashWriterClearsTheMonitorFlag()
    {
        Window w;
        w->debugMonitorActive = true;
        w->writeSPortData("flash1.0 hello> ");
        QVERIFY(!w->debugMonitorActive);
        w->debugMonitorActive = true;
        w->writeSPortData("JTAG Probe Connected");
        QVERIFY(w->debugMonitorActive);
    }

    // Two limits apply. A piece of up to 1000 bytes is taken; one of 1001 is refused whole, with
    // an error and the buffer unchanged. The buffer itself is cut from the front once it grows too
    // long.
    void receiveBufferBounds()
    {
        Window w;
        w->writeSPortData(QByteArray(1000, 'a'));
        QCOMPARE(w->getSPortBuf().size(), 1000);
        w->writeSPortData(QByteArray(1001, 'b'));
        QCOMPARE(w->getSPortBuf(), QByteArray(1000, 'a'));
        QVERIFY(w.output().contains("ERR: data writen to sportBuf is longer than 1000\n"));
        w->sportBuf = QByteArray(1990, 'c');
        w->writeSPortData(QByteArray(20, 'd'));
        // 1990 old and 20 new bytes make 2010. The oldest 11 are dropped, which leaves 1979 old
        // and 20 new ones, 1999 in all: new text is kept and old text gives way.
        QCOMPARE(w->getSPortBuf(), QByteArray(1979, 'c') + QByteArray(20, 'd'));
        w->clearSPortBuf();
        QVERIFY(w->getSPortBuf().isEmpty());
    }

    void receiveBufferClearTakesItsLock()
    {
        // Text appended under the lock while a clear is asked for lands
        // before the clear, never after it.
        Window w;
        QSemaphore held;
        std::thread filler([&] {
            // The lock is taken before the semaphore is released, so once the main thread gets
            // past acquire, the filler surely holds the mutex.
            QMutexLocker lock(&w->sportBufMutex);
            held.release();
            QThread::msleep(300);
            w->sportBuf.append("late");
        });
        held.acquire();
        // Has to wait here for about 300 ms until the filler has appended and let go. A clear that
        // ignored the lock would finish first and leave "late" in the buffer.
        w->clearSPortBuf();
        filler.join();
        QCOMPARE(w->getSPortBuf(), QByteArray());
    }

    void halvoAnswerRefusedWhileTextArrives()
    {
        // The refusal box runs its own event loop, in which more text comes in:
        // the receive buffer's lock must not be held across it.
        Window w;
        // With this box checked the greeting is answered by a write. The fresh window is not
        // connected, so that write is refused and the refusal box comes up in the middle of
        // writeSPortData.
        w->ui->useDebugInterface->setChecked(true);
        ActingAnswerer answerer;
        Prompts::setAnswerer(&answerer);
        answerer.action = [&] {
            answerer.action = nullptr;
            w->writeSPortData("\r\n");
        };
        w->writeSPortData("hello from Halvo\r");
        Prompts::setAnswerer(nullptr);
        QCOMPARE(answerer.count, 1);
        // The text that came in during the box follows the greeting directly: "Halvo\r" and then
        // "\r\n". A lock held across the box would have blocked the nested call for good.
        QVERIFY(w->getSPortBuf().endsWith("Halvo\r\r\n"));
    }

    void endlessLogLineIsShownInPieces()
    {
        Window w;
        for (int i = 0; i < 30; ++i)
            w->printLog(QString(1000, QChar('a' + i % 26)), "blue");
        // 30 pieces of 1000 characters without a line end make 30000. At most 10000 may be held
        // back waiting for one, so at least 20000 must already be in the log.
        QVERIFY(w->pendingLogLine.size() <= 10000);
        QVERIFY(w.log().size() >= 20000);
    }

    // The wait value selects which prompt the window is looking for and thereby which signal it
    // emits. Text that does not suit the current wait emits nothing, so the program cannot answer
    // a question the MCU has not asked.
    void prompts_data()
    {
        QTest::addColumn<int>("wait");
        QTest::addColumn<int>("loadMode");
        QTest::addColumn<QByteArray>("text");
        // The trailing underscore is needed because signals is a macro in Qt.
        QTest::addColumn<QStringList>("signals_");
        QTest::newRow("choice") << 1 << 0 << QByteArray("1. load\r\nno> ") << QStringList{"choice"};
        // A choice prompt counts only at the end of the text; anything behind it means the MCU has
        // moved on.
        QTest::newRow("choice not at the end") << 1 << 0 << QByteArray("o> x") << QStringList();
        QTest::newRow("rom2 prompt") << 1 << 3 << QByteArray("\r\n> v1.11 >") << QStringList{"choice"};
        QTest::newRow("rom2 menu prompt") << 1 << 3 << QByteArray("no> ") << QStringList{"choice"};
        QTest::newRow("rom2 prompt outside rom2") << 1 << 0 << QByteArray("\r\n> v1.11 >") << QStringList();
        QTest::newRow("address") << 2 << 0 << QByteArray("Address in hex> ") << QStringList{"addr"};
        QTest::newRow("value") << 3 << 0 << QByteArray("Value in hex> ") << QStringList{"value"};
        // The address in the reply must equal loadAddress, which the test sets to 10006000. The
        // next row differs in the last digit and emits nothing.
        QTest::newRow("file") << 4 << 0 << QByteArray("ok at 10006000\r\n") << QStringList{"file"};
        QTest::newRow("file at another address") << 4 << 0 << QByteArray("ok at 10006004\r\n") << QStringList();
        QTest::newRow("clock: any text") << 5 << 0 << QByteArray("?") << QStringList{"clock"};
        QTest::newRow("idle") << 6 << 0 << QByteArray("no> ") << QStringList();
    }
    void prompts()
    {
        QFETCH(int, wait);
        QFETCH(int, loadMode);
        QFETCH(QByteArray, text);
        QFETCH(QStringList, signals_);
        Window w;
        w->romMenuWait = wait;
        w->loadMode = loadMode;
        w->loadAddress = "10006000";
        QStringList seen;
        connect(w.w, &Tarvik::romMenuChoiceReady, [&] { seen << "choice"; });
        connect(w.w, &Tarvik::romMenuAddrReady, [&] { seen << "addr"; });
        connect(w.w, &Tarvik::romMenuValueReady, [&] { seen << "value"; });
        connect(w.w, &Tarvik::romMenuFileReady, [&] { seen << "file"; });
        connect(w.w, &Tarvik::romMenuClockReady, [&] { seen << "clock"; });
        w->writeUartConsole(text);
        // The signals are emitted inside writeUartConsole itself, so the list is complete as soon
        // as the call returns.
        QCOMPARE(seen, signals_);
    }

    // On a timeout the window emits the signal it was waiting for anyway, so that whoever waits is
    // released and can look at replyTimedOut. Waits 1 to 5 have such a signal; 6 has none.
    void replyTimeout_data()
    {
        QTest::addColumn<int>("wait");
        QTest::addColumn<int>("emitted");
        for (int wait = 1; wait <= 6; ++wait)
            QTest::newRow(qPrintable(QString::number(wait))) << wait << (wait <= 5 ? 1 : 0);
    }
    void replyTimeout()
    {
        QFETCH(int, wait);
        QFETCH(int, emitted);
        Window w;
        w->romMenuWait = wait;
        int count = 0;
        // All five signals feed one counter, so an expected 1 also shows that no second signal
        // came along with the right one.
        for (auto sig : {&Tarvik::romMenuChoiceReady, &Tarvik::romMenuAddrReady, &Tarvik::romMenuValueReady,
                         &Tarvik::romMenuFileReady, &Tarvik::romMenuClockReady})
            connect(w.w, sig, [&] { ++count; });
        w->uartTimer.setInterval(10);
        connect(&w->uartTimer, SIGNAL(timeout()), w.w, SLOT(writeUartConsoleTimeout()), Qt::QueuedConnection);
        w->uartTimer.start();
        QTRY_VERIFY(w->replyTimedOut);
        QCOMPARE(count, emitted);
        // The error is printed in every row, even for wait 6, where no signal goes out.
        QVERIFY(w.output().endsWith("ERR: UART communication failed, reset the MCU\n"));
    }

    // With output off, received text still goes to the receive buffer but not to the terminal. The
    // line "load done" is the exception: it is shown, with the time added.
    void terminalEchoWithOutputOff()
    {
        Window w;
        w->sportOutput = false;
        w->writeUartConsole("step one\r\n");
        QVERIFY(w->sportWindow->toPlainText().isEmpty());
        QCOMPARE(w->getSPortBuf(), QByteArray("step one\r\n"));
        w->writeUartConsole("load done\r\n");
        const QString shown = w->sportWindow->toPlainText();
        QVERIFY2(shown.startsWith("load done"), qPrintable(shown));
        QVERIFY(QRegularExpression("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d").match(shown).hasMatch());
        w->sportOutput = true;
        w->writeUartConsole("more");
        // The terminal takes received text in pieces a few times a second.
        QTRY_VERIFY(w->sportWindow->toPlainText().endsWith("more"));
    }

    void uartLogFileGetsEveryPiece()
    {
        Window w;
        QTemporaryDir dir;
        w->uartLogFile.setFileName(dir.filePath("uart.log"));
        QVERIFY(w->uartLogFile.open(QIODevice::WriteOnly));
        // Neither the switched-off terminal nor the buffer's limit of 1000 bytes may keep text out
        // of the log file.
        w->sportOutput = false;
        w->writeUartConsole("a\r\n");
        w->writeUartConsole(QByteArray(1200, 'x')); // refused by the buffer, still logged
        // Closed before reading, so that buffered data is on disk.
        w->uartLogFile.close();
        QFile f(dir.filePath("uart.log"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("a\r\n") + QByteArray(1200, 'x'));
    }

    // --- end to end through the pseudo-terminal

    void greetingThroughThePtyChangesTheLabel()
    {
        PromptRecorder prompts;
        Window w;
        McuPeer peer;
        QVERIFY(attach(w.w, peer));
        QCOMPARE(w->ui->mcuStateLabel->text(), QString("MCU Connected"));
        peer.send("boot\r\nhello from MCU\r\n");
        QTRY_COMPARE(w->ui->mcuStateLabel->text(), QString("MCU Run in Flash"));
        QTRY_VERIFY(w->sportWindow->toPlainText().contains("hello from MCU"));
        QTRY_VERIFY(w.log().contains("hello from MCU"));

        // Two 0x05 bytes are the debugger's sign of life: they move the window from state 2 to the
        // debug stage, turn the monitor flag on and appear in the log as a tag instead of raw
        // bytes.
        peer.send("\x05\x05");
        QTRY_COMPARE(w->ui->mcuStateLabel->text(), QString("MCU Debug Stage"));
        QVERIFY(w->debugMonitorActive);
        QVERIFY(w.log().contains("<dbg_ack>"));
        QVERIFY(prompts.records.isEmpty());
    }

    // The whole round trip in packet framing: the command leaves wrapped and addressed, and the
    // reply is unwrapped down to the memory data alone.
    void writesArriveByteExactAndRepliesComeBack()
    {
        Window w;
        McuPeer peer;
        QVERIFY(attach(w.w, peer));
        w->masterSlave = true;
        w->recvPortId = 0x41;
        // The reply has the two port ids swapped, 20 41 against 41 20 on the way out. The data
        // lies between 02 02 and 03 03; the literal is split there because the digit 1 would
        // otherwise join the hex escape.
        peer.addReply("r 10006000 2\r", QByteArray("\x01\x01\x20\x41\x02\x02" "11111111 22222222 \x03\x03\x17\x17"));
        QSignalSpy read(w->serialPort, &KTSerialPort::memReadReady);
        w->writeData("r 10006000 2\r");
        QVERIFY(peer.waitForReceived("\x17\x17"));
        QCOMPARE(peer.received(), QByteArray("\x01\x01\x41\x20r 10006000 2\r\x17\x17"));
        QTRY_COMPARE(read.count(), 1);
        QCOMPARE(w->takeMemReadReply(), QByteArray("11111111 22222222"));
        // The ids of the outgoing packet are logged as characters: 0x41 is "A" and 0x20 is the
        // space.
        QVERIFY(w.log().contains("<PAC-HEAD>A "));
        QVERIFY(w.log().contains("<PAC-TAIL>"));
        QVERIFY(w.log().contains("<data_start>"));
    }

    void halvoGreetingIsAnswered()
    {
        Window w;
        McuPeer peer;
        QVERIFY(attach(w.w, peer));
        w->ui->useDebugInterface->setChecked(true);
        peer.send("hello from Halvo\r\n");
        // The text comes as "...Halvo\r" and "\n"; the greeting is still in its
        // window for the second piece, so the command goes out twice.
        QVERIFY(peer.waitForReceived("c800 60\rc800 60\r"));
        // The command "c800 60" with its return is 8 bytes, so two of them make 16, and a 17th
        // byte would mean a third answer.
        QVERIFY(!peer.waitForBytes(17, 100));
        // With the debug interface off the same greeting must stay unanswered, so the received
        // bytes are cleared first and nothing may follow.
        w->ui->useDebugInterface->setChecked(false);
        peer.clearReceived();
        peer.send("hello from Halvo\r\n");
        QVERIFY(!peer.waitForBytes(1, 200));
    }

    void probeROMPrompt_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("romVersion");
        QTest::newRow("menu") << QByteArray("\r\ngo> ") << 1;
        QTest::newRow("monitor") << QByteArray("\r\n1.11 >") << 2;
    }
    void probeROMPrompt()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, romVersion);
        Window w;
        McuPeer peer;
        QVERIFY(attach(w.w, peer, 1));
        // The peer answers a bare return, which is what the probe sends. A menu prompt in the
        // answer gives version 1, the monitor's prompt gives 2.
        peer.addReply("\r", answer);
        w->probeROMPrompt();
        QCOMPARE(peer.received(), QByteArray("\r"));
        // Checked right after the call, so probeROMPrompt has to wait for the answer itself before
        // it returns.
        QCOMPARE(w->romVersion, romVersion);
    }

    void closingThePeerDisconnectsCleanly()
    {
        PromptRecorder prompts;
        Window w;
        McuPeer peer;
        QVERIFY(attach(w.w, peer));
        peer.hangUp();
        QTRY_COMPARE(w->ui->mcuStateLabel->text(), QString("MCU Disconnected"));
        // Gives a second error from the same loss time to show up; the check after it allows
        // exactly one box.
        McuPeer::spin(200);
        QCOMPARE(prompts.titles(), QStringList{"Serial Port Error"});
        QVERIFY(!w->isPortOpen());
        // A refused write afterwards, not a write into a dead port.
        w->writeData("x");
        QCOMPARE(prompts.titles(), QStringList({"Serial Port Error", "MCU not connected"}));
    }
};

// QTEST_MAIN creates the application object that Window passes on as qApp. The moc file has to be
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLinkShare)
#include "test_linkshare.moc"
