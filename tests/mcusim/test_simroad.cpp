// The whole road on the simulated MCU: an example built by the main window
// with the installation's toolchain, loaded through the load dialog into the
// boot ROM's monitor over the pseudo-terminal, started, and its UART output
// shown in the terminal pane.
#include <QtTest>

#include <QTemporaryDir>

#include "console.h"
#include "prompts.h"
#include "simroad.h"

class TestSimRoad : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    PromptRecorder prompts;

private slots:
    void buildLoadAndRun();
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
    w.jumpTo("10000000");
    QElapsedTimer t;
    t.start();
    // (UART0 sends at the line's rate: the first pass takes a while.)
    const QString firstPass = "0 hello world 0 hello world helloworld3 0\n";
    while (!w.getSportWindow()->toPlainText().contains(firstPass) && t.elapsed() < 5000)
        QTest::qWait(20);
    QVERIFY(mcu.isRunning());
    QVERIFY2(w.getSportWindow()->toPlainText().contains(firstPass), qPrintable(w.getSportWindow()->toPlainText()));
    w.on_actionDisconnect_triggered();
}

QTEST_MAIN(TestSimRoad)
#include "test_simroad.moc"
