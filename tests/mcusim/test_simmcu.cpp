// The simulated MCU running the cross-built images: the examples' UART echo
// through the interrupt and their register writes, the breakpoint registers
// the technology file names halting the program into the real debug monitor
// with the technology's offset, the resume register, and a program loaded through the boot ROM's
// monitor and started over the pseudo-terminal.
#include <QtTest>

#include <QSerialPort>
#include <QTemporaryDir>

#include "mcupeer.h"
#include "simmcu.h"

namespace {
QString example(const char* name) { return QString(KT_EXAMPLES "/%1/%1").arg(name); }
const uint32_t SysGpioData = 0x1F800705u;
const uint32_t IrqPcAddr = 0x01001FF8u;

// Reads from the program's side of the pseudo-terminal until `size` bytes came.
QByteArray readPort(QSerialPort& port, int size, int timeoutMs = McuPeer::ArrivalBoundMs)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (got.size() < size && t.elapsed() < timeoutMs) {
        McuPeer::spin(5);
        got += port.readAll();
    }
    return got;
}

bool openPort(QSerialPort& port, const McuPeer& peer)
{
    port.setPortName(peer.slavePath());
    port.setBaudRate(115200);
    return port.open(QIODevice::ReadWrite);
}

// The value of a #define in the installation's technology file, read as text.
uint32_t techFileValue(const QString& tech, const QString& name)
{
    QFile f(qEnvironmentVariable("TARVIK_INSTALL") + "/technology/" + tech + ".tech");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpression define("^\\s*#define\\s+" + name + "\\s+(0x)?([0-9a-fA-F]+)",
                                    QRegularExpression::MultilineOption);
    return define.match(QString::fromLatin1(f.readAll())).captured(2).toUInt(nullptr, 16);
}

// The monitor test program run to the loop it spins in; the loop's address,
// 0 when it does not get there.
uint32_t montrapLoop(SimMcu& mcu)
{
    QString error;
    if (!mcu.loadElf(KT_MONTEST "montrap", &error))
        return 0;
    mcu.start(mcu.entry());
    return mcu.run() == SimMcu::Spinning ? mcu.core.pc() : 0;
}

// A monitor command and the reply it must get.
bool command(QSerialPort& port, const QByteArray& line, const QByteArray& reply)
{
    port.write(line);
    return readPort(port, reply.size()) == reply;
}

// The simulated MCU on the pseudo-terminal, the port opened on it, and an
// image's flash words written through the boot ROM's monitor, eight a line.
bool writeFlash(McuPeer& peer, SimMcuPersona& sim, QSerialPort& port, const SimMcu& image)
{
    peer.setPersona(&sim);
    if (!openPort(port, peer) || !command(port, "w1f800004 1 40\r", "\x06\x06"))
        return false;
    uint32_t end = SimMcu::FlashBase + SimMcu::FlashSize;
    while (end > SimMcu::FlashBase && image.word(end - 4) == 0xFFFFFFFFu)
        end -= 4;
    for (uint32_t a = SimMcu::FlashBase; a < end; a += 32) {
        QByteArray line = "f" + QByteArray::number(a, 16) + " 8";
        for (int i = 0; i < 8; i++)
            line += " " + QByteArray::number(image.word(a + 4 * uint32_t(i)), 16);
        if (!command(port, line + "\r", "\x06\x06"))
            return false;
    }
    return true;
}
}

class TestSimMcu : public QObject
{
    Q_OBJECT
private slots:
    void echoThroughTheInterrupt();
    void resetButtonStartsTheFlashProgram();
    void blinkWritesTheGpio();
    void breakpointHaltsIntoTheMonitor_data();
    void breakpointHaltsIntoTheMonitor();
    void breakpointRegistersOfAnotherFile();
    void loadedThroughTheBootRomAndStarted();
    void debuggingSetUpThroughTheBootRom();
    void transmitsAtTheLineRate();
};

void TestSimMcu::echoThroughTheInterrupt()
{
    McuPeer peer;
    SimMcuPersona sim;
    peer.setPersona(&sim);
    QString error;
    QVERIFY2(sim.runImage(example("uartecho"), &error), qPrintable(error));
    QSerialPort port;
    QVERIFY(openPort(port, peer));
    McuPeer::spin(20);
    port.readAll();
    port.write("echo me");
    QCOMPARE(readPort(port, 7), QByteArray("echo me"));
    QCOMPARE(sim.mcu.word(0x01001FFCu), 1u); // the user interrupt ran
}

// The reset button: the boot ROM starts the program that the NRV header
// names, from its first word, as flash holds it now; without a header or with
// the flash erased it stays in its monitor.
void TestSimMcu::resetButtonStartsTheFlashProgram()
{
    McuPeer peer;
    SimMcuPersona sim;
    peer.setPersona(&sim);
    // Stores value into the GPIO data register, then spins; nops after it.
    auto program = [](uint32_t value, int nops) {
        QByteArray line = "f10000000 " + QByteArray::number(5 + nops, 16) + " 3c081f80 "
                          + QByteArray::number(0x24090000u | value, 16) + " ad090705 1000ffff 0";
        return line + QByteArray(" 0").repeated(nops) + "\r";
    };
    auto stored = [&](uint32_t value) {
        QElapsedTimer t;
        t.start();
        while (sim.mcu.reg(SysGpioData) != value && t.elapsed() < McuPeer::ArrivalBoundMs)
            McuPeer::spin(5);
        return sim.mcu.reg(SysGpioData) == value;
    };
    sim.received("w1f800004 1 40\r" + program(7, 4));
    QByteArray said;
    peer.setOutputFilter([&said](const QByteArray& bytes) {
        said += bytes;
        return bytes;
    });
    sim.pressReset();
    QVERIFY(!sim.isRunning()); // no header
    // The boot ROM greets after the reset: on T4 as T4's boot ROMs do,
    // whatever its generation ("hello from MCU" there names a program
    // started from flash).
    QVERIFY2(said.endsWith("Bootloader V1.12 from MCU\r\n"), said.toHex().constData());
    peer.setOutputFilter(nullptr);
    sim.received("f10200000 1 10000000\r");
    sim.pressReset();
    QVERIFY(sim.isRunning());
    QVERIFY(stored(7));

    // Back in the boot ROM, the load start erases the flash: no program.
    sim.received("\x11\x07");
    sim.received(QByteArray("\x04", 1));
    sim.pressReset();
    QVERIFY(!sim.isRunning());
    // A shorter program after it: the words of the first one are gone.
    sim.received("f10200000 1 10000000\r" + program(9, 0));
    sim.pressReset();
    QVERIFY(stored(9));
    QCOMPARE(sim.mcu.word(SimMcu::FlashBase + 4 * 6), 0xFFFFFFFFu);

    // Pressed while it runs: started again from its first word.
    sim.mcu.setReg(SysGpioData, 0);
    sim.pressReset();
    QVERIFY(stored(9));
}

void TestSimMcu::blinkWritesTheGpio()
{
    SimMcu mcu;
    QString error;
    QVERIFY2(mcu.loadElf(example("gpioblink"), &error), qPrintable(error));
    mcu.start(mcu.entry());
    mcu.run(3000000);
    const QVector<SimMcu::RegWrite> writes = mcu.regWrites(SysGpioData);
    // Every pass clears the bit, every second pass sets it again.
    int ones = 0;
    for (int i = 0; i < writes.size(); i++) {
        if (writes[i].value & 1) {
            ones++;
            QVERIFY(i > 0 && !(writes[i - 1].value & 1));
        }
    }
    QVERIFY2(ones >= 2, qPrintable(QString::number(writes.size())));
    QVERIFY(qAbs(writes.size() - 3 * ones) <= 2);
    QCOMPARE(mcu.reg(0x1F800704u) & 1, 1u);
}

void TestSimMcu::breakpointHaltsIntoTheMonitor_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("reg");  // the technology file's name for it, or an address
    QTest::addColumn<int>("offset");   // added to the halt address in the register
    QTest::addColumn<bool>("halts");
    QTest::newRow("T4 +c") << "T4" << "BRK0_REG" << 0xc << true;
    QTest::newRow("T4 second register +c") << "T4" << "BRK1_REG" << 0xc << true;
    QTest::newRow("T5 +c") << "T5" << "BRK0_REG" << 0xc << true;
    QTest::newRow("T5 second register +c") << "T5" << "BRK1_REG" << 0xc << true;
    QTest::newRow("T5 T4's register misses") << "T5" << "1f800c04" << 0xc << false;
    QTest::newRow("T4 +4 misses") << "T4" << "BRK0_REG" << 4 << false;
    QTest::newRow("D6 +4") << "D6" << "BRK0_REG" << 4 << true;
    QTest::newRow("Y5 +4") << "Y5" << "BRK1_REG" << 4 << true;
    QTest::newRow("Y6 +4") << "Y6" << "BRK0_REG" << 4 << true;
    QTest::newRow("Y7 +4") << "Y7" << "BRK0_REG" << 4 << true;
    QTest::newRow("Y7 +c misses") << "Y7" << "BRK0_REG" << 0xc << false;
}

void TestSimMcu::breakpointHaltsIntoTheMonitor()
{
    QFETCH(QString, tech);
    QFETCH(QString, reg);
    QFETCH(int, offset);
    QFETCH(bool, halts);
    const uint32_t address = reg.startsWith("BRK") ? techFileValue(tech, reg) : reg.toUInt(nullptr, 16);
    QVERIFY(address >= SimMcu::PeripheralBase);
    SimMcu mcu(SimTechnology::names().indexOf(tech));
    QVERIFY2(mcu.technologyError().isEmpty(), qPrintable(mcu.technologyError()));
    const uint32_t loop = montrapLoop(mcu);
    QVERIFY(loop != 0);

    // Debugging on, a breakpoint on the loop's branch.
    mcu.setReg(SimMcu::SysControl, 3);
    mcu.setReg(0x1F800004u, 2);
    mcu.write(address, 4, loop + uint32_t(offset));
    const SimMcu::Result r = mcu.run(200000);
    if (!halts) {
        QCOMPARE(r, SimMcu::Spinning);
        QCOMPARE(mcu.debugHalts, 0);
        return;
    }
    QCOMPARE(r, SimMcu::WaitingForInput);
    QCOMPARE(mcu.takeTransmitted(), QByteArray("\x05\x05"));
    QCOMPARE(mcu.word(IrqPcAddr), loop);

    // Resume through the resume register: the branch runs once, then the
    // breakpoint stops it again.
    mcu.receive("w1f800c03 1 1\r");
    QCOMPARE(mcu.run(200000), SimMcu::WaitingForInput);
    QCOMPARE(mcu.takeTransmitted(), QByteArray("\x06\x06"));
    mcu.receive("g");
    QCOMPARE(mcu.run(200000), SimMcu::WaitingForInput);
    QCOMPARE(mcu.debugHalts, 2);
    QCOMPARE(mcu.takeTransmitted(), QByteArray("\x05\x05"));

    // The breakpoint off, written by the monitor: the program runs on.
    mcu.receive("w" + QByteArray::number(address, 16) + " 1 1fffffff\r");
    mcu.run(200000);
    mcu.receive("g");
    QCOMPARE(mcu.run(200000), SimMcu::Spinning);
    QCOMPARE(mcu.debugHalts, 2);
}

// A technology file that names other registers: the simulated MCU watches
// those (the file found without regard to case); without a file it says so.
void TestSimMcu::breakpointRegistersOfAnotherFile()
{
    QTemporaryDir install;
    QVERIFY(QDir().mkpath(install.filePath("technology")));
    QFile tech(install.filePath("technology/t4.tech"));
    QVERIFY(tech.open(QIODevice::WriteOnly));
    tech.write("#define RAM_INT_BASE 0x01000000\n#define BRK0_REG 0x1f800c0a // first\n#define BRK1_REG 1f800c0b\n");
    tech.close();
    const QByteArray installed = qgetenv("TARVIK_INSTALL");
    qputenv("TARVIK_INSTALL", install.path().toLocal8Bit());
    SimMcu mcu(0);
    SimMcu missing(1);
    qputenv("TARVIK_INSTALL", installed);
    QVERIFY2(mcu.technologyError().isEmpty(), qPrintable(mcu.technologyError()));
    QVERIFY(missing.technologyError().contains("T5.tech"));
    const uint32_t loop = montrapLoop(mcu);
    QVERIFY(loop != 0);
    mcu.setReg(SimMcu::SysControl, 3);
    mcu.setReg(0x1F800004u, 2);
    mcu.write(0x1F800C04u, 4, loop + 0xc);
    QCOMPARE(mcu.run(200000), SimMcu::Spinning);
    mcu.write(0x1F800C0Bu, 4, loop + 0xc);
    QCOMPARE(mcu.run(200000), SimMcu::WaitingForInput);
    QCOMPARE(mcu.word(IrqPcAddr), loop);
    QCOMPARE(mcu.debugHalts, 1);
}

// The boot ROM's monitor takes the image into flash, a jump starts it, and
// its output comes back over the line.
void TestSimMcu::loadedThroughTheBootRomAndStarted()
{
    SimMcu image;
    QString error;
    QVERIFY2(image.loadElf(example("hellodebug"), &error), qPrintable(error));

    McuPeer peer;
    SimMcuPersona sim(0, 3);
    QSerialPort port;
    QVERIFY(writeFlash(peer, sim, port, image));
    // The jump's acknowledge, then the program's own output on the same line.
    port.write("j10000000\r");
    const QByteArray out = readPort(port, 2 + 60);
    QVERIFY(sim.isRunning());
    QVERIFY2(out.startsWith("\x06\x06" "0 hello world 0 hello world helloworld3 0\r\n"), out.constData());
}

// The debugger's set-up made through the boot ROM's monitor holds in the
// started program: each peripheral byte address its own register, the
// breakpoint armed, interrupts on, the exception vector at the entry the
// image header names. The program halts in its own monitor at the loop.
void TestSimMcu::debuggingSetUpThroughTheBootRom()
{
    SimMcu image;
    const uint32_t loop = montrapLoop(image);
    QVERIFY(loop != 0);
    QVERIFY(image.entry() != SimMcu::FlashBase); // main leads, the start-up follows

    McuPeer peer;
    SimMcuPersona sim(0, 3);
    QSerialPort port;
    QVERIFY(writeFlash(peer, sim, port, image));
    const QByteArray entry = QByteArray::number(image.entry(), 16);
    QVERIFY(command(port, "f10200000 2 10000000 " + entry + "\r", "\x06\x06"));
    QVERIFY(command(port, "w1f800700 1 3\r", "\x06\x06"));
    QVERIFY(command(port, "w1f800004 1 2\r", "\x06\x06"));
    QVERIFY(command(port, "w1f800c04 1 " + QByteArray::number(loop + 0xc, 16) + "\r", "\x06\x06"));
    QVERIFY(command(port, "w1f800c05 1 1FFFFFFF\r", "\x06\x06"));
    // Debug start: the boot ROM's monitor greets as the debugger's.
    QVERIFY(command(port, "\x14", "\r\nhello from MCU debugger\r\n"));

    QVERIFY(command(port, "j" + entry + "\r", "\x06\x06\x05\x05"));
    QCOMPARE(sim.mcu.debugHalts, 1);
    QCOMPARE(sim.mcu.word(IrqPcAddr), loop);
    QVERIFY(command(port, "r1f800c04 1\r", "\x02\x02" + QByteArray::number(loop + 0xc, 16).toUpper() + " \x03\x03"));
    QVERIFY(command(port, "r1f800c05 1\r", "\x02\x02" "1FFFFFFF \x03\x03"));
}

// UART0 sends no faster than the rate set on the line: at 9600 baud, 960
// bytes a second, less the transmitter's FIFO and a tick's worth at the start.
void TestSimMcu::transmitsAtTheLineRate()
{
    McuPeer peer;
    SimMcuPersona sim;
    peer.setPersona(&sim);
    QSerialPort port;
    port.setPortName(peer.slavePath());
    port.setBaudRate(9600);
    QVERIFY(port.open(QIODevice::ReadWrite));
    QString error;
    QElapsedTimer t;
    t.start();
    QVERIFY2(sim.runImage(example("hellodebug"), &error), qPrintable(error));
    const QByteArray out = readPort(port, 200);
    QVERIFY(out.size() >= 200);
    QVERIFY2(t.elapsed() >= (200 - 40) * 1000 / 960, qPrintable(QString::number(t.elapsed())));
    QVERIFY(out.startsWith("0 hello world 0 hello world helloworld3 0\r\n"));
}

QTEST_GUILESS_MAIN(TestSimMcu)
#include "test_simmcu.moc"
