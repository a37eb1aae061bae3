// The link lost in the middle of an operation: the peer hangs up, goes silent
// or the user disconnects while a load, a memory test or the clock adjustment
// runs. The operation ends within its bound with exactly one final line,
// writes nothing after the loss and shows no box beyond the unplug warning.
#include <QtTest>

#include <QElapsedTimer>

#include "ktlinkhost.h"
#include "monitorrig.h"
#include "persona_flashwriter.h"
#include "uploadrig.h"

using namespace UploadRig;

namespace {

// The main window's own link host, counting the writes that reach the link
// (each ends its log echo with a red line end) from a mark on.
class WriteCounter : public KTLinkHost
{
public:
    explicit WriteCounter(Tarvik* w) : inner(createMainWindowLinkHost(w)), link(w->serialPort)
    {
        link->setHost(this);
    }
    ~WriteCounter() override { link->setHost(nullptr); }

    void mark() { marked = true; }
    int writesAfterMark = 0;

    bool usePortIds() override { return inner->usePortIds(); }
    bool isUartSync() override { return inner->isUartSync(); }
    int getPortId() override { return inner->getPortId(); }
    int getRecvPortId() override { return inner->getRecvPortId(); }
    bool isWriteAck() override { return inner->isWriteAck(); }
    int getConnectionKind() override { return inner->getConnectionKind(); }
    void writeMemReadData(const QByteArray& data) override { inner->writeMemReadData(data); }
    void setMCUState(int state) override { inner->setMCUState(state); }
    void setDebugMonitorActive(bool on) override { inner->setDebugMonitorActive(on); }
    void printLog(const QString& text, const QString& colour) override
    {
        if (marked && text == "\n" && colour == "red")
            ++writesAfterMark;
        inner->printLog(text, colour);
    }
    void printError(const QString& text) override { inner->printError(text); }
    QWidget* dialogParent() override { return inner->dialogParent(); }
    void disconnectLink() override { inner->disconnectLink(); }
    void linkLost() override { inner->linkLost(); }

private:
    std::unique_ptr<KTLinkHost> inner;
    KTSerialPort* link;
    bool marked = false;
};

// The lines of the output pane that end an operation with prefix.
QStringList finalLines(const QString& output, const QString& prefix)
{
    QStringList found;
    for (const QString& line : output.split('\n'))
        if (line.startsWith(prefix))
            found << line;
    return found;
}

QString lastLine(const QString& output)
{
    const QStringList lines = output.trimmed().split('\n');
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

// Starts the fault once the program has sent trigger, and the clock with it.
// A silent MCU gets the short bound from then on (before it, replies come).
void faultOnce(McuPeer& peer, WriteCounter& writes, QElapsedTimer& since, const QByteArray& trigger,
               const QString& fault, std::function<void()> disconnect, int& replyWaitMs)
{
    onceSent(peer, trigger, [&peer, &writes, &since, fault, disconnect, &replyWaitMs] {
        since.start();
        writes.mark();
        if (fault == "hang-up") {
            peer.hangUp();
        } else if (fault == "silent") {
            replyWaitMs = MonitorRig::SilentBoundMs;
            peer.setSilent(true);
        } else {
            disconnect();
        }
    });
}

// What each fault leaves in the output and the prompts.
void checkEnd(const QString& output, const QStringList& prompts, const QString& prefix, const QString& fault,
              int writesAfter)
{
    // Disconnect ends the exchange with its own one line, which blames nothing.
    if (fault == "disconnect") {
        QVERIFY2(finalLines(output, prefix).isEmpty(), qPrintable(output));
        QVERIFY2(output.count(": ended by Disconnect") == 1, qPrintable(output));
        QVERIFY2(lastLine(output).endsWith(": ended by Disconnect"), qPrintable(output));
        QCOMPARE(prompts, QStringList());
        QCOMPARE(writesAfter, 0);
        return;
    }
    // A lost port or a silent MCU is no Disconnect of the user's.
    QVERIFY2(!output.contains(": ended by"), qPrintable(output));
    const QStringList ends = finalLines(output, prefix);
    QVERIFY2(ends.size() == 1, qPrintable(output));
    QCOMPARE(lastLine(output), ends.first().trimmed());
    if (fault == "hang-up") {
        QCOMPARE(ends.first().trimmed(), QString(prefix + "the serial port was lost"));
        QCOMPARE(prompts, QStringList{"Serial Port Error"});
        QCOMPARE(writesAfter, 0);
    } else {
        QCOMPARE(prompts, QStringList());
        QVERIFY2(writesAfter <= 1, qPrintable(QString::number(writesAfter)));  // the one flash-write disable
    }
}

// Every row ends within this from the fault: a lost link at once, a silent
// MCU after the bound of the step and of the one flash-write disable (a
// busy machine may add to both).
const int BoundMs = 3000 + MonitorRig::BusySlackMs;

} // namespace

class TestLinkLoss : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL")); }

    // Every road of the main loader, each fault coming after the first code
    // has gone out.
    void midLoad_data()
    {
        QTest::addColumn<int>("road");
        QTest::addColumn<QByteArray>("trigger");
        QTest::addColumn<QString>("fault");
        const struct
        {
            const char* name;
            Road road;
            const char* trigger;
        } roads[] = {
            {"ROM 1.0 menu", RomMenu, "5"},
            {"ROM2 menu", Rom2Menu, "5"},
            {"monitor 2.0", Monitor2, "w10000000 "},
            {"monitor 3.0", Monitor3, "f10000000 "},
            {"monitor 4.0", Monitor4, "f10000000 "},
            {"Halvo PROG", HalvoProg, "F10000000 "},
            {"Load to Halvo", HalvoBox, "F10000000 "},
            {"FLASH", Flash, "f10000000 "},
            {"FLASH_ROM", FlashRom, "f10000000 "},
        };
        for (const auto& road : roads)
            for (const char* fault : {"hang-up", "silent", "disconnect"})
                QTest::newRow(qPrintable(QString(road.name) + ", " + fault))
                    << int(road.road) << QByteArray(road.trigger) << QString(fault);
    }
    void midLoad()
    {
        QFETCH(int, road);
        QFETCH(QByteArray, trigger);
        QFETCH(QString, fault);
        Rig r(3);
        RoadPeer mcu(Road(road), r);
        QVERIFY(r.open(19200, 0, 1));
        prepareRoad(r, Road(road));
        r.w.eraseWaitTime = "1";
        WriteCounter writes(&r.w);
        QElapsedTimer clock;
        // Disconnect's own "q" to the adapter is not the load's.
        faultOnce(r.peer, writes, clock, trigger, fault,
                  [&r, &writes] {
                      r.w.on_actionDisconnect_triggered();
                      writes.writesAfterMark = 0;
                  },
                  r.w.replyWaitMs);
        const QByteArray image = road == RomMenu || road == Rom2Menu ? countedImage(0, 40) : countedImage(2, 40);
        r.w.uploadProgram("32", "10000000", r.imageFile(image), 19200);
        QVERIFY2(clock.isValid() && clock.elapsed() < BoundMs, qPrintable(QString::number(clock.elapsed()) + r.output()));
        QVERIFY2(!r.reported(), qPrintable(r.output()));
        checkEnd(r.output(), r.prompts.titles(), "ERR: Load failed: ", fault, writes.writesAfterMark);
        QVERIFY(!r.w.busy.load);
        // Unless the user ended it, the MCU may hold part of the program: said once.
        QCOMPARE(r.output().count("did not end, the MCU may hold part of it"), fault == "disconnect" ? 0 : 1);
    }

    // The flash writer over JTAG, between two of its blocks.
    void flashWriter_data()
    {
        QTest::addColumn<QString>("fault");
        for (const char* fault : {"hang-up", "silent", "disconnect"})
            QTest::newRow(fault) << QString(fault);
    }
    void flashWriter()
    {
        QFETCH(QString, fault);
        Rig r(4);
        FlashWriterPersona writer;
        r.peer.setPersona(&writer);
        QVERIFY(r.open(1500000, 1, 1));
        WriteCounter writes(&r.w);
        QElapsedTimer clock;
        faultOnce(r.peer, writes, clock, "f10000400 ", fault, [&r] { r.w.on_actionDisconnect_triggered(); },
                  r.w.replyWaitMs);
        r.w.uploadProgram("32", "10000000", r.imageFile(countingImage(6 + 700)), 1500000);
        QVERIFY2(clock.isValid() && clock.elapsed() < BoundMs, qPrintable(QString::number(clock.elapsed()) + r.output()));
        QVERIFY(!writer.ended);
        QVERIFY(!writer.commands.join().contains("f10000800"));
        checkEnd(r.output(), r.prompts.titles(), "ERR: Load failed: ", fault, writes.writesAfterMark);
    }

    // The flash test, the RAM test through the monitor and through the boot
    // ROM menu, and the clock adjustment.
    void memoryAndClock_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("fault");
        for (const char* operation : {"flash test", "RAM test, monitor", "RAM test, menu", "clock adjustment"})
            for (const char* fault : {"hang-up", "silent", "disconnect"})
                QTest::newRow(qPrintable(QString(operation) + ", " + fault)) << QString(operation) << QString(fault);
    }
    void memoryAndClock()
    {
        QFETCH(QString, operation);
        QFETCH(QString, fault);
        MonitorRig r;
        MonitorPersona monitor(2);
        BootRomPersona rom;
        const bool menu = operation == "RAM test, menu";
        QVERIFY(menu ? r.attach(&rom, 1, 1, 19200) : r.attach(&monitor, 1, 2, 19200));
        r->eraseWaitTime = "1";
        WriteCounter writes(r.w);
        QByteArray trigger = "f10000000 ";
        QString prefix = "Flash Test Failed: ";
        if (operation.startsWith("RAM test")) {
            trigger = menu ? "1000008\n" : "w1000008 ";  // the third word
            prefix = "RAM Test Failed: ";
        } else if (operation == "clock adjustment") {
            trigger = "w1F800b07 ";
            prefix = "ERR: Adjust MCU clock failed: ";
        }
        QElapsedTimer clock;
        faultOnce(r.peer, writes, clock, trigger, fault, [&r] { r->on_actionDisconnect_triggered(); },
                  r->replyWaitMs);
        if (operation == "flash test") {
            r->flashTest("10000000", 8);
        } else if (operation.startsWith("RAM test")) {
            r->ramTest("1000000", 6);
        } else {
            QVector<QString> block(28, "FFFFFFFF");
            r->adjustClock(38400, 40000, block);
        }
        QVERIFY2(clock.isValid() && clock.elapsed() < BoundMs, qPrintable(QString::number(clock.elapsed()) + r.output()));
        QVERIFY(!r.output().contains("Passed"));
        QVERIFY(!r.output().contains("Adjusted MCU clock"));
        checkEnd(r.output(), r.prompts.titles(), prefix, fault, writes.writesAfterMark);
    }
};

QTEST_MAIN(TestLinkLoss)
#include "test_linkloss.moc"
