// The main window around the road on the simulated MCU: the output pane
// keeps new output in sight, and the serial settings show the rate the link
// uses after Open Project, an upload, Run and the MCU's reset button.
#include <QtTest>

#include <QDockWidget>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>

#include "console.h"
#include "prompts.h"
#include "simroad.h"

namespace {

// The end of the pane's text lies inside its view.
bool endInSight(QTextBrowser* pane)
{
    QTextCursor end(pane->document());
    end.movePosition(QTextCursor::End);
    const QRect at = pane->cursorRect(end);
    return at.top() >= 0 && at.bottom() <= pane->viewport()->height();
}

// Configure, the simulated MCU's line under "Custom" at a listed rate, Apply.
bool configure(Tarvik& w, McuPeer& peer, int rate)
{
    w.ui->actionSerial_Port_Configure->trigger();
    SettingsDialogForm* f = w.settingsDialog->ui;
    if (!w.settingsDialog->isVisible())
        return false;
    f->serialPortInfoListBox->setCurrentIndex(f->serialPortInfoListBox->count() - 1);
    f->serialPortInfoListBox->setEditText(peer.slavePath());
    const int listed = f->baudRateBox->findText(QString::number(rate));
    if (listed < 0)
        return false;
    f->baudRateBox->setCurrentIndex(listed);
    f->applyButton->click();
    return w.settingsDialog->isHidden();
}

// Configure opened again: the rate it shows, and Apply as the user leaves it.
QString reopenedRate(Tarvik& w)
{
    w.ui->actionSerial_Port_Configure->trigger();
    const QString shown = w.settingsDialog->ui->baudRateBox->currentText();
    w.settingsDialog->ui->applyButton->click();
    return shown;
}

} // namespace

class TestSimWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    PromptRecorder prompts;

private slots:
    void init() { QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin"); }
    void buildErrorInSight();
    void openProjectKeepsTheRate();
    void rateAfterUploadRunAndReset_data();
    void rateAfterUploadRunAndReset();
    void linkErrorNamesTheStep();
    void greetingsWithoutMarkers();
};

// A build error opens the output pane at a height that shows text, with the
// error in view; opening the Serial Port Window lays the pane out anew and
// the output that follows is in view too.
void TestSimWindow::buildErrorInSight()
{
    Tarvik w(qApp);
    w.disableLogOutput();
    w.resize(1409, 672);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    KTOutputPane* pane = w.ui->textBrowser;
    QVERIFY(!pane->isVisible());

    const QString dir = tmp.path() + "/broken";
    QVERIFY(!simroad::buildExample(w, dir, "debug/hellodebug", false).isEmpty());
    QFile src(dir + "/main.c");
    QVERIFY(src.open(QIODevice::Append));
    src.write("\nint broken(void) { return 1 }\n");
    src.close();
    QVERIFY(src.open(QIODevice::Append));
    QVERIFY(src.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    src.close();
    w.ui->infoWidget->hide();  // as the user closes it
    w.ui->actionBuild->trigger();
    simroad::waitForBuild(w);
    QVERIFY2(pane->toPlainText().contains("ERR: "), qPrintable(pane->toPlainText().right(500)));
    QTRY_VERIFY(pane->isVisible());
    const int lines = pane->viewport()->height() / pane->fontMetrics().lineSpacing();
    QVERIFY2(lines >= 8, qPrintable(QString("%1 lines").arg(lines)));
    QScrollBar* bar = pane->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0 && endInSight(pane));

    // The dock takes most of the width: the lines wrap anew.
    const int before = bar->maximum();
    w.ui->actionSerial_Port_Window->trigger();
    QTRY_VERIFY(w.ui->dockWidget->isVisible() && bar->maximum() > before);
    QTRY_VERIFY(endInSight(pane));
    w.printError("Load failed: the last line");
    QTRY_VERIFY(endInSight(pane));

    // A user who scrolls back keeps the view while output comes.
    bar->setValue(0);
    w.printOutput("more");
    QCOMPARE(bar->value(), 0);
}

// Open Project keeps the rate the user applied; Connect uses it.
void TestSimWindow::openProjectKeepsTheRate()
{
    Tarvik w(qApp);
    w.disableLogOutput();
    McuPeer peer;
    SimMcuPersona sim(0, 2);
    peer.setPersona(&sim);
    QVERIFY(configure(w, peer, 115200));
    QVERIFY(!simroad::buildExample(w, tmp.path() + "/opened", "debug/hellodebug", false).isEmpty());
    QCOMPARE(reopenedRate(w), QString("115200"));
    QCOMPARE(w.settingsDialog->settings().name, peer.slavePath());
    w.ui->sportconbtn->click();
    QVERIFY(w.serialPort->isOpen());
    QCOMPARE(peer.lineRate(), 115200);
    QVERIFY2(w.ui->sportstatus->text().contains(": 115200, "), qPrintable(w.ui->sportstatus->text()));
    w.on_actionDisconnect_triggered();
}

void TestSimWindow::rateAfterUploadRunAndReset_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("loadSpeed");
    QTest::newRow("load at the line's rate") << 115200 << 115200;
    QTest::newRow("load speed for the load only") << 38400 << 19200;
}

// Connect, the project opened and built, Upload, Run and the MCU's reset
// button: Configure shows the rate the link uses, the user's choice, also
// where the load switched it for its own time.
void TestSimWindow::rateAfterUploadRunAndReset()
{
    QFETCH(int, rate);
    QFETCH(int, loadSpeed);
    Tarvik w(qApp);
    w.disableLogOutput();
    McuPeer peer;
    SimMcuPersona sim(0, 2);
    peer.setPersona(&sim);
    QVERIFY(configure(w, peer, rate));
    w.ui->sportconbtn->click();
    QVERIFY(w.serialPort->isOpen());
    const QString image =
        simroad::buildExample(w, tmp.path() + "/" + QTest::currentDataTag(), "debug/hellodebug", false);
    QVERIFY(!image.isEmpty());
    w.setMCUState(1);

    w.ui->textBrowser->clear();
    w.ui->actionUpload->trigger();
    QVERIFY(w.loadDialog->isVisible());
    w.loadDialog->setLoadSpeed(loadSpeed);
    w.loadDialog->okButton->click();
    const QString out = w.ui->textBrowser->toPlainText();
    QVERIFY2(out.contains(" line code to 10000000") && !out.contains("ERR:"), qPrintable(out.right(1500)));
    QCOMPARE(peer.lineRate(), rate);

    w.ui->actionRun->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(sim.isRunning(), McuPeer::ArrivalBoundMs);
    sim.pressReset();
    QVERIFY(peer.waitForSent());
    McuPeer::spin(100);

    QCOMPARE(reopenedRate(w), QString::number(rate));
    QCOMPARE(w.settingsDialog->settings().baudRate, rate);
    QCOMPARE(peer.lineRate(), rate);
    w.on_actionDisconnect_triggered();
}

// A user's own project whose link fails: the linker's message names the
// tool as the build step shows it.
void TestSimWindow::linkErrorNamesTheStep()
{
    Tarvik w(qApp);
    w.disableLogOutput();
    const QByteArray source = "void never_defined(void);\nint main(void)\n{\n    never_defined();\n    return 0;\n}\n";
    QVERIFY(simroad::newProject(w, tmp.path(), "unlinked", "T4", source));
    w.ui->textBrowser->clear();
    w.ui->actionBuild->trigger();
    simroad::waitForBuild(w);
    const QString out = w.ui->textBrowser->toPlainText();
    QVERIFY2(out.contains("mips-elf-ld\"") && out.contains("undefined reference"), qPrintable(out.right(1500)));
    QVERIFY2(out.contains("ERR: mips-elf-ld: ") && !out.contains("mipsel-linux-gnu-ld"), qPrintable(out.right(1500)));
}

// A user's own Y7 project: after Connect, the MCU's reset button and
// Upload, the terminal shows both greetings and nothing undecodable (the
// marker bytes that answer the upload's reset request are no text).
void TestSimWindow::greetingsWithoutMarkers()
{
    Tarvik w(qApp);
    w.disableLogOutput();
    McuPeer peer;
    SimMcuPersona sim(5, 3);
    peer.setPersona(&sim);
    const QString image = simroad::buildOwnProject(w, tmp.path(), "greets", simroad::tickProgram(), "Y7");
    QVERIFY2(!image.isEmpty(), qPrintable(w.ui->textBrowser->toPlainText().right(1500)));
    QVERIFY(configure(w, peer, 19200));
    w.ui->sportconbtn->click();
    QVERIFY(w.serialPort->isOpen());
    sim.pressReset();
    QTRY_COMPARE(w.ui->mcuStateLabel->text(), QString("MCU Run in ROM"));
    const QString failed = simroad::uploadOnce(w);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    simroad::waitTerminalDrained(w);
    const QString terminal = w.getSportWindow()->toPlainText();
    QVERIFY2(terminal.count("hello from MCU") >= 2, qPrintable(terminal));
    QVERIFY2(!terminal.contains(QChar(0xFFFD)), qPrintable(terminal));
    w.on_actionDisconnect_triggered();
}

QTEST_MAIN(TestSimWindow)
#include "test_simwindow.moc"
