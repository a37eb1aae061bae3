// KTSerialPort against the simulated MCU through a pseudo-terminal: framing,
// pacing, log echo, open failures and the lost-port road.
#include <QSignalSpy>
#include <QtTest>

#include "ktserialport.h"
#include "mcupeer.h"
#include "prompts.h"

namespace {

// Stands in for the main window.
class TestHost : public KTLinkHost
{
public:
    // The link asks for these through the overrides below. In a packet recvPortId goes out right
    // after the two 0x01 bytes and portId after it, so 0x21 and 0x20 give 01 01 21 20.
    bool framed = false, sync = false, writeAck = true;
    int portId = 0x20, recvPortId = 0x20, connectionKind = 0;
    QStringList log;
    QStringList errors;
    QList<int> states;
    QList<QByteArray> memReads;
    int disconnects = 0;
    // Not owned, and null until the Rig's constructor sets it; disconnectLink then only counts the
    // call.
    KTSerialPort* link = nullptr;

    bool usePortIds() override { return framed; }
    bool isUartSync() override { return sync; }
    int getPortId() override { return portId; }
    int getRecvPortId() override { return recvPortId; }
    bool isWriteAck() override { return writeAck; }
    int getConnectionKind() override { return connectionKind; }
    void writeMemReadData(const QByteArray& d) override { memReads << d; }
    void setMCUState(int s) override { states << s; }
    void setDebugMonitorActive(bool) override {}
    // Colour and text form one entry, so a single list comparison checks the wording, the colour
    // and the order of the echo.
    void printLog(const QString& text, const QString& colour) override { log << colour + ":" + text; }
    void printError(const QString& text) override { errors << text; }
    QWidget* dialogParent() override { return nullptr; }
    void disconnectLink() override
    {
        // Counted before the null check and before the port is touched, so a test sees each call,
        // also a second one for the same loss.
        ++disconnects;
        if (!link)
            return;
        // Disconnect writes to the port again: with the link's mutex still
        // held this would never return.
        link->writeData("bye");
        link->closePort();
    }
};

// A link with its test host, opened on a fresh peer.
struct Rig
{
    // The order of these members matters: they are destroyed in reverse, so the link goes first,
    // while the host it calls and the peer it talks to still exist.
    McuPeer peer;
    TestHost host;
    KTSerialPort link{nullptr};
    Rig()
    {
        // Link and host hold plain pointers to each other, so both have to be set before the first
        // open or write.
        host.link = &link;
        link.setHost(&host);
    }
    bool open(int baud = 115200)
    {
        link.setSettings(peer.slavePath(), baud, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop,
                         QSerialPort::NoFlowControl);
        return link.openPort();
    }
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Every test that needs a link builds its own Rig, so no log, hold or port state
// passes from one to the next.
class TestLink : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. Qt can carry an enum in a queued signal only when its type is
    // registered.
    void initTestCase() { qRegisterMetaType<QSerialPort::SerialPortError>(); }

    void openAppliesTheSettings()
    {
        Rig r;
        QVERIFY(!r.link.isOpen());
        QVERIFY(r.open(38400));
        QVERIFY(r.link.isOpen());
        // Asked of the peer's end, so this shows that the rate reached the terminal and was not
        // merely stored in the link.
        QCOMPARE(r.peer.lineRate(), 38400);
        QCOMPARE(r.link.getBaudRate(), 38400);
        // A finite size matters here, because QSerialPort takes 0 as no limit.
        QCOMPARE(r.link.getSerialPort()->readBufferSize(), qint64(50000));
        QCOMPARE(r.link.getDecoder().getPacketState(), int(PacketState::WaitHead));
        r.link.closePort();
        QVERIFY(!r.link.isOpen());
    }

    void openFailureShowsTheError()
    {
        PromptRecorder prompts;
        Rig r;
        // The bare numbers are the values of Data8, NoParity, OneStop and NoFlowControl, the
        // settings Rig::open passes by name.
        r.link.setSettings("/dev/no-such-port", 9600, 8, 0, 1, 0);
        QVERIFY(!r.link.openPort());
        QCOMPARE(prompts.titles(), QStringList{"Error"});
        // The wording is left open; only a text of some kind is required.
        QVERIFY(!prompts.texts().first().isEmpty());
        QCOMPARE(prompts.records.first().icon, QMessageBox::Critical);
        QVERIFY(!r.link.isOpen());
    }

    void framing_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::addColumn<bool>("sync");
        QTest::addColumn<int>("recv");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("plain") << false << false << 0x20 << QByteArray("r 0\r")
                               << QStringList{"red:r 0\r", "red:\n"};
        // The two characters after <PAC-HEAD> in the echo are the id bytes themselves: 0x21 prints
        // as an exclamation mark and 0x20 as a space.
        QTest::newRow("packet") << true << false << 0x21 << QByteArray("\x01\x01\x21\x20r 0\r\x17\x17")
                                << QStringList{"green:<PAC-HEAD>! ", "red:r 0\r", "green:<PAC-TAIL>", "red:\n"};
        // With sync on, 18 bytes of 0x01 lead the packet where the plain packet has two; the ids,
        // the data and the 17 17 tail stay the same.
        QTest::newRow("packet with sync") << true << true << 0x20
                                          << QByteArray(18, '\x01') + "\x20\x20r 0\r\x17\x17"
                                          << QStringList{"green:<PAC-HEAD>  ", "red:r 0\r", "green:<PAC-TAIL>",
                                                         "red:\n"};
        // The length of 10 has to be given, since the zero id byte would otherwise end the array
        // after two bytes. The echo of this head carries no id characters.
        QTest::newRow("broadcast") << true << false << 0x00 << QByteArray("\x01\x01\x00\x20r 0\r\x17\x17", 10)
                                   << QStringList{"green:<PAC-HEAD>", "red:r 0\r", "green:<PAC-TAIL>", "red:\n"};
    }
    void framing()
    {
        QFETCH(bool, framed);
        QFETCH(bool, sync);
        QFETCH(int, recv);
        QFETCH(QByteArray, wire);
        QFETCH(QStringList, log);
        Rig r;
        r.host.framed = framed;
        r.host.sync = sync;
        r.host.recvPortId = recv;
        QVERIFY(r.open());
        r.link.writeData("r 0\r");
        QVERIFY(r.peer.waitForBytes(wire.size()));
        // This wait has to fail: a byte beyond the expected wire within 100 ms would mean the link
        // sent too much.
        QVERIFY(!r.peer.waitForBytes(wire.size() + 1, 100));
        QCOMPARE(r.peer.received(), wire);
        QCOMPARE(r.host.log, log);
        QVERIFY(r.host.errors.isEmpty());
    }

    void controlTags_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("echo");
        QTest::newRow("reset") << QByteArray("\x11\x07") << "green:<Reset>";
        QTest::newRow("interrupt") << QByteArray("\x11\x12") << "green:<Interrupt>";
        QTest::newRow("load start") << QByteArray("\x04") << "green:<load_start>";
        QTest::newRow("load start 2") << QByteArray("\x13") << "green:<load_start>";
        QTest::newRow("debug start") << QByteArray("\x14") << "green:<debug_start>";
        QTest::newRow("debug end") << QByteArray("\x15") << "green:<debug_end>";
        // The same two bytes as the reset row, but the added zero keeps them from being shown as
        // <Reset>: they are echoed as plain red text without the zero. The explicit length keeps
        // that zero in the data.
        QTest::newRow("reset request with zero") << QByteArray("\x11\x07\x00", 3) << "red:\x11\x07";
        QTest::newRow("sync pair") << QByteArray("\x01\x01") << "red:\x01\x01";
        // A null echo stands for a row that logs only the closing line end.
        QTest::newRow("break shows nothing") << QByteArray("\x00", 1) << QString();
    }
    void controlTags()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, echo);
        Rig r;
        QVERIFY(r.open());
        r.link.writeData(data);
        QVERIFY(r.peer.waitForBytes(data.size()));
        QCOMPARE(r.peer.received(), data);
        QStringList expected;
        if (!echo.isEmpty())
            expected << echo;
        // Logged after every write, even when the data itself shows nothing.
        expected << "red:\n";
        QCOMPARE(r.host.log, expected);
    }

    void flashChunkSizes_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("jtag");
        QTest::addColumn<int>("chunk");
        // The expected sizes follow 1228800 / baud rounded down, kept between 1 and 128: 57600
        // gives 21.3 and so 21, 1500000 gives 0.8 and is raised to 1. A rate of zero or below gets
        // 128, so it must never reach the division.
        const QList<QPair<int, int>> table = {{9600, 128}, {19200, 64}, {38400, 32}, {57600, 21}, {115200, 10},
                                              {153600, 8}, {230400, 5}, {460800, 2}, {921600, 1}, {1500000, 1},
                                              {0, 128}, {-1, 128}};
        for (const auto& row : table)
            QTest::newRow(qPrintable(QString::number(row.first))) << row.first << false << row.second;
        // The rate does not count over JTAG: 9600 gives 1 here and 128 in the table above.
        QTest::newRow("jtag") << 9600 << true << 1;
    }
    void flashChunkSizes()
    {
        QFETCH(int, baud);
        QFETCH(bool, jtag);
        QFETCH(int, chunk);
        QCOMPARE(KTSerialPort::flashChunkSize(baud, jtag), chunk);
    }

    void flashDataArrivesWhole_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("kind");
        QTest::newRow("9600") << 9600 << 0;
        QTest::newRow("1500000") << 1500000 << 0;
        QTest::newRow("jtag") << 1500000 << 1;
    }
    void flashDataArrivesWhole()
    {
        QFETCH(int, baud);
        QFETCH(int, kind);
        Rig r;
        r.host.framed = true;
        r.host.connectionKind = kind;
        QVERIFY(r.open(baud));
        QByteArray data;
        // Running digits make a lost, doubled or swapped piece visible in the comparison. 300
        // bytes are more than the largest chunk of 128, so no rate can take them as one chunk.
        for (int i = 0; i < 300; ++i)
            data.append(char('0' + i % 10));
        r.link.writeData(data, true);
        // Head and tail may appear only once around the whole data, not around each chunk: 4 + 300
        // + 2 = 306 bytes.
        const QByteArray wire = "\x01\x01\x20\x20" + data + "\x17\x17";
        QVERIFY(r.peer.waitForBytes(wire.size()));
        QCOMPARE(r.peer.received(), wire);
        QVERIFY2(r.host.errors.isEmpty(), qPrintable(r.host.errors.join(' ')));
    }

    void writeToAClosedPortIsReported()
    {
        Rig r;
        // The port was never opened, so none of the 3 bytes can go out; the error has to name both
        // counts and the message.
        r.link.writeData("abc");
        QCOMPARE(r.host.errors, QStringList{"uart only writes 0 bytes out of 3 bytes, message: abc"});
    }

    void receivedTrafficBecomesSignals()
    {
        Rig r;
        QVERIFY(r.open());
        QSignalSpy uart(&r.link, &KTSerialPort::uartReadReady);
        QSignalSpy mem(&r.link, &KTSerialPort::memReadReady);
        QSignalSpy gdb(&r.link, &KTSerialPort::gdbReady);
        // The literal is split after the second \x02 because a hex escape takes every hex digit
        // that follows, and the 1 and 0 of the data would become part of it.
        r.peer.send("hello\r\n\x02\x02" "10 20 \x03\x03\x05\x05");
        // gdbReady is the only one waited for; the peer sent everything in one go, and the checks
        // below then run without waiting.
        QTRY_COMPARE(gdb.count(), 1);
        QCOMPARE(mem.count(), 1);
        QCOMPARE(r.host.memReads, QList<QByteArray>{"10 20 "});
        QCOMPARE(r.host.states, QList<int>{3});
        QByteArray text;
        // The text may come in several signals, so only the joined bytes are compared, not their
        // number.
        for (const auto& args : uart)
            text += args.first().toByteArray();
        QCOMPARE(text, QByteArray("hello\r\n"));
        QCOMPARE(r.link.getLastToken(), int(LinkToken::DbgAck));
    }

    // Text that keeps coming is gathered while the link holds its reads: the
    // lines after the first come in one read (one echo in the log), whole
    // and in order.
    void aStreamIsReadInPieces()
    {
        Rig r;
        QVERIFY(r.open());
        r.link.setReadHold(600000, 0); // held until a write ends it
        QByteArray text;
        connect(&r.link, &KTSerialPort::uartReadReady, this, [&](const QByteArray& d) { text += d; });
        // Each read of the port leaves one blue entry in the log, so the number of these entries
        // is the number of reads.
        const auto reads = [&r] { return r.host.log.filter(QRegularExpression("^blue:")); };
        r.peer.send("line 0\r\n");
        QTRY_COMPARE(text, QByteArray("line 0\r\n"));
        QCOMPARE(reads().size(), 1);
        QVERIFY(r.link.isReadHeld());
        QByteArray sent = "line 0\r\n";
        for (int i = 1; i < 20; ++i) {
            const QByteArray line = "line " + QByteArray::number(i) + "\r\n";
            r.peer.send(line);
            sent += line;
            McuPeer::spin(1); // the event loop turns between the lines
        }
        QCOMPARE(reads().size(), 1);
        // The write ends the hold, which would otherwise last ten minutes, so the waiting lines
        // have to come now and in one read.
        r.link.writeData("?");
        QTRY_COMPARE(text, sent);
        QCOMPARE(reads().size(), 2);
        QCOMPARE(reads().last(), "blue:" + QString::fromLatin1(sent.mid(8)));
    }

    // A hold ends by itself: what the port took while held is read even when
    // nothing follows it.
    void heldTextIsReadWhenTheHoldEnds_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::newRow("default hold") << int(KTSerialPort::DefaultReadHoldMs);
        QTest::newRow("short hold") << 1;
    }
    void heldTextIsReadWhenTheHoldEnds()
    {
        QFETCH(int, holdMs);
        Rig r;
        QVERIFY(r.open());
        r.link.setReadHold(holdMs, 0);
        QByteArray text;
        connect(&r.link, &KTSerialPort::uartReadReady, this, [&](const QByteArray& d) { text += d; });
        QByteArray sent;
        for (int i = 0; i < 40; ++i) {
            // Ten bytes a line, each different, so a gap or a swap shows: for i = 26 the line is
            // 0000001a and its line end.
            const QByteArray line = QByteArray::number(i, 16).rightJustified(8, '0') + "\n\r";
            r.peer.send(line);
            sent += line;
            McuPeer::spin(i % 7); // pieces of every size, ending inside and outside a hold
        }
        // No write is made in this test, so only the end of a hold can release the last piece.
        QTRY_COMPARE_WITH_TIMEOUT(text, sent, McuPeer::ArrivalBoundMs);
        QTRY_VERIFY(!r.link.isReadHeld());
    }

    // The last bytes of a stream, taken by the port while held, come out
    // when the hold ends, though nothing follows them.
    void theLastHeldBytesAreRead()
    {
        Rig r;
        QVERIFY(r.open());
        r.link.setReadHold(600000, 0);
        QByteArray text;
        connect(&r.link, &KTSerialPort::uartReadReady, this, [&](const QByteArray& d) { text += d; });
        r.peer.send("ready\r\n");
        QTRY_COMPARE(text, QByteArray("ready\r\n"));
        QVERIFY(r.link.isReadHeld());
        r.peer.send("!");
        McuPeer::spin(20);
        QCOMPARE(text, QByteArray("ready\r\n")); // held
        // Replaces the running hold of ten minutes. The new time must also apply to the byte
        // already waiting, as nothing else arrives to trigger a read.
        r.link.setReadHold(1, 0);
        QTRY_COMPARE(text, QByteArray("ready\r\n!"));
    }

    // An exchange is never held: a write ends a hold at once, and the answer's
    // pieces are read as they come.
    void anAnswerIsReadAtOnce()
    {
        Rig r;
        QVERIFY(r.open());
        r.link.setReadHold(600000, 600000); // longer than any wait below
        QByteArray text;
        connect(&r.link, &KTSerialPort::uartReadReady, this, [&](const QByteArray& d) { text += d; });
        r.peer.send("running\r\n");
        QTRY_COMPARE(text, QByteArray("running\r\n"));
        QVERIFY(r.link.isReadHeld());
        r.peer.send("more\r\n"); // held with the stream
        McuPeer::spin(5);
        // Set up before the write, so that the peer has its answer ready when the question mark
        // arrives.
        r.peer.addReply("?", "first half ");
        r.link.writeData("?");
        // Checked with no event loop turn in between: the hold must be over when writeData
        // returns.
        QVERIFY(!r.link.isReadHeld());
        // The held text comes ahead of the answer, so ending a hold neither drops nor reorders
        // bytes.
        QTRY_COMPARE(text, QByteArray("running\r\nmore\r\nfirst half "));
        // Reading the first half must not start a new hold. If it did, this piece would stay in
        // the port past the wait below.
        r.peer.send("second half\r\n");
        QTRY_COMPARE(text, QByteArray("running\r\nmore\r\nfirst half second half\r\n"));
        QVERIFY(!r.link.isReadHeld());
    }

    // At any offered rate the default hold gathers at most HeldBytes in the
    // driver, so that a device without flow control is never throttled; at
    // the usual rates it is the full hold.
    void theDefaultHoldFollowsTheRate()
    {
        for (int baud : {9600, 19200, 38400, 57600, 115200, 153600, 230400, 460800, 921600, 1500000, 3000000}) {
            const int ms = KTSerialPort::defaultReadHoldMs(baud);
            QVERIFY2(ms > 0, qPrintable(QString::number(baud)));
            // A byte takes ten bits on the line, so baud / 10 is bytes per second: at 115200 that
            // is 11520, and each millisecond of hold gathers about 11.5 bytes. The 64-bit product
            // keeps high rates from overflowing.
            QVERIFY2(qint64(ms) * (baud / 10) / 1000 <= KTSerialPort::HeldBytes, qPrintable(QString::number(baud)));
        }
        QCOMPARE(KTSerialPort::defaultReadHoldMs(115200), int(KTSerialPort::DefaultReadHoldMs));
    }

    // A small read buffer (a rate search) is read as it comes.
    void aSmallBufferIsNeverHeld()
    {
        Rig r;
        QVERIFY(r.open());
        r.link.setReadHold(600000, 0);
        // Set after the long hold and stronger than it. With room for one byte, the b can be read
        // only after the a, so a hold between them would stop the test.
        r.link.setReadBufferSize(1);
        QByteArray text;
        connect(&r.link, &KTSerialPort::uartReadReady, this, [&](const QByteArray& d) { text += d; });
        r.peer.send("ab");
        QTRY_COMPARE(text, QByteArray("ab"));
        QVERIFY(!r.link.isReadHeld());
        QCOMPARE(r.link.getSerialPort()->readBufferSize(), qint64(1));
    }

    // The text of a read goes on as one list ahead of its lines, split where
    // anything else came between them, so that a queued receiver takes it in
    // one call and in order.
    void aReadsTextGoesOnAsOneList()
    {
        Rig r;
        QVERIFY(r.open());
        // All three signals write to this one list, which keeps their order relative to each
        // other.
        QStringList seen;
        connect(&r.link, &KTSerialPort::uartTextReady, this,
                [&](const QByteArrayList& run) { seen << "run:" + QString::fromLatin1(run.join('|')); });
        connect(&r.link, &KTSerialPort::uartReadReady, this,
                [&](const QByteArray& d) { seen << "line:" + QString::fromLatin1(d); });
        connect(&r.link, &KTSerialPort::memWriteDone, this, [&] { seen << "ack"; });
        // The pair 06 06 raises memWriteDone between two stretches of text, so no list may reach
        // across it.
        r.peer.send("one\r\ntwo\r\n\x06\x06three\r\n");
        QTRY_VERIFY(seen.contains("line:three\r"));
        // The line feed after three is a piece of its own. Without waiting for it, the walk below
        // could meet a list whose lines are not all in yet.
        QTRY_VERIFY(seen.contains("line:\n") && seen.last() == "line:\n");
        // Each list, then exactly its lines.
        QStringList lines;
        // i stands on an ack or at the head of a list. A list of n pieces takes 1 + n entries, its
        // own and one for each line, so the next one starts right behind.
        for (int i = 0; i < seen.size();) {
            if (seen[i] == "ack") {
                lines << "ack";
                ++i;
                continue;
            }
            QVERIFY2(seen[i].startsWith("run:"), qPrintable(seen.join(" ")));
            const QStringList run = seen[i].mid(4).split('|');
            // value() gives an empty string past the end, so missing lines fail the comparison
            // instead of reading outside the list.
            for (int k = 0; k < run.size(); ++k)
                QCOMPARE(seen.value(i + 1 + k), "line:" + run[k]);
            for (const QString& piece : run)
                lines << piece;
            i += 1 + run.size();
        }
        // How the text was cut into lists depends on how the bytes arrived, so only the joined
        // text and the place of the ack are fixed.
        QCOMPARE(lines.join(""), QString("one\r\ntwo\r\nackthree\r\n"));
    }

    // A slot that writes from inside a link signal must not deadlock.
    void signalHandlersMayWrite()
    {
        Rig r;
        QVERIFY(r.open());
        // The direct connection runs the slot inside the emit, so writeData is entered while the
        // link is still handling the read. A lock held across the emit would hang here.
        connect(&r.link, &KTSerialPort::memWriteDone, &r.link, [&] { r.link.writeData("next\r"); },
                Qt::DirectConnection);
        r.peer.send("\x06\x06");
        QVERIFY(r.peer.waitForReceived("next\r"));
    }

    void lostPortClosesWarnsOnceAndDisconnects_data()
    {
        QTest::addColumn<bool>("writeAfter");
        QTest::newRow("while idle") << false;
        QTest::newRow("while writing") << true;
    }
    void lostPortClosesWarnsOnceAndDisconnects()
    {
        QFETCH(bool, writeAfter);
        PromptRecorder prompts;
        Rig r;
        QVERIFY(r.open());
        // Kept only to compare addresses below; the link replaces its port object after a loss, so
        // this pointer must not be used again.
        QSerialPort* old = r.link.getSerialPort();
        r.peer.hangUp();
        if (writeAfter)
            r.link.writeData("abc");
        // The host's disconnectLink writes and closes from inside this road, so the count also
        // shows that the link was not holding its mutex.
        QTRY_COMPARE_WITH_TIMEOUT(r.host.disconnects, 1, 30000);
        McuPeer::spin(200); // no second warning from the error stream
        QCOMPARE(r.host.disconnects, 1);
        QCOMPARE(prompts.titles(), QStringList{"Serial Port Error"});
        QCOMPARE(prompts.texts(), QStringList{"serial port unplugged"});
        QCOMPARE(prompts.records.first().icon, QMessageBox::Warning);
        QVERIFY(r.link.getSerialPort() != old);
        QVERIFY(!r.link.isOpen());

        // The new port is wired up: the next Connect works as before.
        McuPeer second;
        // The same link is set up on another peer, which shows that the replaced port has its
        // signals connected for both reading and writing.
        r.link.setSettings(second.slavePath(), 115200, 8, 0, 1, 0);
        QVERIFY(r.link.openPort());
        QSignalSpy uart(&r.link, &KTSerialPort::uartReadReady);
        second.send("hi\r");
        QTRY_COMPARE(uart.count(), 1);
        r.link.writeData("ok");
        QVERIFY(second.waitForReceived("ok"));
        // Still the one warning from the loss; closing and connecting again added none.
        QCOMPARE(prompts.records.size(), 1);
    }

    void otherErrorsAreIgnored()
    {
        PromptRecorder prompts;
        Rig r;
        QVERIFY(r.open());
        r.link.handleSPortError(QSerialPort::ReadError); // one read error is not a lost port
        r.link.handleSPortError(QSerialPort::WriteError);
        r.link.handleSPortError(QSerialPort::TimeoutError);
        // Gives a reaction that was only queued the time to show up before the checks.
        McuPeer::spin(50);
        QVERIFY(prompts.records.isEmpty());
        QCOMPARE(r.host.disconnects, 0);
        QVERIFY(r.link.isOpen());
    }
};

// Supplies main() with the application object. The moc include below has to follow the class,
// because Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(TestLink)
#include "test_link.moc"
