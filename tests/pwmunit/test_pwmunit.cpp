// The timer/counter-0 driver on the host: each routine's register reads and
// writes, in order, against a register file of six 32-bit registers at
// consecutive byte offsets.
#include <QtTest>

#include "pwmunit.h"
#include "t0regs.h"

namespace {

unsigned int regs[6];
QStringList accesses; // "r0", "w4=3" (offset, value in hex)

} // namespace

// The byte offset itself is the index into regs. The access is logged before the range check, so a
// read outside the six registers still shows up in the compared list.
extern "C" unsigned int t0Read(unsigned int offset)
{
    accesses << QStringLiteral("r%1").arg(offset);
    return offset < 6 ? regs[offset] : 0xDEADBEEF;
}

extern "C" void t0Write(unsigned int offset, unsigned int value)
{
    accesses << QStringLiteral("w%1=%2").arg(offset).arg(value, 0, 16);
    // A write past offset 5 is logged but not stored, which keeps it from overrunning the array.
    if (offset < 6)
        regs[offset] = value;
}

class TestPwmUnit : public QObject
{
    Q_OBJECT

private slots:
    void routines_data();
    void routines();
};

// The data rows carry these as int, since the table's column is int, and the switch in routines()
// turns each back into a driver call.
enum Routine { Stop, Clr, Flag, Set1u, Set100u, SetTimer, Pwm, Ecnt, PulseWidth, ReadCnt };

void TestPwmUnit::routines_data()
{
    QTest::addColumn<int>("routine");
    QTest::addColumn<QList<uint>>("args");
    QTest::addColumn<uint>("control");  // control register before the call
    QTest::addColumn<QString>("expected"); // accesses, in order
    QTest::addColumn<uint>("result");   // for Flag and ReadCnt

    // Mode setters on a stopped timer.
    QTest::newRow("Set1u(1000, 1)") << int(Set1u) << QList<uint>{1000, 1} << 0u
                                    << "r0 w4=3 w1=3e8 w0=82" << 0u;
    QTest::newRow("Set100u(10, 0)") << int(Set100u) << QList<uint>{10, 0} << 0u
                                    << "r0 w4=ff w1=a w0=2" << 0u;
    QTest::newRow("SetTimer(1, 7, 0) is Set1u") << int(SetTimer) << QList<uint>{1, 7, 0} << 0u
                                                << "r0 w4=3 w1=7 w0=2" << 0u;
    QTest::newRow("SetTimer(2, 10, 1) is Set100u") << int(SetTimer) << QList<uint>{2, 10, 1} << 0u
                                                   << "r0 w4=ff w1=a w0=82" << 0u;
    // A first argument of 0 takes the same path as 2; of the values tried, only 1 selects Set1u.
    QTest::newRow("SetTimer(0, 5, 0) is Set100u") << int(SetTimer) << QList<uint>{0, 5, 0} << 0u
                                                  << "r0 w4=ff w1=5 w0=2" << 0u;
    // The last argument raises bits 6 and 7 together, while bit 4 is set either way: 0x80 + 0x40 +
    // 0x10 = 0xd0 here, and 0x10 in the next row.
    QTest::newRow("PWM(25, 100, 1)") << int(Pwm) << QList<uint>{25, 100, 1} << 0u
                                     << "r0 w4=19 w1=64 w0=d0" << 0u;
    QTest::newRow("PWM(25, 100, 0)") << int(Pwm) << QList<uint>{25, 100, 0} << 0u
                                     << "r0 w4=19 w1=64 w0=10" << 0u;
    QTest::newRow("Ecnt(5, 1, 1)") << int(Ecnt) << QList<uint>{5, 1, 1} << 0u
                                   << "r0 w1=5 w0=85" << 0u;
    QTest::newRow("PulseWidth(1, 0)") << int(PulseWidth) << QList<uint>{1, 0} << 0u
                                      << "r0 w0=c" << 0u;
    QTest::newRow("PulseWidth(0, 1)") << int(PulseWidth) << QList<uint>{0, 1} << 0u
                                      << "r0 w0=88" << 0u;

    // Only the listed bits change; other modes' bits stay.
    QTest::newRow("Set1u after PWM keeps bit 4") << int(Set1u) << QList<uint>{1000, 0} << 0xD0u
                                                 << "r0 w4=3 w1=3e8 w0=52" << 0u;
    QTest::newRow("Set100u clears interrupt enable") << int(Set100u) << QList<uint>{1, 0} << 0x82u
                                                     << "r0 w4=ff w1=1 w0=2" << 0u;
    QTest::newRow("PWM out 0 clears bits 6 and 7") << int(Pwm) << QList<uint>{1, 2, 0} << 0x800000D0u
                                                   << "r0 w4=1 w1=2 w0=80000010" << 0u;
    // From ff, clearing bits 0, 2 and 7 leaves 7a; bit 0 is then set again, giving 7b. Bit 31 is
    // carried over untouched.
    QTest::newRow("Ecnt clears 0, 2, 7 only") << int(Ecnt) << QList<uint>{3, 0, 0} << 0x800000FFu
                                              << "r0 w1=3 w0=8000007b" << 0u;
    // 0x85 is exactly bits 0, 2 and 7, so all of it goes, and the 8 that remains is bit 3, which
    // the routine sets itself.
    QTest::newRow("PulseWidth clears 0, 2, 7 only") << int(PulseWidth) << QList<uint>{0, 0} << 0x85u
                                                    << "r0 w0=8" << 0u;
    // Flags are 0 or 1; a larger value spills into the next bits.
    QTest::newRow("Ecnt edge 2 spills into bit 3") << int(Ecnt) << QList<uint>{1, 2, 0} << 0u
                                                   << "r0 w1=1 w0=9" << 0u;

    // No read comes first: the whole control register is overwritten, so even a start value with
    // all bits set ends as 0.
    QTest::newRow("Stop") << int(Stop) << QList<uint>{} << 0xFFFFFFFFu << "w0=0" << 0u;
    QTest::newRow("Clr") << int(Clr) << QList<uint>{} << 0x82u << "w3=0 w5=0" << 0u;
    // Bit 31 alone decides the result: it gives 1 here, and the next row gives 0 although every
    // other bit is set.
    QTest::newRow("Flag set") << int(Flag) << QList<uint>{} << 0x80000002u << "r0" << 1u;
    QTest::newRow("Flag clear") << int(Flag) << QList<uint>{} << 0x7FFFFFFFu << "r0" << 0u;
    QTest::newRow("ReadCnt") << int(ReadCnt) << QList<uint>{} << 0x2u << "r2" << 12345u;
}

void TestPwmUnit::routines()
{
    QFETCH(int, routine);
    QFETCH(QList<uint>, args);
    QFETCH(uint, control);
    QFETCH(QString, expected);
    QFETCH(uint, result);

    // Each register starts with its own nonzero value, a0 to a5, so a value taken from the wrong
    // one can be told apart. The control and count presets must follow this loop, or it would
    // overwrite them.
    for (unsigned int i = 0; i < 6; i++)
        regs[i] = 0xA0 + i;
    regs[T0_CONTROL] = control;
    regs[T0_COUNT] = 12345;
    // The log is shared by all rows, so what the previous row left has to go before the routine
    // runs.
    accesses.clear();
    // Rows give from zero to three arguments. Appending three zeros keeps args[0] to args[2] in
    // range for every case and leaves the given ones in front: {1, 0} becomes {1, 0, 0, 0, 0}.
    args += {0, 0, 0};

    // Stays 0 for routines that return nothing, which is why their rows expect a result of 0.
    unsigned int got = 0;
    switch (routine) {
    case Stop: RT_T0_Stop(); break;
    case Clr: RT_T0_Clr(); break;
    case Flag: got = RT_T0_Flag(); break;
    case Set1u: RT_T0_Set1u(args[0], args[1]); break;
    case Set100u: RT_T0_Set100u(args[0], args[1]); break;
    case SetTimer: RT_T0_SetTimer(args[0], args[1], args[2]); break;
    case Pwm: RT_T0_PWM(args[0], args[1], args[2]); break;
    case Ecnt: RT_T0_Ecnt(args[0], args[1], args[2]); break;
    case PulseWidth: RT_T0_PulseWidth(args[0], args[1]); break;
    case ReadCnt: got = RT_T0_ReadCnt(); break;
    }
    // Comparing the joined log checks order and number as well as values: an extra, missing or
    // swapped access fails the row.
    QCOMPARE(accesses.join(' '), expected);
    QCOMPARE(got, result);
}

QTEST_GUILESS_MAIN(TestPwmUnit)
#include "test_pwmunit.moc"
