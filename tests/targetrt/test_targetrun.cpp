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
    void monitorHaltsReadsAndRedirects();

private:
    void load(MipsEmu &emu, const char *path)
    {
        QString error;
        QVERIFY2(emu.loadElf(QString::fromLocal8Bit(path), &error), qPrintable(error));
    }
    // Sends a command and runs the monitor until it waits for the next one.
    QByteArray exchange(MipsEmu &emu, const QByteArray &command)
    {
        clearTx();
        feed(command);
        if (emu.run() != MipsEmu::WaitingForInput)
            return "<not waiting>";
        return tx0();
    }
};

static QByteArray hex(uint32_t v) { return QByteArray::number(v, 16).toUpper(); }

void TestTargetRun::resetCodeAndEchoInterrupt()
{
    MipsEmu emu;
    load(emu, KT_UARTECHO);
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

void TestTargetRun::monitorHaltsReadsAndRedirects()
{
    MipsEmu emu;
    load(emu, KT_MONTEST);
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
    QCOMPARE(tx0(), QByteArray("\x05\x05"));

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
    feed("g");
    QCOMPARE(emu.run(), MipsEmu::Idle);
    QVERIFY(emu.pc() >= resumed && emu.pc() < resumed + 0x20);
    QCOMPARE(emu.word(emu.symbol("marker")), 0xBEEFu);
    QCOMPARE(emu.word(MCU_IRQ_NEST_ADDR), 0u);
    QVERIFY(tx0().isEmpty());
}

QTEST_GUILESS_MAIN(TestTargetRun)
#include "test_targetrun.moc"
