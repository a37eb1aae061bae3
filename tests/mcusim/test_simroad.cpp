// The whole road on the simulated MCU: an example built by the main window
// with the installation's toolchain, loaded through the load dialog into the
// boot ROM's monitor over the pseudo-terminal, started, and its UART output
// shown in the terminal pane.
#include <QtTest>

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "bootloaderdialog.h"
#include "console.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "mcupeer.h"
#include "processthread.h"
#include "prompts.h"
#include "settingsdialog.h"
#include "simmcu.h"
#include "tarvik.h"
#include "tarvikform.h"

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
    const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
    const QString example = inst + "/example/debug/hellodebug";
    QVERIFY2(QFile::exists(example + "/hellodebug.tvk"), qPrintable(example));
    const QString dir = tmp.path() + "/hellodebug";
    QDir().mkpath(dir);
    for (const QFileInfo& f : QDir(example).entryInfoList(QDir::Files))
        QFile::copy(f.filePath(), dir + "/" + f.fileName());
    QDir::setCurrent(inst + "/bin");
    Tarvik w(qApp);
    w.disableLogOutput();
    w.openProject(dir + "/hellodebug.tvk");
    QVERIFY(w.project);

    w.on_actionBuild_triggered();
    QElapsedTimer t;
    t.start();
    while (w.project->buildQueue->isBusy() && t.elapsed() < 120000)
        QTest::qWait(20);
    const QString image = QDir(dir).filePath(w.project->getBinaryPath());
    QVERIFY2(QFile::exists(image), qPrintable(w.ui->textBrowser->toPlainText()));

    // The MCU: boot ROM 3.0 on the pseudo-terminal.
    McuPeer peer;
    SimMcuPersona mcu(0, 3);
    mcu.rom.setGreeting("\r\nready\r\n"); // not a user program's greeting
    peer.setPersona(&mcu);
    QComboBox* port = w.settingsDialog->ui->serialPortInfoListBox;
    port->setCurrentIndex(port->count() - 1); // "Custom"
    port->setEditText(peer.slavePath());
    w.settingsDialog->setBaudRate(19200);
    w.settingsDialog->updateSettings();
    w.on_actionConnect_triggered();
    QVERIFY(w.serialPort->isOpen());
    McuPeer::spin(50);
    w.setMCUState(1);
    w.loadMode = 0;   // ROM: header words to the boot ROM's area, code at the address
    w.romVersion = 3;

    w.loadDialog->setLoadTarget("10000000", image);
    w.loadDialog->setLoadSpeed(19200); // the line's rate: no speed switch
    w.loadDialog->okButton->click();
    const QString output = w.ui->textBrowser->toPlainText();
    QVERIFY2(output.contains("line code to 10000000"), qPrintable(output.right(2000)));

    // Started at its entry, the program prints into the terminal pane.
    w.jumpTo("10000000");
    t.restart();
    while (!w.getSportWindow()->toPlainText().contains("hello world") && t.elapsed() < 5000)
        QTest::qWait(20);
    QVERIFY(mcu.isRunning());
    QVERIFY2(w.getSportWindow()->toPlainText().contains("0 hello world 0 hello world helloworld3 0\n"),
             qPrintable(w.getSportWindow()->toPlainText()));
    w.on_actionDisconnect_triggered();
}

QTEST_MAIN(TestSimRoad)
#include "test_simroad.moc"
