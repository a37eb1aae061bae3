// The receive decoder alone: byte scripts with read splits to events and log.
#include <QtTest>

#include "ktlinkdecoder.h"

namespace {

// Makes bytes readable so that the tables below can state expected values as plain text. CR and LF
// become \r and \n, printable ASCII from 0x20 to 0x7e stays as it is, and other bytes become \x
// with two hex digits: 0x06 gives \x06. A backslash is not escaped itself.
QString show(const QByteArray& bytes)
{
    QString out;
    for (char ch : bytes) {
        // char may be signed, so a byte such as 0xff is first made 255. As a negative number it
        // would not print as two hex digits.
        const quint8 c = quint8(ch);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c >= 0x20 && c < 0x7f)
            out += QChar(c);
        else
            out += QString("\\x%1").arg(c, 2, 16, QChar('0'));
    }
    return out;
}

// Records everything the decoder hands on, a "|" between reads.
class Recorder : public KTDecoderClient
{
public:
    // The default ids are 0x20, the blank id that the packet rows use in their heads. A row that
    // wants other ids names them in its options.
    bool framed = false, sync = false, writeAck = true;
    int portId = 0x20, recvPortId = 0x20;
    QStringList events;
    QStringList log; // "colour:text"

    // The decoder asks for its settings through these calls, and they return the current field
    // values. A test can therefore change a field between two calls to the decoder, as resets()
    // does with framed.
    bool usePortIds() override { return framed; }
    bool isUartSync() override { return sync; }
    int getPortId() override { return portId; }
    int getRecvPortId() override { return recvPortId; }
    bool isWriteAck() override { return writeAck; }
    void writeMemReadData(const QByteArray& d) override { events << "mem:" + show(d); }
    void setMCUState(int s) override { events << QString("state:%1").arg(s); }
    void setDebugMonitorActive(bool on) override { events << QString("monitor:%1").arg(on); }
    // Log entries are "colour:text". Bytes for which logText() gives no text leave no entry, so a
    // log list in the tables holds just the pieces that show something.
    void echo(const QByteArray& b, const char* colour) override
    {
        const QString text = show(KTLinkDecoder::logText(b).toLatin1());
        if (!text.isEmpty())
            log << QString(colour) + ":" + text;
    }
    void memWriteDone() override { events << "memWriteDone"; }
    void memReadReady() override { events << "memReadReady"; }
    void uartReadReady(const QByteArray& d) override { events << "uart:" + show(d); }
    void traceReadReady(const QByteArray& d) override { events << "trace:" + show(d); }
    void gdbReady() override { events << "gdbReady"; }
    void skipReady() override { events << "skipReady"; }
    void flashBlockEraseReady() override { events << "erase"; }

    // Reads blank-separated words. Ids are hexadecimal, so "port=30" sets 0x30. An empty string
    // changes nothing, and a field that is not named keeps its default.
    void setOptions(const QString& options)
    {
        for (const QString& o : options.split(' ', Qt::SkipEmptyParts)) {
            if (o == "framed")
                framed = true;
            else if (o == "sync")
                sync = true;
            else if (o == "noack")
                writeAck = false;
            else if (o.startsWith("port="))
                portId = o.mid(5).toInt(nullptr, 16);
            else if (o.startsWith("recv="))
                recvPortId = o.mid(5).toInt(nullptr, 16);
        }
    }
};

// Feeds `input` cut at the split points, as one read per piece.
void feedSplit(KTLinkDecoder& d, Recorder& r, const QByteArray& input, const QList<int>& splits)
{
    int from = 0;
    // The input's size is added as the last cut, so the rest is fed too and an empty split list
    // means one read of everything. With 3 bytes and a split at 2 the reads are mid(0, 2) and
    // mid(2, 1). Split points must ascend and lie inside the input.
    QList<int> cuts = splits;
    cuts << input.size();
    for (int cut : cuts) {
        // The bar goes in front of each read but the first. An event before it thus came from an
        // earlier read, which is how the rows show what the decoder holds back.
        if (from > 0)
            r.events << "|";
        d.feed(input.mid(from, cut - from));
        from = cut;
    }
}

// The decoder as the link starts it after an open.
struct Fixture
{
    // The recorder is declared before the decoder because the decoder is built with its address.
    // Members are destroyed in reverse order, so the decoder goes first and its client outlives
    // it.
    Recorder r;
    KTLinkDecoder d{&r};
    explicit Fixture(const QString& options = QString())
    {
        // The options go in first because the packet state after a reset depends on usePortIds(),
        // as resets() checks. Reset before the options, a framed decoder could start in the
        // unframed state.
        r.setOptions(options);
        d.resetState();
        d.startLink();
    }
};

} // namespace

// scripts() pins exact events for chosen inputs, splitsAnywhere() checks that read boundaries do
// not matter, and the remaining tests cover limits and resets through the decoder's getters.
class TestDecoder : public QObject
{
    Q_OBJECT

private slots:
    // A row gives the options, the input bytes, where the reads are cut, the events in order with
    // "|" between reads, the last token in decimal and, where wanted, the coloured log.
    void scripts_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<int>>("splits");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("lastToken");
        QTest::addColumn<QStringList>("log"); // empty: not checked

        const QList<int> none;
        // The text event ends with the CR and the LF follows as the rest of the read, while the
        // log gets the line as one entry.
        QTest::newRow("line then rest of read")
            << "" << QByteArray("hello\r\n") << none << QStringList{"uart:hello\\r", "uart:\\n"} << 0
            << QStringList{"blue:hello\\r\\n"};
        QTest::newRow("text without line end") << "" << QByteArray("ab") << none << QStringList{"uart:ab"} << 0
                                               << QStringList();
        // The first read ends on one 0x06, which may be half of a pair. The decoder keeps it out
        // of the text event and the second read completes the pair, giving memWriteDone and token
        // 6. The log has already shown the lone byte by then.
        QTest::newRow("lead byte kept for the next read")
            << "" << QByteArray("x\x06\x06", 3) << QList<int>{2} << QStringList{"uart:x", "|", "memWriteDone"}
            << 6 << QStringList{"blue:x\\x06", "purple:\\n<write_ack>\\n"};
        // The literal is cut after \x02 because a hex escape takes in all hex digits that follow
        // it: "\x021" would be read as a single code.
        QTest::newRow("data block")
            << "" << QByteArray("\x02\x02" "1 2 3 " "\x03\x03") << none
            << QStringList{"mem:1 2 3 ", "memReadReady"} << 3
            << QStringList{"purple:\\n<data_start>\\n", "blue:1 2 3 ", "purple:\\n<data_end>\\n"};
        // With the write ack off, the pair makes no event and is logged in blue like plain bytes,
        // but it still becomes the last token.
        QTest::newRow("write ack switched off")
            << "noack" << QByteArray("\x06\x06") << none << QStringList() << 6 << QStringList{"blue:\\x06\\x06"};
        // The split comes after the 0x06 pair and before the 0x17 pair. The event list starts with
        // "|", so the reply waited for the packet's tail.
        QTest::newRow("packet holds the write ack to its tail")
            << "framed" << QByteArray("\x01\x01\x20\x20\x06\x06\x17\x17") << QList<int>{6}
            << QStringList{"|", "memWriteDone"} << 6 << QStringList();
        QTest::newRow("long preamble with sync")
            << "framed sync" << QByteArray(18, '\x01') + "\x20\x20ok" << none << QStringList{"uart:ok"} << 0
            << QStringList();
        // With sync on, two 0x01 bytes do not open a packet. The id bytes therefore come out as
        // text, which is why two blanks stand in front of "ok".
        QTest::newRow("one head pair is not enough with sync")
            << "framed sync" << QByteArray("\x01\x01\x20\x20ok") << none << QStringList{"uart:  ok"} << 0
            << QStringList();
        QTest::newRow("first pair is the head without sync")
            << "framed" << QByteArray("\x01\x01\x20\x20ok") << none << QStringList{"uart:ok"} << 0
            << QStringList();
        // The ids in the head are 0x20 0x20 while the node's own are 0x30 and 0x31, and the
        // payload is still taken.
        QTest::newRow("blank ids match any node")
            << "framed port=30 recv=31" << QByteArray("\x01\x01\x20\x20ok") << none << QStringList{"uart:ok"}
            << 0 << QStringList();
        QTest::newRow("own ids accepted")
            << "framed port=30 recv=31" << QByteArray("\x01\x01\x30\x31ok") << none << QStringList{"uart:ok"}
            << 0 << QStringList();
        // The first id is 0x21 and the node's is 0x20, so the payload "xyz" appears in no event.
        // The tail then gives one skipReady, and the last token stays 0.
        QTest::newRow("packet for another node skipped")
            << "framed" << QByteArray("\x01\x01\x21\x20xyz\x17\x17") << none << QStringList{"skipReady"} << 0
            << QStringList();
        QTest::newRow("packet from another node skipped")
            << "framed" << QByteArray("\x01\x01\x20\x22xyz\x17\x17") << none << QStringList{"skipReady"} << 0
            << QStringList();
        QTest::newRow("debug ack")
            << "" << QByteArray("\x05\x05") << none << QStringList{"state:3", "monitor:1", "gdbReady"} << 5
            << QStringList{"purple:\\n<dbg_ack>\\n"};
        QTest::newRow("debug ack held in a packet")
            << "framed" << QByteArray("\x01\x01\x20\x20\x05\x05\x17\x17") << none
            << QStringList{"state:3", "monitor:1", "gdbReady"} << 5 << QStringList();
        // A packet holds one reply. The 0x05 pair takes the place of the waiting 0x06 pair, so
        // memWriteDone is missing and the tail releases just the three events of the debug ack.
        QTest::newRow("second reply of a packet replaces the first")
            << "framed" << QByteArray("\x01\x01\x20\x20\x06\x06\x05\x05\x17\x17") << none
            << QStringList{"state:3", "monitor:1", "gdbReady"} << 5 << QStringList();
        // The input has no 0x17 pair, yet the event arrives: this reply does not wait for the
        // tail.
        QTest::newRow("erase done is never held")
            << "framed" << QByteArray("\x01\x01\x20\x20\x08\x08") << none << QStringList{"erase"} << 8
            << QStringList{"blue:\\x01\\x01  ", "purple:\\n<erase flash done>\\n"};
        // The first 7 bytes end inside the block. "abc" is handed on at the end of that read, but
        // "xy" is kept over the boundary and arrives whole when the 0x03 pair closes the block.
        QTest::newRow("text before a block is handed on")
            << "" << QByteArray("abc\x02\x02xy\x03\x03") << QList<int>{7}
            << QStringList{"uart:abc", "|", "mem:xy", "memReadReady"} << 3 << QStringList();
        QTest::newRow("read ending right after the block start")
            << "" << QByteArray("abc\x02\x02xy\x03\x03") << QList<int>{5}
            << QStringList{"uart:abc", "|", "mem:xy", "memReadReady"} << 3 << QStringList();
        QTest::newRow("empty read") << "" << QByteArray() << none << QStringList() << 0 << QStringList();
        QTest::newRow("trace block is not echoed")
            << "" << QByteArray("\x0b\x0bt1\x10\x10") << none << QStringList{"trace:t1"} << 16
            << QStringList{"purple:\\n<tracedata_start>\\n", "purple:\\n<tracedata_end>\\n"};
        // A line end inside a block hands the bytes before it on as UART text. The block then
        // delivers just what follows the line end, here "cd", and the CR LF itself is in neither
        // event.
        QTest::newRow("line inside a block")
            << "" << QByteArray("\x02\x02" "ab\r\ncd" "\x03\x03") << none
            << QStringList{"uart:ab", "mem:cd", "memReadReady"} << 3 << QStringList();
        // The 0x03 pair ends a block that the 0x0b pair began, and its bytes go out as memory data
        // rather than trace data. The log shows "t" at that point, and text of the next read is
        // logged again.
        QTest::newRow("data end closes a trace block and the log goes on")
            << "" << QByteArray("\x0b\x0bt\x03\x03z") << QList<int>{5} << QStringList{"mem:t", "memReadReady", "|", "uart:z"}
            << 3 << QStringList{"purple:\\n<tracedata_start>\\n", "blue:t", "purple:\\n<data_end>\\n", "blue:z"};
        QTest::newRow("packet tail split over two reads")
            << "framed" << QByteArray("\x01\x01\x20\x20\x06\x06\x17\x17") << QList<int>{7}
            << QStringList{"|", "memWriteDone"} << 6 << QStringList();
        QTest::newRow("packet head split over two reads")
            << "framed" << QByteArray("\x01\x01\x20\x20ok") << QList<int>{1} << QStringList{"|", "uart:ok"} << 0
            << QStringList();
        QTest::newRow("text between packets is UART text")
            << "framed" << QByteArray("hi\x01\x01\x20\x20ok\x17\x17") << none << QStringList{"uart:hi", "uart:ok"}
            << 0 << QStringList();
        // The 0x17 pair drops out of the text, and "a" and "b" around it still form one piece. The
        // next read is handled as plain text again.
        QTest::newRow("tail without packets waits for a head in that read only")
            << "" << QByteArray("a\x17\x17" "b" "c") << QList<int>{4} << QStringList{"uart:ab", "|", "uart:c"} << 0
            << QStringList();
        QTest::newRow("lead byte split from its pair")
            << "" << QByteArray("x\x02\x02yy\x03\x03") << QList<int>{2}
            << QStringList{"uart:x", "|", "mem:yy", "memReadReady"} << 3 << QStringList();
        // These codes stand alone here, not in pairs, so the decoder passes them on as text.
        QTest::newRow("one-byte tokens are text")
            << "" << QByteArray("\x04\x13\x14\x15") << none << QStringList{"uart:\\x04\\x13\\x14\\x15"} << 0
            << QStringList();
    }
    void scripts()
    {
        QFETCH(QString, options);
        QFETCH(QByteArray, input);
        QFETCH(QList<int>, splits);
        QFETCH(QStringList, events);
        QFETCH(int, lastToken);
        QFETCH(QStringList, log);

        Fixture f(options);
        feedSplit(f.d, f.r, input, splits);
        QCOMPARE(f.r.events, events);
        QCOMPARE(f.d.getLastToken(), lastToken);
        // An empty list means that the log is not compared, so a row cannot state that nothing was
        // logged.
        if (!log.isEmpty())
            QCOMPARE(f.r.log, log);
    }

    // Whatever the read boundaries, the same events come out in the same
    // order and the UART text adds up to the same bytes.
    void splitsAnywhere_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("mixed") << "" << QByteArray("boot\r\n\x02\x02" "10 20\r\n30\x03\x03 ok\x06\x06\x05\x05"
                                                   "\x0b\x0btr\x10\x10\x08\x08tail");
        QTest::newRow("packets") << "framed" << QByteArray("pre\x01\x01\x20\x20\x02\x02" "ab\x03\x03\x17\x17"
                                                           "\x01\x01\x21\x20skip\x17\x17\x01\x01\x20\x20"
                                                           "hi\x06\x06\x17\x17");
        QTest::newRow("sync packets") << "framed sync"
                                      << QByteArray(18, '\x01') + "\x20\x20x\x05\x05\x17\x17" + QByteArray(18, '\x01')
                                             + "\x20\x20y\x17\x17";
    }
    void splitsAnywhere()
    {
        QFETCH(QString, options);
        QFETCH(QByteArray, input);
        // Splits change how the UART text is cut into pieces, so the pieces are joined before they
        // are compared. The other events keep their order in a list of their own. Where the text
        // falls between those events is not compared.
        auto run = [&](const QList<int>& splits, QStringList* other, QString* text) {
            Fixture f(options);
            feedSplit(f.d, f.r, input, splits);
            for (const QString& e : f.r.events) {
                if (e.startsWith("uart:"))
                    *text += e.mid(5);
                else if (e != "|")
                    *other << e;
            }
        };
        QStringList whole;
        QString wholeText;
        run({}, &whole, &wholeText);
        // Without this check two empty results would compare equal and the test would prove
        // nothing.
        QVERIFY(!whole.isEmpty());
        for (int a = 1; a < input.size(); ++a) {
            // b starts at a, which stands for a single cut, so each position is tried alone. After
            // that b moves on in steps of 3 to keep the number of double cuts down.
            for (int b = a; b < input.size(); b += 3) {
                QStringList other;
                QString text;
                run(a == b ? QList<int>{a} : QList<int>{a, b}, &other, &text);
                QVERIFY2(other == whole, qPrintable(QString("split %1 %2: %3").arg(a).arg(b).arg(other.join(' '))));
                QVERIFY2(text == wholeText, qPrintable(QString("split %1 %2: %3").arg(a).arg(b).arg(text)));
            }
        }
    }

    void longTextIsHandedOnInPieces()
    {
        Fixture f;
        const QByteArray text(2500, 'a');
        f.d.feed(text + "\n");
        QCOMPARE(f.r.events.size(), 3);
        // The 5 is the length of "uart:". The last piece has 500 of the 2500 letters, so the two
        // full pieces are 1000 bytes each. The line feed stays with the last piece.
        QCOMPARE(f.r.events[0].size(), 5 + KTLinkDecoder::MaxUartPiece);
        QCOMPARE(f.r.events[1].size(), 5 + KTLinkDecoder::MaxUartPiece);
        QCOMPARE(f.r.events[2], "uart:" + QString(500, 'a') + "\\n");
    }

    void blockThatNeverEndsIsCapped()
    {
        Fixture f;
        f.d.setBlockLimit(1000);
        QByteArray block;
        for (int i = 0; i < 5000; ++i)
            block.append(char('a' + i % 26));
        f.d.feed("\x02\x02" + block);
        QVERIFY(f.d.getDataBuf().size() <= 1000);
        // The repeating alphabet shows which part of the block was kept: a buffer shifted by one
        // letter would not match. The block's last byte is not in the buffer yet, hence
        // chopped(1). After the end pair below, the buffer reaches the true end of the block.
        QVERIFY(block.chopped(1).endsWith(f.d.getDataBuf()));
        QVERIFY(f.r.log.join('\n').contains("block overflow: oldest"));
        f.d.feed("\x03\x03");
        QCOMPARE(f.r.events.size(), 2);
        QVERIFY(block.endsWith(f.d.getDataBuf()));
    }

    void packetWindowSlides()
    {
        // Bytes before a head in the same read do not hide it.
        Fixture f("framed");
        f.d.feed(QByteArray("junk\x01\x01\x20\x20\x06\x06\x17\x17"));
        QCOMPARE(f.r.events, QStringList({"uart:junk", "memWriteDone"}));
        QVERIFY(f.d.getWindow().isEmpty());
        QCOMPARE(f.d.getPacketState(), int(PacketState::WaitHead));
    }

    void resets()
    {
        Fixture f("framed");
        // The packet is left open inside a data block: 4 head bytes, the 2-byte block start and 2
        // data bytes, 8 in all. The resets below thus have something to clear.
        f.d.feed(QByteArray("\x01\x01\x20\x20\x02\x02" "ab", 8));
        QVERIFY(f.d.isInData());
        QCOMPARE(f.d.getPacketState(), int(PacketState::Payload));
        f.d.resetPacketState();
        QCOMPARE(f.d.getPacketState(), int(PacketState::WaitHead));
        f.d.resetState();
        QVERIFY(!f.d.isInData());
        QVERIFY(f.d.getDataBuf().isEmpty());
        QCOMPARE(f.d.getLastToken(), 0);
        QCOMPARE(f.d.getAckState(), int(AckState::AckNone));
        // Without packets there is no head to wait for, so the same reset now goes straight to
        // Payload.
        f.r.framed = false;
        f.d.resetPacketState();
        QCOMPARE(f.d.getPacketState(), int(PacketState::Payload));
    }
};

// QTEST_MAIN supplies main() and runs the private slots, with a slot named like a test plus
// "_data" filling its table. The class is declared in a .cpp file, so the moc output has to be
// included here.
QTEST_MAIN(TestDecoder)
#include "test_decoder.moc"
