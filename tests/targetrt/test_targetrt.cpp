// Host tests of the MCU runtime's C routines: the runtime library, the later
// library, the examples' interrupt module build, the GCC helpers and the
// example programs, run against the register model of hostmcu.
#include <QtTest>
#include <cstring>

#include "hostmcu.h"

#include "mcu.h"
#include "phase.h"
#include "rtlib2.h"
#include "str.h"

extern "C" {
// The GCC helper routines of the runtime, built under prefixed names so that they do not collide
// with the host compiler's own routines. The tests compare them with the host's arithmetic.
uint64_t kt_host___udivdi3(uint64_t, uint64_t);
uint64_t kt_host___umoddi3(uint64_t, uint64_t);
int64_t kt_host___divdi3(int64_t, int64_t);
int64_t kt_host___moddi3(int64_t, int64_t);
uint64_t kt_host___ashldi3(uint64_t, int);
uint64_t kt_host___lshrdi3(uint64_t, int);
int64_t kt_host___ashrdi3(int64_t, int);
int kt_host___clzsi2(uint32_t);
void *kt_host_memmove(void *, const void *, size_t);
// example programs, renamed for the host build (uartecho keeps its
// user_interrupt)
int adcprint_pulse_average(void);
int hellodebug_main(void);
// Set by the example's user_init(); the test of hellodebug reads it back.
extern int init_word;
}

using namespace hostmcu;

// Addresses in the register model, used with poke() and peek(); nothing is read here.
static const uint32_t kClock = SYS_REG(SYS_CLOCK);
static const uint32_t kBusDiv = SYS_REG(SYS_BUSDIV);

class TestTargetRt : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, so registers, queues and recorded writes
    // start afresh. Tests that depend on xtal_mhz set it themselves.
    void init() { reset(); }

    void xtoaText_data();
    void xtoaText();
    void getnumParses_data();
    void getnumParses();
    void putsAddsCarriageReturn();
    void appendLimits();
    void framesSentSingle();
    void recvHeadChecksDestination_data();
    void recvHeadChecksDestination();
    void commRecv();
    void rawUartRoutines();
    void phaseIndex_data();
    void phaseIndex();
    void phaseSyncOlderMap();
    void sysInitOlderBuild();
    void flashAndId();
    void plainInterrupt();
    void clockWords_data();
    void clockWords();
    void busDividerAndBaud();
    void sysSetup();
    void uartTextHoldsOffInterrupt();
    void laterUartByBase();
    void adcRead();
    void helpersDivide_data();
    void helpersDivide();
    void helpersShift();
    void helpersMemory();
    void exampleUartEcho();
    void exampleAdcPrintNoReading();
    void exampleHelloDebugFirstPass();
};

void TestTargetRt::xtoaText_data()
{
    // Both libraries' hex converters must give the same text: upper case, no leading zeros, and a
    // single 0 for zero.
    QTest::addColumn<uint>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0u << "0";
    QTest::newRow("full") << 0x1234ABCDu << "1234ABCD";
    QTest::newRow("inner zeros") << 0x100u << "100";
    QTest::newRow("max") << 0xFFFFFFFFu << "FFFFFFFF";
}

void TestTargetRt::xtoaText()
{
    QFETCH(uint, value);
    QFETCH(QString, text);
    QCOMPARE(QString(xtoa(value)), text);
    QCOMPARE(QString(tohex(value)), text);
}

void TestTargetRt::getnumParses_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<uint>("value");
    // Number of input bytes that getnum must leave unread.
    QTest::addColumn<int>("left");
    QTest::newRow("cr") << QByteArray("1f\r") << 0x1Fu << 0;
    // The backspace takes back the 2, so 1 and 3 remain.
    QTest::newRow("backspace") << QByteArray("12\b3 ") << 0x13u << 0;
    // Letters count on from a = 10 without stopping at f, which makes g 16.
    QTest::newRow("letter g") << QByteArray("g ") << 16u << 0;
    QTest::newRow("line feed only") << QByteArray("\n") << 0u << 0;
    // Reading stops after sixteen digits without waiting for an end character. The eight zeros use
    // up half of them, so the value is 12345678 and the 9 stays in the queue.
    QTest::newRow("sixteen digits") << QByteArray("00000000123456789") << 0x12345678u << 1;
    // The space that ends the number is consumed, the r after it is not.
    QTest::newRow("leaves rest") << QByteArray("A r") << 0xAu << 1;
}

void TestTargetRt::getnumParses()
{
    QFETCH(QByteArray, input);
    QFETCH(uint, value);
    QFETCH(int, left);
    feed(input);
    QCOMPARE(getnum(), value);
    QCOMPARE(pending(), left);
    // The input is fed again for the later library's readhex, which is compared by value only.
    reset();
    feed(input);
    QCOMPARE(readhex(), value);
}

void TestTargetRt::putsAddsCarriageReturn()
{
    QCOMPARE(puts("a\nb"), 0);
    // The carriage return goes out before the line feed.
    QCOMPARE(tx0(), QByteArray("a\r\nb"));
    // every byte is one byte store at the transmit register
    for (const Write &w : writes())
        QCOMPARE(w.width, 8);
}

void TestTargetRt::appendLimits()
{
    // Larger than the library's limit, so text beyond the limit would show in the length instead
    // of running over the buffer.
    char buf[300] = "ab";
    QCOMPARE(QString(str_append(buf, "cd")), QString("abcd"));
    QByteArray full(255, 'x');
    strcpy(buf, full.constData());
    // At 255 characters there is no room left, and the string stays as it was.
    str_append(buf, "y");
    QCOMPARE(QByteArray(buf), full);
    QByteArray almost(250, 'x');
    strcpy(buf, almost.constData());
    str_append(buf, "0123456789");
    // Of the ten characters five fit: the append is cut at 255, not refused as a whole.
    QCOMPARE(int(strlen(buf)), 255);
    strcpy(buf, QByteArray(253, 'x').constData());
    chr_append(buf, 'y');
    // chr_append stops one character earlier than str_append: from 253 it reaches 254, and the
    // next call changes nothing.
    QCOMPARE(int(strlen(buf)), 254);
    chr_append(buf, 'z');
    QCOMPARE(int(strlen(buf)), 254);
}

void TestTargetRt::framesSentSingle()
{
    poke(MCU_MAC_ADDR, 0x33);
    CommSend(5, "hi");
    // This library sends its link bytes singly: head 01, destination, own id, body, tail 17.
    QCOMPARE(tx0(), QByteArray("\x01\x05\x33hi\x17"));
    clearTx();
    CommSendValue("v=", 0x1F);
    // The value follows the text in hex with a carriage return, and the frame is addressed to
    // 0x20.
    QCOMPARE(tx0(), QByteArray("\x01\x20\x33v=1F\r\x17"));
    clearTx();
    CommSend(1, QByteArray(300, 'a').constData());
    // The body is cut at 256 bytes; three head bytes and the tail make 260.
    QCOMPARE(tx0().size(), 3 + 256 + 1);
}

void TestTargetRt::recvHeadChecksDestination_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("result");
    QTest::newRow("own id") << QByteArray("\x01\x33\x07", 3) << 1;
    QTest::newRow("broadcast") << QByteArray("\x01\x00\x07", 3) << 1;
    QTest::newRow("other id") << QByteArray("\x01\x34\x07", 3) << 0;
    QTest::newRow("bad head") << QByteArray("\x02\x33\x07", 3) << 0;
}

void TestTargetRt::recvHeadChecksDestination()
{
    QFETCH(QByteArray, input);
    QFETCH(int, result);
    poke(MCU_MAC_ADDR, 0xFFFFFF33); // id written over erased flash
    // The extra x shows that exactly the three head bytes are read, with a wrong head byte or a
    // foreign id just as with a good one.
    feed(input + "x");
    char sender = 0;
    QCOMPARE(CommRecvHead(&sender), result);
    // The sender is stored even when the head is refused, so callers have to go by the result and
    // not by the sender.
    QCOMPARE(sender, char(7));
    QCOMPARE(pending(), 1);
}

void TestTargetRt::commRecv()
{
    poke(MCU_MAC_ADDR, 0x33);
    char buf[DATA_SIZE + 8];
    char sender = 0;
    // nothing waiting: returns at once with an empty body
    strcpy(buf, "old");
    QCOMPARE(CommRecv(&sender, buf), 0);
    QCOMPARE(buf[0], '\0');

    // The literal is split after 09 because the c of cmd would otherwise be read as another hex
    // digit.
    feed(QByteArray("\x01\x33\x09" "cmd\x17", 7));
    QCOMPARE(CommRecv(&sender, buf), 1);
    QCOMPARE(QByteArray(buf), QByteArray("cmd"));
    QCOMPARE(sender, char(9));

    // set-id command: new id through the boot ROM, not delivered
    feed(QByteArray("\x01\x00\x09SS\x07\x17", 7));
    QCOMPARE(CommRecv(&sender, buf), 0);
    QCOMPARE(calls().size(), 1);
    // This library makes a single call, the older write entry of the boot ROM, with the new id
    // first and then the address; no erase comes before it.
    QCOMPARE(calls()[0].addr, uint32_t(ROM_FLASH_WRITE_OLD));
    QCOMPARE(calls()[0].a0, 7u);
    QCOMPARE(calls()[0].a1, MCU_MAC_ADDR);

    // a frame for another MCU: only the three head bytes are read
    feed(QByteArray("\x01\x34\x09" "ab\x17", 6));
    QCOMPARE(CommRecv(&sender, buf), 0);
    // Body and tail of the foreign frame stay in the queue, here a, b and 17. The reset() that
    // follows clears them for the next case.
    QCOMPARE(pending(), 3);
    reset();
    poke(MCU_MAC_ADDR, 0x33);

    // 256 body bytes: dropped, with or without a tail after them
    feed(QByteArray("\x01\x33\x09", 3) + QByteArray(256, 'b') + "\x17");
    QCOMPARE(CommRecv(&sender, buf), 0);
    QCOMPARE(buf[0], '\0');
    feed(QByteArray("\x01\x33\x09", 3) + QByteArray(257, 'b') + "\x17");
    QCOMPARE(CommRecv(&sender, buf), 0);
    // After 256 body bytes one more byte is read in place of the tail. In the first frame that is
    // the tail itself; in the second it is the 257th b, so the tail is left over.
    QCOMPARE(pending(), 1);
    reset();
    poke(MCU_MAC_ADDR, 0x33);
    // The longest body that is delivered: 255 characters and the terminating zero.
    feed(QByteArray("\x01\x33\x09", 3) + QByteArray(255, 'c') + "\x17");
    QCOMPARE(CommRecv(&sender, buf), 1);
    QCOMPARE(int(strlen(buf)), 255);
}

void TestTargetRt::rawUartRoutines()
{
    uart0_put16(0x12345678);
    uart0_put32(0xCAFEBABE);
    uart0_put64(0x1122334455667788ull);
    QVector<Write> w = writesTo(UART0_REG(UART_TX));
    QCOMPARE(w.size(), 4);
    // The store has the width the routine names, so the 16-bit one keeps only 5678 of its
    // argument.
    QCOMPARE(w[0].width, 16);
    QCOMPARE(w[0].value, 0x5678u);
    QCOMPARE(w[1].width, 32);
    QCOMPARE(w[1].value, 0xCAFEBABEu);
    // The 64-bit value goes out as two word stores, upper half first.
    QCOMPARE(w[2].value, 0x11223344u);
    QCOMPARE(w[3].value, 0x55667788u);
    const uint32_t words[2] = {1, 2};
    uart1_put_words(words, 2);
    uart1_puts("ok");
    // Two stores for the two words and one for each letter of ok.
    QCOMPARE(writesTo(UART1_REG(UART_TX)).size(), 4);
    QCOMPARE(tx1().right(2), QByteArray("ok"));
    feed("z");
    QCOMPARE(uart0_get8(), int('z'));
}

void TestTargetRt::phaseIndex_data()
{
    QTest::addColumn<QByteArray>("ones"); // '1' where the sample is 0x01
    QTest::addColumn<int>("fallback");
    QTest::addColumn<int>("code");
    // The chosen phase is always one whose sample came through, also when
    // the good run is still open at the last sample.
    QTest::newRow("all sync") << QByteArray("11111111") << 1 << 7;
    QTest::newRow("all sync, no fallback") << QByteArray("11111111") << 0 << 7;
    QTest::newRow("none") << QByteArray("00000000") << 1 << 7;
    QTest::newRow("none, no fallback") << QByteArray("00000000") << 0 << 6;
    // The middle of samples 2 to 4 is sample 3, whose code is 2. Indexes and codes are not the
    // same numbers; kt_phase_codes maps one to the other.
    QTest::newRow("2 to 4") << QByteArray("00111000") << 1 << 2;
    // Samples 5 to 7 beat samples 0 and 1, and their middle, sample 6, has code 0.
    QTest::newRow("longer run open at the end") << QByteArray("11000111") << 1 << 0;
    // A run of two has no exact middle and takes the later sample: the code is that of sample 7,
    // as in the row where 7 alone is good.
    QTest::newRow("6 and 7 only") << QByteArray("00000011") << 1 << 3;
    QTest::newRow("7 only, no fallback") << QByteArray("00000001") << 0 << 3;
    // Runs 0 to 1 and 3 to 4 are equally long. Code 5 is that of sample 1, so a later run has to
    // be longer to win.
    QTest::newRow("equal runs, first wins") << QByteArray("11011000") << 1 << 5;
    QTest::newRow("equal runs, open one second") << QByteArray("11000011") << 1 << 5;
}

void TestTargetRt::phaseIndex()
{
    QFETCH(QByteArray, ones);
    QFETCH(int, fallback);
    QFETCH(int, code);
    unsigned char sample[8];
    // 0x01 is the sync byte as sent; 0x80 stands for a sample taken at a wrong phase.
    for (int i = 0; i < 8; i++)
        sample[i] = ones[i] == '1' ? 0x01 : 0x80;
    QCOMPARE(int(kt_phase_codes[kt_phase_index(sample, fallback)]), code);
}

void TestTargetRt::phaseSyncOlderMap()
{
    // library: bits 4..6 of the system word + 2, no fallback, one byte dropped
    poke(kBusDiv, 0xFFFFFFFF);
    // The x is the byte the library reads and drops after the eight samples.
    feed(QByteArray(8, '\x01') + "x");
    QCOMPARE(uart_phase_sync(), 1);
    QCOMPARE(pending(), 0);
    // Only bits 4 to 6 change: the three bits are cleared and code 7 is put in, the rest keeps its
    // ones.
    QCOMPARE(peek(kBusDiv), 0xFFFFFF8Fu | (7u << 4));
    QCOMPARE(writesTo(kBusDiv).size(), 9);
    QVERIFY(tx0().isEmpty());

    // the examples' interrupt module: same field, fallback, plain message
    reset();
    // No ninth byte here: the interrupt module's routine finishes with the eight samples, unlike
    // the library's.
    feed(QByteArray(8, '\x01'));
    _Uart_sync();
    QCOMPARE(peek(kBusDiv), 7u << 4);
    QCOMPARE(tx0(), QByteArray("\rUART SYNC DONE!\r"));
    // The phase register of the other interrupt builds must not be touched by this one.
    QCOMPARE(peek(MCU_UART_PHASE_ADDR), 0u);
}

void TestTargetRt::sysInitOlderBuild()
{
    // Leftovers from a previous run: sys_init has to clear the nesting count and the user flag.
    poke(MCU_IRQ_NEST_ADDR, 3);
    poke(MCU_USER_IRQ_FLAG_ADDR, 1);
    poke(MCU_MAC_ADDR, 0x44);
    sys_init();
    const QVector<Write> &w = writes();
    // The five writes checked in order below and the two that clear the nesting count and the
    // flag.
    QCOMPARE(w.size(), 7);
    QCOMPARE(w[0].addr, MCU_SETUP_BASE + 2);
    QCOMPARE(w[0].value, 0xFFu);
    QCOMPARE(w[1].addr, MCU_SETUP_BASE + 3);
    QCOMPARE(w[2].addr, MCU_SETUP_BASE);
    QCOMPARE(w[3].addr, SYS_REG(SYS_GPIO_CTRL));
    QCOMPARE(w[4].addr, MCU_DEBUG_BASE);
    QCOMPARE(peek(MCU_IRQ_NEST_ADDR), 0u);
    QCOMPARE(peek(MCU_USER_IRQ_FLAG_ADDR), 0u);
    QCOMPARE(int(__mac_id), 0x20); // the older build does not cache the id
}

void TestTargetRt::flashAndId()
{
    poke(MCU_MAC_ADDR, 0xFFFFFF20);
    // Only the low byte is the id; the set bits above it are erased flash.
    QCOMPARE(getMAC(), 0x20u);
    // The erase address is the flash address plus 0x100000.
    QCOMPARE(flashEraseAddress(0x10006000), 0x10106000u);
    QCOMPARE(flashEraseAddress(MCU_MAC_ADDR), 0x1011F3F0u);
    // The erase takes the whole page of 128 words: what else it holds is
    // written back, the erased words are left as they are.
    const uint32_t page = MCU_MAC_ADDR & ~0x1FFu;
    // The whole page starts as erased, then three words and the old id are filled in: the first
    // word, the one just before the id and the last.
    for (uint32_t a = page; a < page + 0x200; a += 4)
        poke(a, 0xFFFFFFFF);
    poke(page, 0x11111111);
    poke(MCU_MAC_ADDR - 4, 0x22222222);
    poke(MCU_MAC_ADDR, 0xFFFFFF20);
    poke(page + 0x1FC, 0x33333333);
    setMAC(0x42);
    // One erase and four writes. The other 124 words read as erased and need no write.
    QCOMPARE(calls().size(), 5);
    QCOMPARE(calls()[0].addr, uint32_t(ROM_FLASH_ERASE));
    QCOMPARE(calls()[0].a0, 0x1011F3F0u);
    // The writes go up through the page, and the new id takes its place among them in address
    // order.
    const uint32_t written[][2] = {{0x11111111, page}, {0x22222222, MCU_MAC_ADDR - 4}, {0x42, MCU_MAC_ADDR},
                                   {0x33333333, page + 0x1FC}};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(calls()[i + 1].addr, uint32_t(ROM_FLASH_WRITE));
        QCOMPARE(calls()[i + 1].a0, written[i][0]);
        QCOMPARE(calls()[i + 1].a1, written[i][1]);
    }
}

void TestTargetRt::plainInterrupt()
{
    // the examples' build only flags and calls the user routine; the byte
    // stays for the user routine to read
    poke(MCU_IRQ_STATUS_ADDR, IRQ_STATUS_UART0_RX);
    feed("x");
    interrupt();
    QCOMPARE(peek(MCU_USER_IRQ_FLAG_ADDR), 1u);
    QCOMPARE(tx0(), QByteArray("x")); // uartecho's user_interrupt echoed it
}

void TestTargetRt::clockWords_data()
{
    // The clock that sys_clock_get reads back is the one asked for; a clock
    // the 8 MHz crystal cannot give is refused and the register kept.
    QTest::addColumn<uint>("f");
    QTest::addColumn<bool>("set");
    // Expected value of bits 8 to 11 of the clock register. The refused rows expect 0 because the
    // test starts with these bits cleared.
    QTest::addColumn<uint>("field");
    QTest::addColumn<bool>("half");
    QTest::newRow("48") << 48u << true << 7u << false;
    // Same field as 48; the halved crystal, bit 12, brings it down to 24. The rows for 16 and 8
    // are such a pair too.
    QTest::newRow("24, halved crystal") << 24u << true << 7u << true;
    QTest::newRow("16") << 16u << true << 5u << false;
    QTest::newRow("8, halved crystal") << 8u << true << 5u << true;
    QTest::newRow("256, the highest") << 256u << true << 10u << false;
    QTest::newRow("1") << 1u << false << 0u << false;
    QTest::newRow("12") << 12u << false << 0u << false;
    QTest::newRow("248") << 248u << false << 0u << false;
    QTest::newRow("1000") << 1000u << false << 0u << false;
}

void TestTargetRt::clockWords()
{
    QFETCH(uint, f);
    QFETCH(bool, set);
    QFETCH(uint, field);
    QFETCH(bool, half);
    xtal_mhz = 8;
    // Ones everywhere but in bits 8 to 15, so a change outside the clock field becomes visible.
    poke(kClock, 0xFFFF00FF);
    QCOMPARE(sys_clock_set(f), set ? 0 : -1);
    const uint32_t reg = peek(kClock);
    QCOMPARE((reg >> 8) & 0xF, field);
    QCOMPARE(bool(reg & (1u << 12)), half);
    // The mask 0x1F00 covers the four field bits and the halving bit; everything else must be as
    // it was, whether the clock was set or refused.
    QCOMPARE(reg & ~0x1F00u, 0xFFFF00FFu & ~0x1F00u); // other bits kept
    if (set)
        QCOMPARE(sys_clock_get(), f);
    // field 5, no halving: 16 MHz
    poke(kClock, 5u << 8);
    QCOMPARE(sys_clock_get(), 16u);
}

void TestTargetRt::busDividerAndBaud()
{
    xtal_mhz = 8;
    poke(kBusDiv, 0xFFFFFFFF);
    QCOMPARE(bus_div_set(16), 0);
    // The divider is a two-bit field at bits 12 and 13, and 16 is coded as 0. The next line fills
    // the field with ones again to show that the bits around it were kept.
    QCOMPARE((peek(kBusDiv) >> 12) & 3, 0u);
    QCOMPARE(peek(kBusDiv) | (3u << 12), 0xFFFFFFFFu);
    QCOMPARE(sys_clock_set(48), 0);
    // each divider divides by what it names
    for (uint32_t d : {2u, 4u, 8u, 16u}) {
        QCOMPARE(bus_div_set(d), 0);
        QCOMPARE(bus_clock_get(), 48u / d);
    }
    // one it cannot set changes nothing
    for (uint32_t d : {0u, 1u, 3u, 32u}) {
        QCOMPARE(bus_div_set(d), -1);
        // Still 48 / 16, from the last divider set in the loop above.
        QCOMPARE(bus_clock_get(), 3u);
    }
    QCOMPARE(bus_div_set(4), 0);
    uart_set_baud(MCU_UART1_BASE, 9600);
    // The bus runs at 48 / 4 = 12 MHz. 12000000 / 9600 is 1250, and the register takes twice that.
    QCOMPARE(peek(UART1_REG(UART_BAUD)), 2500u);
    const int before = writes().size();
    // A rate of 0 must be turned away before the division.
    uart_set_baud(MCU_UART1_BASE, 0); // no rate: nothing written
    QCOMPARE(writes().size(), before);
}

void TestTargetRt::sysSetup()
{
    poke(MCU_IRQ_NEST_ADDR, 2);
    poke(SYS_REG(SYS_CTRL), 3);
    // Crystal 12 MHz, clock 48 MHz, bus divider 2, hence the bus clock of 24 further down.
    sys_setup(12, 48, 2);
    QCOMPARE(xtal_mhz, 12u);
    QCOMPARE(peek(SYS_REG(SYS_CTRL)), 0u);
    QCOMPARE(peek(MCU_IRQ_NEST_ADDR), 0u);
    QCOMPARE(peek(MCU_SETUP_BASE + 3), 0xFFu);
    QCOMPARE(sys_clock_get(), 48u);
    QCOMPARE(bus_clock_get(), 24u);
    // Unlike sys_init, this set-up leaves the debug word alone.
    QVERIFY(writesTo(MCU_DEBUG_BASE).isEmpty());
    // xtal_mhz is a variable of the library and not a register, so the test puts it back to 8
    // itself.
    xtal_mhz = 8;
}

void TestTargetRt::uartTextHoldsOffInterrupt()
{
    // Bit 0 enables the receive interrupt; the other bits set here must survive the switching off
    // and on.
    poke(UART0_REG(UART_CTRL), 0x43);
    puts0("a\n");
    QCOMPARE(tx0(), QByteArray("a\r\n"));
    QCOMPARE(peek(UART0_REG(UART_CTRL)), 0x43u);
    // every byte went out while the receive interrupt was off
    bool irqOn = true;
    // Replays the recorded writes in order and follows bit 0 of the control register, so that the
    // state at the moment of every transmitted byte is known.
    for (const Write &w : writes()) {
        if (w.addr == UART0_REG(UART_CTRL))
            irqOn = w.value & 1;
        if (w.addr == UART0_REG(UART_TX)) {
            QVERIFY(!irqOn);
            // This library stores whole words at the transmit register, where puts of the first
            // library stores bytes.
            QCOMPARE(w.width, 32);
        }
    }
}

void TestTargetRt::laterUartByBase()
{
    uart_put32(MCU_UART1_BASE, 0x11223344);
    QVector<Write> w = writesTo(UART1_REG(UART_TX));
    QCOMPARE(w.size(), 4);
    // The low byte goes first. The value is shifted right by eight between the stores without
    // masking, so the second store carries 0x112233 and the UART sends its low byte, 33.
    QCOMPARE(w[1].value, 0x112233u); // shifted, stored as a word
    QCOMPARE(tx1(), QByteArray("\x44\x33\x22\x11"));
    feed("q");
    QCOMPARE(uart_getc(MCU_UART0_BASE), int('q'));
}

void TestTargetRt::adcRead()
{
    // With this bit set adc_read starts the conversion itself by writing 1 to the start register;
    // in the second half it is clear and that register must stay unwritten.
    poke(ADC_REG(ADC_CONFIG), ADC_CONFIG_SELF_START);
    poke(ADC_REG(ADC_RESULT), 0x8ABC);
    // The result is the low twelve bits: 8ABC gives ABC.
    QCOMPARE(adc_read(), 0xABCu);
    QCOMPARE(peek(ADC_REG(ADC_START)), 1u);
    reset();
    poke(ADC_REG(ADC_RESULT), 0x8123);
    QCOMPARE(adc_read(), 0x123u);
    QVERIFY(writesTo(ADC_REG(ADC_START)).isEmpty());
}

void TestTargetRt::helpersDivide_data()
{
    QTest::addColumn<qlonglong>("n");
    QTest::addColumn<qlonglong>("d");
    QTest::newRow("small") << 100LL << 7LL;
    QTest::newRow("big") << 0x123456789ABCDEFLL << 0x12345LL;
    QTest::newRow("negative dividend") << -1000000000000LL << 3LL;
    QTest::newRow("negative divisor") << 1000000000000LL << -7LL;
    // Division truncates toward zero: the quotient is 9 and the remainder -9, with the sign of the
    // dividend.
    QTest::newRow("both negative") << -99LL << -10LL;
    QTest::newRow("divisor bigger") << 5LL << 0x100000000LL;
    // Signed, the dividend is minus the divisor, so the quotient is -1 and the remainder 0.
    // Unsigned, the same bits give 1 and 2.
    QTest::newRow("top bit") << qlonglong(0x8000000000000001ULL) << 0x7FFFFFFFFFFFFFFFLL;
}

void TestTargetRt::helpersDivide()
{
    QFETCH(qlonglong, n);
    QFETCH(qlonglong, d);
    QCOMPARE(kt_host___divdi3(n, d), int64_t(n / d));
    QCOMPARE(kt_host___moddi3(n, d), int64_t(n % d));
    // The same bit patterns go through the unsigned helpers, so the negative rows also serve as
    // tests with very large operands.
    const uint64_t un = uint64_t(n), ud = uint64_t(d);
    QCOMPARE(kt_host___udivdi3(un, ud), un / ud);
    QCOMPARE(kt_host___umoddi3(un, ud), un % ud);
}

void TestTargetRt::helpersShift()
{
    // The top bit is set, so the arithmetic shift has to bring in ones and differs from the
    // logical one.
    const uint64_t v = 0xF123456789ABCDEFull;
    // The counts run across 32, where bits pass from one 32-bit half to the other. 64 is left out
    // because C does not define that shift.
    for (int c = 0; c < 64; c++) {
        QCOMPARE(kt_host___ashldi3(v, c), v << c);
        QCOMPARE(kt_host___lshrdi3(v, c), v >> c);
        QCOMPARE(kt_host___ashrdi3(int64_t(v), c), int64_t(v) >> c);
    }
    QCOMPARE(kt_host___clzsi2(1), 31);
    QCOMPARE(kt_host___clzsi2(0), 32);
}

void TestTargetRt::helpersMemory()
{
    char buf[] = "abcdef";
    // Source and target overlap in both directions. Here the target lies above, so a plain upward
    // copy would repeat the a; the second move goes down.
    kt_host_memmove(buf + 1, buf, 4);
    QCOMPARE(QByteArray(buf), QByteArray("aabcdf"));
    kt_host_memmove(buf, buf + 2, 4);
    QCOMPARE(QByteArray(buf), QByteArray("bcdfdf"));
}

void TestTargetRt::exampleUartEcho()
{
    poke(MCU_IRQ_STATUS_ADDR, IRQ_STATUS_UART0_RX);
    feed("x");
    user_interrupt();
    QCOMPARE(tx0(), QByteArray("x"));
    // other status bits besides bit 0: nothing echoed, nothing read
    poke(MCU_IRQ_STATUS_ADDR, IRQ_STATUS_UART0_RX | IRQ_STATUS_DEBUG);
    feed("y");
    user_interrupt();
    QCOMPARE(tx0(), QByteArray("x"));
    QCOMPARE(pending(), 1);
}

void TestTargetRt::exampleAdcPrintNoReading()
{
    // The flag is set beforehand because no timer runs in the model to raise it.
    poke(TIMER0_REG(TIMER_CTRL), TIMER_CTRL_FLAG);
    poke(TIMER0_REG(TIMER_COUNT), 1000);
    // A count of 1000 is treated as no reading and gives 0; 1500 is a reading, and the average of
    // equal counts is the count itself.
    QCOMPARE(adcprint_pulse_average(), 0);
    poke(TIMER0_REG(TIMER_COUNT), 1500);
    QCOMPARE(adcprint_pulse_average(), 1500);
    // The number of timer restarts over both calls together.
    QCOMPARE(writesTo(TIMER0_REG(TIMER_RESTART_A)).size(), 32);
}

void TestTargetRt::exampleHelloDebugFirstPass()
{
    QCOMPARE(hellodebug_main(), 0);
    const QByteArray first("0 hello world 0 hello world helloworld3 0\r\n\r");
    // startsWith() and mid() look at the first two passes only, so further output of the example
    // does not matter here.
    QVERIFY(tx0().startsWith(first));
    const QByteArray second("1 hello world 1 hello world 14 helloworld1 2\r\n\r");
    QCOMPARE(tx0().mid(first.size(), second.size()), second);
    user_init();
    QCOMPARE(init_word, 100);
}

QTEST_GUILESS_MAIN(TestTargetRt)
#include "test_targetrt.moc"
