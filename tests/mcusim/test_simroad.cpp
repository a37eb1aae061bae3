// The whole road on the simulated MCU: an example built by the main window
// with the installation's toolchain, loaded through the load dialog into the
// boot ROM's monitor over the pseudo-terminal, started, and its UART output
// shown in the terminal pane.
#include <QtTest>

#include <QLineEdit>
#include <QTemporaryDir>

#include "console.h"
#include "ktclicklabel.h"
#include "prompts.h"
#include "simroad.h"

namespace {
// hellodebug started by the boot ROM's jump to 10000000 runs and prints its
// first pass into the terminal pane (UART0 sends at the line's rate: that
// takes a while).
bool startsAndPrints(Tarvik& w, SimMcuPersona& mcu)
{
    w.jumpTo("10000000");
    QElapsedTimer t;
    t.start();
    const QString firstPass = "0 hello world 0 hello world helloworld3 0\n";
    while (!w.getSportWindow()->toPlainText().contains(firstPass) && t.elapsed() < McuPeer::ArrivalBoundMs)
        QTest::qWait(20);
    return mcu.isRunning() && w.getSportWindow()->toPlainText().contains(firstPass);
}
}

class TestSimRoad : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    PromptRecorder prompts;

private slots:
    void buildLoadAndRun();
    void ownFlashRomSetting();
    void ownProjectOverItsProgram();
};

void TestSimRoad::buildLoadAndRun()
{
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik w(qApp);
    w.disableLogOutput();
    const QString image = simroad::buildExample(w, tmp.path() + "/hellodebug", "debug/hellodebug", false);
    QVERIFY2(!image.isEmpty(), qPrintable(w.ui->textBrowser->toPlainText().right(2000)));

    // The MCU: boot ROM 3.0 on the pseudo-terminal.
    McuPeer peer;
    SimMcuPersona mcu(0, 3);
    QVERIFY2(simroad::uploadThroughTheBootRom(w, peer, mcu, image),
             qPrintable(w.ui->textBrowser->toPlainText().right(2000)));

    // Started at its entry, the program prints into the terminal pane.
    QVERIFY2(startsAndPrints(w, mcu), qPrintable(w.getSportWindow()->toPlainText()));
    w.on_actionDisconnect_triggered();
}

// hellodebug on its own project setting (T4, FLASH_ROM): the upload leaves
// the linked program's words in flash from its load address and writes no
// NRV header; the boot ROM's jump starts it.
void TestSimRoad::ownFlashRomSetting()
{
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik w(qApp);
    w.disableLogOutput();
    const QString dir = tmp.path() + "/flashrom";
    const QString image = simroad::buildExample(w, dir, "debug/hellodebug", false);
    QVERIFY2(!image.isEmpty(), qPrintable(w.ui->textBrowser->toPlainText().right(2000)));
    QCOMPARE(w.loadMode, 2); // LOADTYPE = FLASH_ROM

    // The boot ROM generation a T4 greets with (2.0).
    McuPeer peer;
    SimMcuPersona mcu(0, 2);
    QVERIFY(simroad::connectToSim(w, peer, mcu));
    w.setMCUState(1);
    const QString failed = simroad::uploadWithTheDialog(w, image);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(w.ui->mcuStateLabel->text(), QString("MCU Run in ROM")); // until the jump starts it
    const QString differs = simroad::flashAgainstElf(mcu.rom.memory, QDir(dir).filePath("release/hellodebug"));
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QCOMPARE(mcu.rom.memory.read(McuMemory::NrvBase), McuMemory().read(McuMemory::NrvBase));

    // Back in the boot ROM after a reset (Run in ROM, the 2.0 monitor), its
    // jump to the load address starts the program from flash.
    w.setMCUState(1);
    w.romVersion = 2;
    QVERIFY2(startsAndPrints(w, mcu), qPrintable(w.getSportWindow()->toPlainText()));
    QVERIFY2(prompts.records.isEmpty(), qPrintable(prompts.titles().join(", ")));
    w.on_actionDisconnect_triggered();
}

// A T4 project as New Project writes it, on a boot ROM whose monitor is of
// generation 3.0 (said by hand: no greeting names 3.0 on T4). The load's own
// reset is answered by the boot ROM's greeting, which leaves the window in
// the ROM state, so the load ends. Upload again over the program now in
// flash, the reset box answered with the MCU's reset button (which starts
// that program): it loads too.
void TestSimRoad::ownProjectOverItsProgram()
{
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik w(qApp);
    w.disableLogOutput();
    const QString image = simroad::buildOwnProject(w, tmp.path(), "over", simroad::tickProgram(), "T4");
    QVERIFY2(!image.isEmpty(), qPrintable(w.ui->textBrowser->toPlainText().right(2000)));
    McuPeer peer;
    SimMcuPersona mcu(0, 3);
    QVERIFY(simroad::connectToSim(w, peer, mcu));
    w.setMCUState(1);
    w.romVersion = 3;
    w.ui->textBrowser->clear();
    QString failed = simroad::uploadWithTheDialog(w, image);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(w.ui->textBrowser->toPlainText().contains("ROM VERSION 3.0"));
    QCOMPARE(mcu.rom.memory.read(McuMemory::NrvBase), 0x10000000u);

    simroad::ResetButton button([&mcu] { mcu.pressReset(); });
    Prompts::setAnswerer(&button);
    w.ui->textBrowser->clear();
    failed = simroad::uploadWithTheDialog(w, image);
    Prompts::setAnswerer(&prompts);
    QVERIFY2(failed.isEmpty(), qPrintable(failed + "\nboxes: " + button.titles.join(", ")));
    QCOMPARE(button.titles, QStringList{"reset MCU"});
    w.on_actionDisconnect_triggered();
}

QTEST_MAIN(TestSimRoad)
#include "test_simroad.moc"
