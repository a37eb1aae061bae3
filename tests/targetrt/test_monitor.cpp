// Host tests of one interrupt module build (chosen by KT_BUILD_*) with the
// monitor's library revision: the monitor's replies byte for byte, the
// phase sync, the set-up, and the doubled link bytes of the library.
#include <QtTest>

#include "hostmcu.h"

#include "mcu.h"
#include "str.h"

using namespace hostmcu;

#if defined(KT_BUILD_BUSMONTRAP)
// Only the BUSMONTRAP build wraps monitor traffic in master-slave frames; command() and reply()
// pass their bytes through unchanged in the others.
static const bool kFramed = true;
#else
static const bool kFramed = false;
#endif
#if defined(KT_BUILD_BUSMONTRAP) || defined(KT_BUILD_MONTRAP)
// A plain number, so the tests can use it in an ordinary if and skip at run time while their
// bodies still compile in every build.
#define HAS_MONITOR 1
#else
#define HAS_MONITOR 0
#endif

// Id of the MCU under test. It differs from 0x20, the PC's id, so swapped destination and sender
// bytes show up in a compare.
static const char kOwnId = 0x33;
static int userCalls = 0;

extern "C" void user_interrupt(void)
{
    // Counts calls only and leaves the receive queue alone, so pending() afterwards tells what the
    // interrupt module itself read.
    ++userCalls;
}

// A command as the PC sends it (framed in a master-slave link).
static QByteArray command(const QByteArray &payload, char dest = kOwnId)
{
    if (!kFramed)
        return payload;
    // Doubled head byte, destination, sender 0x20 for the PC, payload, doubled tail. The explicit
    // length and the char() casts keep the id bytes raw instead of having them formatted.
    return QByteArray("\x01\x01", 2) + dest + char(0x20) + payload + QByteArray("\x17\x17");
}

// A reply as the monitor sends it.
static QByteArray reply(const QByteArray &body)
{
    if (!kFramed)
        return body;
    // Same frame as in command() with the two ids exchanged: the PC's 0x20 is now the destination
    // and the MCU's own id the sender.
    return QByteArray("\x01\x01", 2) + char(0x20) + kOwnId + body + QByteArray("\x17\x17");
}

static QByteArray dataBlock(const QByteArray &words)
{
    // The words come as upper-case hex with a space after each, also after the last, so 0 and
    // 0xABC give "0 ABC ". An empty list still gives both marker pairs.
    return reply(QByteArray("\x02\x02") + words + QByteArray("\x03\x03"));
}

static const QByteArray kDbgAck = QByteArray("\x05\x05");
static const QByteArray kWriteAck = QByteArray("\x06\x06");

class TestMonitor : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        reset();
        userCalls = 0;
        // The id sits in the low byte of its flash word; the upper bits are set as in erased
        // flash, so code that fails to mask them is caught.
        poke(MCU_MAC_ADDR, 0xFFFFFF00u | uint8_t(kOwnId));
    }

    void plainInterruptCallsUser();
    void uartSync();
    void sysInitCachesId();
    void doubledLinkBytes();
    void doubledFrames();

    void entersOnBreakByte();
    void entersOnDebugRequest();
    void otherByteGoesToUser();
    void commandReplies_data();
    void commandReplies();
    void readListBounded();
    void jumpAcknowledgesFirst();
    void setId();
    void probeConnect();
    void probeGivesUp();
    void foreignFrameSkipped();
    void goReturnsAtOnce();

private:
    // Runs the monitor as a break-in byte starts it, with these commands.
    void runMonitor(const QByteArray &commands)
    {
        // The closing go is what lets interrupt() return. Without it the monitor would ask for
        // another command and the host model would throw Starved, as probeGivesUp shows.
        poke(MCU_IRQ_STATUS_ADDR, IRQ_STATUS_UART0_RX);
        feed(QByteArray(1, GDB_BREAK_BYTE) + commands + command("g"));
        interrupt();
    }
};

void TestMonitor::plainInterruptCallsUser()
{
    if (HAS_MONITOR)
        QSKIP("monitor build: see otherByteGoesToUser");
    poke(MCU_IRQ_STATUS_ADDR, IRQ_STATUS_UART0_RX);
    feed(QByteArray(1, GDB_BREAK_BYTE));
    interrupt();
    QCOMPARE(userCalls, 1);
    QCOMPARE(peek(MCU_USER_IRQ_FLAG_ADDR), 1u);
    // The plain build does not look at the byte at all, in contrast to the monitor build, which
    // has to read it to recognise the break byte.
    QCOMPARE(pending(), 1); // left for the user routine
    QVERIFY(tx0().isEmpty());
}

void TestMonitor::uartSync()
{
#if defined(KT_BUILD_BUSTRAP)
    const uint32_t noGoodCode = 6; // the older revision has no fallback
#else
    const uint32_t noGoodCode = 7;
#endif
#if defined(KT_BUILD_BUSMONTRAP) || defined(KT_BUILD_BUSTRAP)
    // Not the same as kFramed: the BUSTRAP build has no monitor but still frames its sync message.
    const bool framedSync = true;
#else
    const bool framedSync = false;
#endif
    // All bits set beforehand shows that only the low three bits, the phase code, are replaced.
    poke(MCU_UART_PHASE_ADDR, 0xFFFFFFFF);
    feed(QByteArray(8, '\x01'));
    _Uart_sync();
    QCOMPARE(peek(MCU_UART_PHASE_ADDR), 0xFFFFFFF8u | 7u); // the middle of eight good samples
    // Eight writes to step through the phases, one per sample, and a ninth for the code chosen.
    QCOMPARE(writesTo(MCU_UART_PHASE_ADDR).size(), 9);
    const QByteArray text("\rUART SYNC DONE!\r");
    QCOMPARE(tx0(), framedSync ? QByteArray("\x01\x01\x20", 3) + kOwnId + text + "\x17\x17" : text);

    reset();
    // Samples 2 to 4 are good. The middle one, sample 3, has code 2, and the rest of the word is 0
    // after reset().
    feed(QByteArray("\x80\x80\x01\x01\x01\x80\x80\x80"));
    _Uart_sync();
    QCOMPARE(peek(MCU_UART_PHASE_ADDR), 2u);

    // No good sample: the fallback; the good run at the end is taken.
    reset();
    feed(QByteArray(8, '\x80'));
    _Uart_sync();
    QCOMPARE(peek(MCU_UART_PHASE_ADDR), noGoodCode);
    reset();
    // Only samples 6 and 7 are good and the run is still open when sampling ends; code 3 shows
    // that it is counted nevertheless.
    feed(QByteArray("\x80\x80\x80\x80\x80\x80\x01\x01"));
    _Uart_sync();
    QCOMPARE(peek(MCU_UART_PHASE_ADDR), 3u);
}

void TestMonitor::sysInitCachesId()
{
    sys_init();
    QCOMPARE(int(__mac_id), int(kOwnId));
    QCOMPARE(peek(MCU_DEBUG_BASE), 0u);
    // Untouched memory also reads 0 in the model, so the number of writes is what proves that the
    // debug word was cleared.
    QCOMPARE(writesTo(MCU_DEBUG_BASE).size(), 1);
    QCOMPARE(peek(MCU_SETUP_BASE + 2), 0xFFu);
}

void TestMonitor::doubledLinkBytes()
{
    putc_uart(0x06);
    putc_uart('A');
    putc_uart(0x02);
    putc_uart(0x0D);
    // Link bytes 0x06 and 0x02 go out twice, the letter and the carriage return once. The literal
    // is split before A because a hex escape would otherwise swallow it as another digit.
    QCOMPARE(tx0(), QByteArray("\x06\x06" "A" "\x02\x02" "\x0D"));
    clearTx();
    outbyte(0x05);
    // outbyte is the raw path: even a link byte goes out once.
    QCOMPARE(tx0(), QByteArray("\x05"));
}

void TestMonitor::doubledFrames()
{
    CommSend(5, "hi");
    QCOMPARE(tx0(), QByteArray("\x01\x01\x05") + kOwnId + "hi\x17\x17");

    char sender = 0;
    // long preamble: eight head pairs before the head pair
    feed(QByteArray(18, '\x01') + kOwnId + "\x09");
    QCOMPARE(CommRecvHead(&sender), 1);
    QCOMPARE(sender, char(9));
    // Destination 0 is the broadcast id and is accepted like the own one. The length is given
    // because the zero byte would end the literal.
    feed(QByteArray("\x01\x01\x00\x0A", 4));
    QCOMPARE(CommRecvHead(&sender), 1);
    QCOMPARE(sender, char(0x0A));
    feed(QByteArray("\x01\x01\x34\x0A", 4));
    QCOMPARE(CommRecvHead(&sender), 0);
    feed(QByteArray("\x17\x17"));
    QCOMPARE(CommRecvTail(), 1);
    feed(QByteArray("\x17x"));
    QCOMPARE(CommRecvTail(), 0);

    char buf[DATA_SIZE + 1];
    // A single 0x17 inside the body is data; only the pair ends the frame. So the body arrives as
    // a, 0x17, b.
    feed(QByteArray("\x01\x01", 2) + kOwnId + "\x09" "a\x17" "b\x17\x17");
    QCOMPARE(CommRecv(&sender, buf), 1);
    QCOMPARE(QByteArray(buf), QByteArray("a\x17" "b"));
    QCOMPARE(pending(), 0);
}

void TestMonitor::entersOnBreakByte()
{
    if (!HAS_MONITOR)
        QSKIP("build without monitor");
    runMonitor(QByteArray());
    // Entry is acknowledged once; the go that follows has no reply of its own.
    QCOMPARE(tx0(), reply(kDbgAck));
    QCOMPARE(pending(), 0);
    QCOMPARE(userCalls, 0);
}

void TestMonitor::entersOnDebugRequest()
{
    if (!HAS_MONITOR)
        QSKIP("build without monitor");
    poke(MCU_IRQ_STATUS_ADDR, IRQ_STATUS_DEBUG);
    // the receive register is read once on entry whatever the status says
    feed("z" + command("g"));
    interrupt();
    QCOMPARE(tx0(), reply(kDbgAck));
    QCOMPARE(pending(), 0);
}

void TestMonitor::otherByteGoesToUser()
{
    if (!HAS_MONITOR)
        QSKIP("build without monitor");
    poke(MCU_IRQ_STATUS_ADDR, IRQ_STATUS_UART0_RX);
    feed("a");
    interrupt();
    QCOMPARE(userCalls, 1);
    QCOMPARE(peek(MCU_USER_IRQ_FLAG_ADDR), 1u);
    // The monitor build has taken the byte out of the receive register to compare it, so the user
    // routine is called with nothing left to read.
    QCOMPARE(pending(), 0);
    QVERIFY(tx0().isEmpty());
}

void TestMonitor::commandReplies_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");
    // An address of 0 means that the row checks only the reply and not memory.
    QTest::addColumn<uint>("checkAddr");
    QTest::addColumn<uint>("checkValue");
    QTest::newRow("read two") << QByteArray("r1000 2\r") << dataBlock("0 ABC ") << 0u << 0u;
    QTest::newRow("read none") << QByteArray("r1000 0\r") << dataBlock("") << 0u << 0u;
    // The address is odd, so a MIPS word load could not be used on it.
    QTest::newRow("read odd register") << QByteArray("r1f800101 1\r") << dataBlock("5A ") << 0u << 0u;
    QTest::newRow("write") << QByteArray("w2000 2 11 22\r") << reply(kWriteAck) << 0x2004u << 0x22u;
    QTest::newRow("read list") << QByteArray("R3 1004 1000 1f800101\r") << dataBlock("ABC 0 5A ") << 0u << 0u;
    // The word at 3000 holds 4000, set in commandReplies(). With offset 8 the two values go to
    // 4008 and 400C, and the second is checked.
    QTest::newRow("write through pointer") << QByteArray("s3000 8 2 AA BB\r") << reply(kWriteAck)
                                           << 0x400Cu << 0xBBu;
    // Pointer 4000 plus offset 4 gives 4004, where 77 was put.
    QTest::newRow("read through pointer") << QByteArray("l3000 4 1\r") << dataBlock("77 ") << 0u << 0u;
    // No reply, but the letter is consumed, and the go behind it still works.
    QTest::newRow("unknown letter") << QByteArray("x") << QByteArray() << 0u << 0u;
}

void TestMonitor::commandReplies()
{
    if (!HAS_MONITOR)
        QSKIP("build without monitor");
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    QFETCH(uint, checkAddr);
    QFETCH(uint, checkValue);
    poke(0x1004, 0xABC);
    poke(0x1F800101, 0x5A);
    poke(0x3000, 0x4000);
    poke(0x4004, 0x77);
    runMonitor(command(payload));
    QCOMPARE(tx0(), reply(kDbgAck) + expected);
    QCOMPARE(pending(), 0);
    if (checkAddr)
        QCOMPARE(peek(checkAddr), uint32_t(checkValue));
}

void TestMonitor::readListBounded()
{
    if (!HAS_MONITOR)
        QSKIP("build without monitor");
    // Counts are hex: 65 is 101, one more than the 100 words the reply may hold.
    QByteArray payload = "R65";
    QByteArray words;
    for (int i = 0; i < 101; i++) {
        poke(0x1000 + 4 * i, i + 1);
        payload += ' ' + QByteArray::number(0x1000 + 4 * i, 16);
        if (i < 100)
            words += QByteArray::number(i + 1, 16).toUpper() + ' ';
    }
    payload += '\r';
    // The second command proves that the address beyond the limit was read and dropped; left in
    // the queue, it would be taken for commands.
    runMonitor(command(payload) + command("r1000 1\r"));
    QCOMPARE(tx0(), reply(kDbgAck) + dataBlock(words) + dataBlock("1 "));
}

void TestMonitor::jumpAcknowledgesFirst()
{
    if (!HAS_MONITOR)
        QSKIP("build without monitor");
    runMonitor(command("j5000\r"));
    QCOMPARE(calls().size(), 1);
    QCOMPARE(calls()[0].addr, 0x5000u);
    const QByteArray acked = reply(kDbgAck) + reply(kWriteAck);
    // txBefore is the amount sent when the call was made. The acknowledge has to be out by then,
    // since the code jumped to need not return.
    QCOMPARE(calls()[0].txBefore, acked.size());
    QCOMPARE(tx0(), acked);
}

void TestMonitor::setId()
{
    if (!HAS_MONITOR)
        QSKIP("build without monitor");
    // an erased page around the id: erase, then the id's write
    for (uint32_t a = MCU_MAC_ADDR & ~0x1FFu; a < (MCU_MAC_ADDR & ~0x1FFu) + 0x200; a += 4)
        if (a != MCU_MAC_ADDR)
            poke(a, 0xFFFFFFFF);
    // SX has a wrong second letter and changes nothing; SS followed by the raw byte 7 sets the id.
    // Neither sends a reply.
    runMonitor(command("SX") + command(QByteArray("SS\x07", 3)));
    QCOMPARE(tx0(), reply(kDbgAck));
    QCOMPARE(int(__mac_id), 7);
    QCOMPARE(calls().size(), 2);
    QCOMPARE(calls()[0].addr, uint32_t(ROM_FLASH_ERASE));
    // The erase takes the flash address with 0x100000 added, here 0x1001F3F0 plus that offset. The
    // write takes the value first and then the plain address.
    QCOMPARE(calls()[0].a0, 0x1011F3F0u);
    QCOMPARE(calls()[1].addr, uint32_t(ROM_FLASH_WRITE));
    QCOMPARE(calls()[1].a0, 7u);
    QCOMPARE(calls()[1].a1, MCU_MAC_ADDR);
}

void TestMonitor::probeConnect()
{
    if (!HAS_MONITOR)
        QSKIP("build without monitor");
    // the next command is already waiting: both texts at once
    runMonitor(command("P"));
    QCOMPARE(tx0(), reply(kDbgAck) + reply("\rstart connecting probe \rprobe connected\r\n"));
    QCOMPARE(pending(), 0);
}

void TestMonitor::probeGivesUp()
{
    if (!HAS_MONITOR)
        QSKIP("build without monitor");
    poke(MCU_IRQ_STATUS_ADDR, IRQ_STATUS_UART0_RX);
    feed(QByteArray(1, GDB_BREAK_BYTE) + command("P"));
    // With no byte waiting the probe prints a dot, stops waiting and still reports the connection.
    // The monitor then reads on, and the empty queue ends the test by exception.
    QVERIFY_EXCEPTION_THROWN(interrupt(), Starved); // waits for the next command
    QByteArray text = "\rstart connecting probe .\rprobe connected\r\n";
    if (kFramed)
        text = QByteArray("\x01\x01\x20", 3) + kOwnId + text + "\x17\x17";
    QCOMPARE(tx0(), reply(kDbgAck) + text);
}

void TestMonitor::foreignFrameSkipped()
{
    if (!kFramed)
        QSKIP("frames only in the framed monitor");
    runMonitor(command("r1000 1\r", 0x34) + command("r1000 1\r"));
    // One data block for two read commands: the frame for 0x34 was read to its end without being
    // carried out.
    QCOMPARE(tx0(), reply(kDbgAck) + dataBlock("0 "));
    QCOMPARE(pending(), 0);
}

void TestMonitor::goReturnsAtOnce()
{
    if (!HAS_MONITOR)
        QSKIP("build without monitor");
    poke(MCU_IRQ_STATUS_ADDR, IRQ_STATUS_UART0_RX);
    feed(QByteArray(1, GDB_BREAK_BYTE) + command("g") + "r1000 1\r");
    interrupt();
    QCOMPARE(pending(), 8); // nothing after the go is read
}

QTEST_GUILESS_MAIN(TestMonitor)
#include "test_monitor.moc"
