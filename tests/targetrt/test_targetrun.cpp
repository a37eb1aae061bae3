// The cross-built machine code run in a MIPS-I interpreter: the vectored
// start-up's reset code and interrupt service routine with an example, and
// the debug monitor reading and changing the saved context of a halted
// program, as the PC debugger does.
#include <QtTest>

#include "hostmcu.h"
#include "mcu.h"
#include "mipsemu.h"

using namespace hostmcu;

static const uint32_t kContext = 108;

class TestTargetRun : public QObject {
    Q_OBJECT
private slots:
    void init() { reset(); }
    void resetCodeAndEchoInterrupt();
    void monitorHaltsReadsAndRedirects_data();
    void monitorHaltsReadsAndRedirects();
    void romLoadEntries();
    void phaseSyncTakesGoodSample_data();
    void phaseSyncTakesGoodSample();
    void setMacKeepsPage();
    void clockAndDivider_data();
    void clockAndDivider();
    void ramClearReturns();

private:
    void load(MipsEmu &emu, const QString &path)
    {
        QString error;
        QVERIFY2(emu.loadElf(path, &error), qPrintable(error));
    }
    // Sends a command (framed in the framed build) and runs the monitor
    // until it waits for the next one; the reply without its frame.
    QByteArray exchange(MipsEmu &emu, const QByteArray &command)
    {
        clearTx();
        feed(m_framed ? QByteArray("\x01\x01\x33\x20") + command + "\x17\x17" : command);
        if (emu.run() != MipsEmu::WaitingForInput)
            return "<not waiting>";
        return unframe(tx0());
    }
    QByteArray unframe(const QByteArray &reply)
    {
        const QByteArray head("\x01\x01\x20\x33"), tail("\x17\x17");
        if (!m_framed)
            return reply;
        if (!reply.startsWith(head) || !reply.endsWith(tail))
            return "<not framed: " + reply.toHex() + ">";
        return reply.mid(head.size(), reply.size() - head.size() - tail.size());
    }
    bool m_framed = false;
};

static QByteArray hex(uint32_t v) { return QByteArray::number(v, 16).toUpper(); }
static QString example(const char *name) { return QString(KT_EXAMPLES "/%1/%1").arg(name); }

void TestTargetRun::resetCodeAndEchoInterrupt()
{
    MipsEmu emu;
    load(emu, example("uartecho"));
    QCOMPARE(emu.run(), MipsEmu::Idle); // main's endless loop
    QCOMPARE(peek(UART0_REG(UART_CTRL)), 1u);
    QCOMPARE(emu.status() & 0xFFFF, 0xFFFFu);
    const uint32_t sp = emu.reg(29);
    QVERIFY(sp > MCU_RAM_BASE && sp <= MCU_STACK_TOP);
    QCOMPARE(emu.word(MCU_RAM_BASE) & 0xFF, 0x20u); // __mac_id copied from flash

    const uint32_t loop = emu.pc();
    poke(MCU_IRQ_STATUS_ADDR, IRQ_STATUS_UART0_RX);
    feed("x");
    emu.interrupt();
    QCOMPARE(emu.run(), MipsEmu::Idle);
    QCOMPARE(emu.pc(), loop);
    QCOMPARE(emu.reg(29), sp);
    QCOMPARE(emu.status() & 1, 1u); // interrupts on again after rfe
    QCOMPARE(tx0(), QByteArray("x"));
    QCOMPARE(emu.word(MCU_IRQ_NEST_ADDR), 0u);
    QCOMPARE(emu.word(MCU_IRQ_SP_ADDR(1)), sp - kContext);
    QCOMPARE(emu.word(MCU_IRQ_PC_ADDR), loop);
    QCOMPARE(emu.word(MCU_USER_IRQ_FLAG_ADDR), 1u);
    QCOMPARE(emu.word(sp - kContext + 0x58), loop);
}

void TestTargetRun::monitorHaltsReadsAndRedirects_data()
{
    QTest::addColumn<QString>("build");
    QTest::addColumn<bool>("framed");
    QTest::newRow("montrap") << "montrap" << false;
    QTest::newRow("busmontrap") << "busmontrap" << true;
}

void TestTargetRun::monitorHaltsReadsAndRedirects()
{
    QFETCH(QString, build);
    QFETCH(bool, framed);
    m_framed = framed;
    MipsEmu emu;
    load(emu, KT_MONTEST + build);
    emu.setFlashWord(MCU_MAC_ADDR, 0x33);
    QCOMPARE(emu.run(), MipsEmu::Idle);
    const uint32_t loop = emu.pc();
    const uint32_t sp = emu.reg(29);
    QCOMPARE(emu.reg(4), 0xA0A0u);
    QCOMPARE(emu.word(MCU_IRQ_NEST_ADDR), 0u); // sys_init

    // debug request: the monitor acknowledges and waits for commands
    poke(MCU_IRQ_STATUS_ADDR, IRQ_STATUS_DEBUG);
    feed("z"); // read once on entry
    emu.interrupt();
    QCOMPARE(emu.run(), MipsEmu::WaitingForInput);
    QCOMPARE(unframe(tx0()), QByteArray("\x05\x05"));

    // saved stack pointer of level 1, nesting count, interrupted pc
    const uint32_t ctx = sp - kContext;
    QCOMPARE(exchange(emu, "r1001ff0 3\r"),
             "\x02\x02" + hex(ctx) + " 1 " + hex(loop) + " \x03\x03");
    // the interrupted program's a0 and resume address in the context
    QCOMPARE(exchange(emu, "R2 " + hex(ctx + 0x1C) + " " + hex(ctx + 0x58) + "\r"),
             "\x02\x02" "A0A0 " + hex(loop) + " \x03\x03");
    // through the saved stack pointer, as the debugger's pointer commands do
    QCOMPARE(exchange(emu, "l1001ff0 1c 1\r"), QByteArray("\x02\x02" "A0A0 \x03\x03"));

    // a new resume address makes the program go on elsewhere
    const uint32_t resumed = emu.symbol("resumed");
    QVERIFY(resumed);
    QCOMPARE(exchange(emu, "w" + hex(ctx + 0x58) + " 1 " + hex(resumed) + "\r"), QByteArray("\x06\x06"));
    clearTx();
    feed(m_framed ? QByteArray("\x01\x01\x33\x20g\x17\x17") : QByteArray("g"));
    QCOMPARE(emu.run(), MipsEmu::Idle);
    QCOMPARE(pending(), 0);
    QVERIFY(emu.pc() >= resumed && emu.pc() < resumed + 0x20);
    QCOMPARE(emu.word(emu.symbol("marker")), 0xBEEFu);
    QCOMPARE(emu.word(MCU_IRQ_NEST_ADDR), 0u);
    QVERIFY(tx0().isEmpty());
}

// The boot-ROM-load start-up of hellodebug: the init entry at +0x2C runs
// user_init and leaves gp at 0x01008000; the main entry runs main.
void TestTargetRun::romLoadEntries()
{
    MipsEmu emu;
    load(emu, example("hellodebug"));
    QCOMPARE(emu.entry(), MCU_FLASH_BASE);
    QCOMPARE(emu.call(emu.entry() + 0x2C, MCU_STACK_TOP), MipsEmu::Returned);
    QCOMPARE(emu.word(emu.symbol("init_word")), 100u);
    QCOMPARE(emu.reg(28), 0x01008000u);
    QCOMPARE(emu.reg(29), MCU_STACK_TOP);
    QCOMPARE(emu.call(emu.entry(), MCU_STACK_TOP, 200000), MipsEmu::StepLimit);
    QVERIFY(tx0().startsWith("0 hello world 0 hello world helloworld3 0\r\n\r"
                             "1 hello world 1 hello world 14 helloworld1 2\r\n\r"));
    QCOMPARE(emu.word(emu.symbol("small_word")), 1000u);
    QCOMPARE(emu.word(emu.symbol("bss_word")), 10u);
    QCOMPARE(emu.word(emu.symbol("mod_word")), 10000u);
}

// The monitor build's phase search as cross-built: the phase set is always
// one whose sync byte came through.
void TestTargetRun::phaseSyncTakesGoodSample_data()
{
    QTest::addColumn<QByteArray>("samples");
    QTest::addColumn<uint32_t>("code");
    QTest::newRow("good run at the end") << QByteArray("\x80\x80\x80\x80\x80\x80\x01\x01") << 3u;
    QTest::newRow("longer run at the end") << QByteArray("\x01\x01\x80\x80\x80\x01\x01\x01") << 0u;
    QTest::newRow("all good") << QByteArray(8, '\x01') << 7u;
    QTest::newRow("none good") << QByteArray(8, '\x80') << 7u;
}

void TestTargetRun::phaseSyncTakesGoodSample()
{
    QFETCH(QByteArray, samples);
    QFETCH(uint32_t, code);
    MipsEmu emu;
    load(emu, KT_MONTEST "montrap");
    feed(samples);
    QCOMPARE(emu.call(emu.symbol("_Uart_sync"), MCU_STACK_TOP), MipsEmu::Returned);
    QCOMPARE(peek(MCU_UART_PHASE_ADDR) & 7, code);
    QCOMPARE(tx0(), QByteArray("\rUART SYNC DONE!\r"));
}

// setMAC as cross-built: the page that the boot ROM erases holds afterwards
// what it held before, with the new id in its word.
void TestTargetRun::setMacKeepsPage()
{
    MipsEmu emu;
    load(emu, KT_MONTEST "montrap");
    const uint32_t page = MCU_MAC_ADDR & ~0x1FFu;
    QHash<uint32_t, uint32_t> before;
    for (uint32_t a = page; a < page + 0x200; a += 4) {
        const uint32_t v = (a % 12 == 0) ? 0xFFFFFFFFu : a * 7;
        emu.setFlashWord(a, v);
        before.insert(a, v);
    }
    emu.setFlashWord(emu.symbol("mac_arg"), 0x42);
    QCOMPARE(emu.call(emu.symbol("t_setMAC"), MCU_STACK_TOP), MipsEmu::Returned);
    QVERIFY(!calls().isEmpty());
    QCOMPARE(calls().first().addr, uint32_t(ROM_FLASH_ERASE));
    QCOMPARE(calls().first().a0, 0x1011F3F0u);
    // the page after the erase and the writes
    QHash<uint32_t, uint32_t> after;
    for (uint32_t a = page; a < page + 0x200; a += 4)
        after.insert(a, 0xFFFFFFFFu);
    for (int i = 1; i < calls().size(); ++i) {
        QCOMPARE(calls()[i].addr, uint32_t(ROM_FLASH_WRITE));
        QVERIFY(after.contains(calls()[i].a1));
        after[calls()[i].a1] &= calls()[i].a0;
    }
    before[MCU_MAC_ADDR] = 0x42;
    QCOMPARE(after, before);
}

// The later library as cross-built (without optimisation): the clock and
// the divider read back as asked, or are refused and kept.
void TestTargetRun::clockAndDivider_data()
{
    QTest::addColumn<uint32_t>("clock");
    QTest::addColumn<uint32_t>("divider");
    QTest::addColumn<bool>("clockSet");
    QTest::addColumn<bool>("dividerSet");
    QTest::newRow("16 MHz / 8") << 16u << 8u << true << true;
    QTest::newRow("24 MHz / 2") << 24u << 2u << true << true;
    QTest::newRow("48 MHz / 16") << 48u << 16u << true << true;
    QTest::newRow("1 MHz, / 1") << 1u << 1u << false << false;
    QTest::newRow("40 MHz / 4") << 40u << 4u << true << true;
}

void TestTargetRun::clockAndDivider()
{
    QFETCH(uint32_t, clock);
    QFETCH(uint32_t, divider);
    QFETCH(bool, clockSet);
    QFETCH(bool, dividerSet);
    MipsEmu emu;
    load(emu, KT_RT2TEST);
    emu.setFlashWord(emu.symbol("xtal_mhz"), 8); // as the reset code copies it
    poke(SYS_REG(SYS_CLOCK), 5u << 8);            // 16 MHz
    poke(SYS_REG(SYS_BUSDIV), 0);                 // divided by 16
    const uint32_t arg = emu.symbol("arg"), result = emu.symbol("result");
    auto run = [&](const char* routine, uint32_t value) {
        emu.setFlashWord(arg, value);
        if (emu.call(emu.symbol(routine), MCU_STACK_TOP) != MipsEmu::Returned)
            return 0xDEADu;
        return emu.word(result);
    };
    QCOMPARE(run("t_clock_set", clock), clockSet ? 0u : 0xFFFFFFFFu);
    QCOMPARE(run("t_clock_get", 0), clockSet ? clock : 16u);
    QCOMPARE(run("t_bus_div_set", divider), dividerSet ? 0u : 0xFFFFFFFFu);
    QCOMPARE(run("t_bus_clock_get", 0), (clockSet ? clock : 16u) / (dividerSet ? divider : 16u));
}

// ram_clear as cross-built: every RAM word cleared, and it returns.
void TestTargetRun::ramClearReturns()
{
    MipsEmu emu;
    load(emu, KT_RT2TEST);
    for (uint32_t a = MCU_RAM_BASE; a < MCU_RAM_BASE + MCU_RAM_SIZE; a += 4)
        emu.setFlashWord(a, 0xA5A5A5A5u);
    QCOMPARE(emu.call(emu.symbol("ram_clear"), MCU_STACK_TOP, 100000), MipsEmu::Returned);
    for (uint32_t a = MCU_RAM_BASE; a < MCU_RAM_BASE + MCU_RAM_SIZE; a += 4)
        QCOMPARE(emu.word(a), 0u);
}

QTEST_GUILESS_MAIN(TestTargetRun)
#include "test_targetrun.moc"
