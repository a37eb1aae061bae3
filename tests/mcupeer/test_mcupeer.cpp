// The simulated MCU itself, driven through a plain QSerialPort on its slave.
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

#include "mcupeer.h"
#include "persona_halvo.h"

namespace {
// Reads from the port until `count` bytes arrived or the bound expires.
QByteArray readPort(QSerialPort& port, int count, int timeoutMs = 3000)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (got.size() < count && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        got += port.readAll();
        QThread::msleep(1);
    }
    return got;
}

// A persona that answers every line with "ok <line>\r\n".
class EchoPersona : public McuPersona
{
public:
    void received(const QByteArray& bytes) override
    {
        for (const QByteArray& line : lines.add(bytes))
            peer->send("ok " + line + "\r\n");
    }
    McuLineReader lines;
};
} // namespace

class TestMcuPeer : public QObject
{
    Q_OBJECT

private:
    bool openPort(QSerialPort& port, McuPeer& peer, int baud = 115200)
    {
        port.setPortName(peer.slavePath());
        port.setBaudRate(baud);
        return port.open(QIODevice::ReadWrite);
    }

private slots:
    void initTestCase() { qRegisterMetaType<QSerialPort::SerialPortError>(); }

    void bothDirectionsByteExact()
    {
        McuPeer peer;
        QVERIFY(peer.isValid());
        QVERIFY(peer.slavePath().startsWith("/dev/pts/"));
        QSerialPort port;
        QVERIFY2(openPort(port, peer), qPrintable(port.errorString()));

        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        QSignalSpy spy(&peer, &McuPeer::bytesReceived);
        port.write(all);
        QVERIFY(peer.waitForBytes(256));
        QCOMPARE(peer.received(), all);
        QVERIFY(spy.count() >= 1);

        peer.send(all);
        QCOMPARE(readPort(port, 256), all);
    }

    void largeOutputIsQueuedNotLost()
    {
        McuPeer peer;
        QSerialPort port;
        QVERIFY(openPort(port, peer));
        QByteArray big(200000, 'x');
        for (int i = 0; i < big.size(); i += 97)
            big[i] = char('a' + i % 26);
        peer.send(big);
        QCOMPARE(readPort(port, big.size(), 10000), big);
        QVERIFY(peer.waitForSent());
        QCOMPARE(peer.sentCount(), qint64(big.size()));
    }

    void scriptedRepliesAndPersona()
    {
        McuPeer peer;
        QSerialPort port;
        QVERIFY(openPort(port, peer));
        peer.addReply("\x11\x07", "hello from MCU\r\n", true);
        peer.addReply("ping", "pong");
        port.write("ping");
        port.write(QByteArray("\x11", 1));
        port.flush();
        QCOMPARE(readPort(port, 4), QByteArray("pong"));
        port.write(QByteArray("\x07", 1)); // a trigger split over two writes
        QCOMPARE(readPort(port, 16), QByteArray("hello from MCU\r\n"));
        port.write(QByteArray("\x11\x07ping", 6)); // the once rule is gone
        QCOMPARE(readPort(port, 100, 300), QByteArray("pong"));

        EchoPersona echo;
        peer.clearReplies();
        peer.setPersona(&echo);
        port.write("r 10\rw 2");
        QCOMPARE(readPort(port, 9), QByteArray("ok r 10\r\n"));
        QCOMPARE(echo.lines.pending(), QByteArray("w 2"));
        peer.setPersona(nullptr);
    }

    void faults()
    {
        McuPeer peer;
        QSerialPort port;
        QVERIFY(openPort(port, peer));
        peer.dropByte(1);
        peer.flipByte(3, 0x20);
        peer.send("abcde");
        QCOMPARE(readPort(port, 4), QByteArray("acDe"));

        peer.setSilent(true);
        peer.send("lost");
        QCOMPARE(readPort(port, 1, 200), QByteArray());
        peer.setSilent(false);

        peer.setOutputFilter([](const QByteArray& b) { return b + "!"; });
        peer.send("x");
        QCOMPARE(readPort(port, 2), QByteArray("x!"));
    }

    void lineRateFollowsTheProgram_data()
    {
        QTest::addColumn<int>("baud");
        QTest::newRow("9600") << 9600;
        QTest::newRow("115200") << 115200;
        QTest::newRow("153600") << 153600;
        QTest::newRow("1500000") << 1500000;
    }
    void lineRateFollowsTheProgram()
    {
        QFETCH(int, baud);
        McuPeer peer;
        QSerialPort port;
        QVERIFY(openPort(port, peer, baud));
        QCOMPARE(peer.lineRate(), baud);
    }

    // With the reading thread, what the program wrote is heard at the rate
    // the line had then, however late this thread's event loop comes to it
    // (the program has changed the rate meanwhile): the adapter takes the
    // reset request written at its rate, or loses the one written at
    // another, and its greeting at 9600 reaches a line that was at 115200
    // garbled.
    void readingThreadHearsTheWrittenRate_data()
    {
        QTest::addColumn<int>("writtenAt");
        QTest::addColumn<int>("changedTo");
        QTest::addColumn<int>("resets");
        QTest::newRow("at the adapter's rate, then 9600") << 115200 << 9600 << 1;
        QTest::newRow("at 9600, then the adapter's rate") << 9600 << 115200 << 0;
    }
    void readingThreadHearsTheWrittenRate()
    {
        QFETCH(int, writtenAt);
        QFETCH(int, changedTo);
        QFETCH(int, resets);
        McuPeer peer;
        HalvoPersona halvo(115200);
        peer.setPersona(&halvo);
        peer.setReadingThread(true);
        QSerialPort port;
        QVERIFY2(openPort(port, peer, writtenAt), qPrintable(port.errorString()));
        port.write("\x11\x07", 2);
        QVERIFY(port.flush());
        // This thread is busy until the reading thread has taken the pair.
        QThread::msleep(300);
        QVERIFY(port.setBaudRate(changedTo));
        QVERIFY(peer.waitForBytes(2));
        McuPeer::spin(50);
        QCOMPARE(halvo.resets, resets);
        QCOMPARE(halvo.lostBytes, 2 - 2 * resets);
        if (resets)
            QCOMPARE(readPort(port, 18), QByteArray(18, '?'));
        peer.setReadingThread(false);
        QCOMPARE(peer.lineRate(), changedTo);
    }

    // The stand-alone simulator with each link it offers: what greets a
    // reset request at 9600 (the MCU's boot ROM, the Halvo adapter, the JTAG
    // probe's flash writer), then a monitor read that reaches the MCU behind
    // it (through the adapter as it stands; after the probe's Run).
    void mcusimLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("beforeRead");  // sent and acknowledged first
        QTest::newRow("the MCU's own UART") << "uart" << QByteArray("hello from MCU") << QByteArray();
        QTest::newRow("the Halvo adapter") << "halvo" << QByteArray("hello from Halvo") << QByteArray();
        QTest::newRow("the JTAG probe") << "jtag" << QByteArray("flash1.0 hello> ") << QByteArray("R");
    }
    void mcusimLinks()
    {
        QFETCH(QString, link);
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, beforeRead);
        QProcess sim;
        sim.setProcessChannelMode(QProcess::SeparateChannels);
        sim.start(MCUSIM_PATH, {"--tech", "Y6", "--link", link});
        QVERIFY2(sim.waitForStarted(60000), qPrintable(sim.errorString()));
        QByteArray banner;
        while (!banner.contains('\n') && sim.waitForReadyRead(60000))
            banner += sim.readAllStandardOutput();
        const QRegularExpressionMatch path = QRegularExpression(" on (/dev/\\S+)").match(QString(banner));
        QVERIFY2(path.hasMatch(), banner.constData());
        QSerialPort port(path.captured(1));
        port.setBaudRate(9600);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        port.setBaudRate(9600);

        port.write("\x11\x07", 2);
        QByteArray got = readPort(port, 1 << 20, 1000);
        QVERIFY2(got.contains(greeting), got.toHex(' ').constData());
        if (!beforeRead.isEmpty()) {
            port.write(beforeRead);
            QCOMPARE(readPort(port, 2), QByteArray("\x06\x06", 2));
        }
        port.write("r1f800004 1\r");
        got = readPort(port, 1 << 20, 1000);
        QVERIFY2(got.startsWith("\x02\x02") && got.endsWith("\x03\x03"), got.toHex(' ').constData());
        port.close();
        sim.terminate();
        QVERIFY(sim.waitForFinished(60000));
    }

    void hangUpMakesTheProgramsReadsFail()
    {
        McuPeer peer;
        QSerialPort port;
        QVERIFY(openPort(port, peer));
        QSignalSpy errors(&port, &QSerialPort::errorOccurred);
        peer.hangUp();
        QVERIFY(peer.isHungUp());
        QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 3, 30000);
        const auto e = errors.first().first().value<QSerialPort::SerialPortError>();
        QVERIFY2(e == QSerialPort::ReadError || e == QSerialPort::ResourceError, QByteArray::number(int(e)));
    }
};

QTEST_MAIN(TestMcuPeer)
#include "test_mcupeer.moc"
