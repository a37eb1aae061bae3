// The installed examples on the simulated MCU, the way a user meets them:
// the project opened and built by the main window, uploaded through the load
// dialog on the road its project file names (flash), started by the MCU's
// reset button, then watched: keys typed into the terminal pane and what
// comes back, and the program's stores into the GPIO registers.
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QSerialPort>
#include <QSysInfo>
#include <QTemporaryDir>

#include "console.h"
#include "ktclicklabel.h"
#include "prompts.h"
#include "simroad.h"

namespace {
const uint32_t GpioCtrl = 0x1F800704u, GpioData = 0x1F800705u;
const uint32_t UserIrqFlag = 0x01001FFCu;

// Runs the event loop until done() holds or ms pass.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

QVector<uint32_t> values(const QVector<SimMcu::RegWrite>& writes)
{
    QVector<uint32_t> out;
    for (const SimMcu::RegWrite& w : writes)
        out.append(w.value);
    return out;
}
}

class TestSimExamples : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
    void builtUploadedAndRun_data();
    void builtUploadedAndRun();
    void portOpensBesideALockOfItsNumber();
};

void TestSimExamples::builtUploadedAndRun_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("echo");              // what comes back for the keys typed
    QTest::addColumn<QVector<uint32_t>>("gpioCtrl");   // stores into the GPIO control register
    QTest::addColumn<QVector<uint32_t>>("gpioCycle");  // the repeating stores into the GPIO data register
    // The receive interrupt echoes every key; no GPIO register is touched.
    QTest::newRow("uartecho") << "uartecho" << QByteArray("echo me") << QVector<uint32_t>() << QVector<uint32_t>();
    // Bit 0 made an output (cleared, then set); then every pass clears the
    // data bit and every second pass sets it again: 0 | 0 1 | 0 | 0 1 ...
    // Keys are not read.
    QTest::newRow("gpioblink") << "gpioblink" << QByteArray() << QVector<uint32_t>{0, 1}
                               << QVector<uint32_t>{0, 0, 1};
}

void TestSimExamples::builtUploadedAndRun()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, echo);
    QFETCH(QVector<uint32_t>, gpioCtrl);
    QFETCH(QVector<uint32_t>, gpioCycle);
    PromptRecorder prompts;

    // The installed example, copied, opened and built by the main window.
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik w(qApp);
    w.disableLogOutput();
    const QString dir = tmp.path() + "/" + name;
    const QString image = simroad::buildExample(w, dir, "basic/" + name, false);
    QVERIFY2(!image.isEmpty(), qPrintable(w.ui->textBrowser->toPlainText().right(2000)));
    QCOMPARE(w.loadMode, 1); // LOADTYPE = FLASH
    // The MCU: the boot ROM's monitor of the generation a T4 greets with (2.0).
    McuPeer peer;
    SimMcuPersona mcu(0, 2);
    QVERIFY(simroad::connectToSim(w, peer, mcu));

    // Upload: the dialog comes filled from the project; OK loads to flash.
    const QString failed = simroad::uploadWithTheDialog(w, image);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY2(prompts.records.isEmpty(), qPrintable(prompts.titles().join(", ")));
    QCOMPARE(w.ui->mcuStateLabel->text(), QString("MCU Run in ROM")); // until Run starts it
    QCOMPARE(mcu.rom.loadStarts, 1);
    QCOMPARE(mcu.rom.memory.read(McuMemory::NrvBase), 0x10000000u); // the header's load address
    // What the linker placed in flash is what the upload left there.
    const QString differs = simroad::flashAgainstElf(mcu.rom.memory, QDir(dir).filePath("release/" + name));
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QCOMPARE(mcu.rom.memory.read(McuMemory::ControlWord) & 0x40u, 0u); // flash writing off again

    // The reset button starts the program from flash, after the boot ROM's
    // greeting and its word that a program in flash starts (each CR LF one
    // line break).
    QVERIFY(!mcu.isRunning());
    w.getSportWindow()->clear();
    mcu.pressReset();
    QVERIFY(mcu.isRunning());
    QVERIFY2(waitFor([&] { return w.getSportWindow()->toPlainText().endsWith("from MCU\n\nhello from MCU\n"); }, McuPeer::ArrivalBoundMs),
             qPrintable(w.getSportWindow()->toPlainText().right(300)));

    // Keys typed into the terminal pane (no local echo): only what the
    // program sends back shows there.
    w.getSportWindow()->clear();
    QTest::keyClicks(w.getSportWindow(), "echo me");
    if (echo.isEmpty())
        McuPeer::spin(300);
    else
        waitFor([&] { return w.getSportWindow()->toPlainText().size() >= echo.size(); }, McuPeer::ArrivalBoundMs);
    QCOMPARE(w.getSportWindow()->toPlainText(), QString::fromLatin1(echo));
    QCOMPARE(mcu.mcu.word(UserIrqFlag), echo.isEmpty() ? 0u : 1u); // the user interrupt ran

    // The GPIO stores, against the pattern of the program's source.
    if (!gpioCycle.isEmpty())
        QVERIFY(waitFor([&] { return mcu.mcu.regWrites(GpioData).size() >= 30; }, McuPeer::ArrivalBoundMs));
    QCOMPARE(values(mcu.mcu.regWrites(GpioCtrl)), gpioCtrl);
    const QVector<uint32_t> data = values(mcu.mcu.regWrites(GpioData));
    for (int i = 0; i < data.size(); i++)
        QVERIFY2(data[i] == gpioCycle[i % gpioCycle.size()], qPrintable(QString::number(i)));
    QVERIFY(mcu.isRunning());
    w.on_actionDisconnect_triggered();
}

// Test programs run side by side: the kernel hands a pseudo-terminal's
// number out again as soon as its last user closed it, while that user may
// not yet have removed its lock file for the port (QSerialPort closes the
// port first). A new simulated MCU never takes a number whose lock file is
// there, and the window connects to it.
void TestSimExamples::portOpensBesideALockOfItsNumber()
{
    // The lock file is where QSerialPort keeps it while the port is open.
    QString number;
    {
        McuPeer first;
        QVERIFY(!first.slavePath().isEmpty());
        QSerialPort port(first.slavePath());
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        QVERIFY(QFile::exists(McuPeer::portLockFile(first.slavePath())));
        port.close();
        QVERIFY(!QFile::exists(McuPeer::portLockFile(first.slavePath())));
        number = first.slavePath();
    }
    // A lock that a live process (this one) holds names the number now
    // free, for as short a time as it takes to make the new MCU: other
    // programs on the machine may want the number.
    const QString lockPath = McuPeer::portLockFile(number);
    struct RemoveLock
    {
        QString path;
        ~RemoveLock() { QFile::remove(path); }
    } removeLock{lockPath};
    QFile lock(lockPath);
    QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    lock.write(QByteArray::number(QCoreApplication::applicationPid()) + "\n"
               + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + "\n"
               + QSysInfo::machineHostName().toUtf8() + "\n" + QSysInfo::machineUniqueId() + "\n"
               + QSysInfo::bootUniqueId() + "\n");
    lock.close();
    QSerialPort held(number);
    const bool heldOpened = held.open(QIODevice::ReadWrite);
    const QSerialPort::SerialPortError heldError = held.error();
    McuPeer peer;
    QFile::remove(lockPath);
    // The lock keeps QSerialPort from opening the port of that number.
    QVERIFY(!heldOpened);
    QCOMPARE(heldError, QSerialPort::PermissionError);
    QVERIFY(!peer.slavePath().isEmpty());
    QVERIFY2(peer.slavePath() != number, qPrintable(number));

    PromptRecorder prompts;
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik w(qApp);
    w.disableLogOutput();
    SimMcuPersona mcu(0, 2);
    QVERIFY2(simroad::connectToSim(w, peer, mcu),
             qPrintable(peer.slavePath() + ": " + prompts.records.value(0).text));
    QVERIFY(prompts.records.isEmpty());
    w.on_actionDisconnect_triggered();
}

QTEST_MAIN(TestSimExamples)
#include "test_simexamples.moc"
