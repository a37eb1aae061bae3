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

QTEST_GUILESS_MAIN(TestTargetRun)
#include "test_targetrun.moc"
