// A new user's road on the simulated MCU, in the user guide's order, through
// the main window: New Project, a program with a loop that prints, Build,
// Upload, Run, Build Debug, Upload, Debugger, a breakpoint, Start Debugging,
// Step Over, Continue, Interrupt, Disable Debugging, then an edit built and
// uploaded again while the program runs. The only box on the way is the
// reset request of a boot-ROM load, answered with the MCU's reset button.
#include <QtTest>

#include <QRadioButton>
#include <QTemporaryDir>

#include "console.h"
#include "ktclicklabel.h"
#include "kteditor.h"
#include "qcodeeditor.h"
#include "projdialog.h"
#include "prompts.h"
#include "simroad.h"

namespace {

// Stands in for the user: every box is recorded; the reset request is
// answered by pressing the simulated MCU's reset button first.
class RoadUser : public PromptAnswerer
{
public:
    RoadUser(Tarvik& window, SimMcuPersona& mcu) : w(window), sim(mcu), previous(Prompts::answerer())
    {
        Prompts::setAnswerer(this);
    }
    ~RoadUser() override { Prompts::setAnswerer(previous); }

    QVariant answer(const PromptRecord& prompt) override
    {
        boxes << prompt.title + ": " + prompt.text;
        if (prompt.title == "reset MCU") {
            resets++;
            sim.pressReset();
            QElapsedTimer t;
            t.start();
            while (w.mcuState != 1 && t.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return int(QMessageBox::Ok);
    }

    Tarvik& w;
    SimMcuPersona& sim;
    QStringList boxes;
    int resets = 0;

private:
    PromptAnswerer* previous;
};

const char* const Program = "#include \"rtlib2.h\"\n"
                            "\n"
                            "int count;\n"
                            "\n"
                            "int main(void)\n"
                            "{\n"
                            "    while (1) {\n"
                            "        count++;\n"
                            "        puts0(\"tick \");\n"
                            "        puts0(tohex(count));\n"
                            "        puts0(\"\\n\");\n"
                            "    }\n"
                            "}\n";

} // namespace

class TestSimNewUser : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
    void road_data();
    void road();
    void reopened();
};

void TestSimNewUser::road_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("loadType"); // empty: the new project's default
    QTest::addColumn<int>("resetBoxes");   // reset requests a boot-ROM upload shows
    QTest::addColumn<int>("rate");         // the port's; the load dialog offers 19200
    QTest::newRow("T4 ROM") << "T4" << QString() << 3 << 19200;
    QTest::newRow("T4 FLASH") << "T4" << "FLASH" << 0 << 9600;
    QTest::newRow("Y7") << "Y7" << QString() << 0 << 19200;
}

void TestSimNewUser::road()
{
    QFETCH(QString, tech);
    QFETCH(QString, loadType);
    QFETCH(int, resetBoxes);
    QFETCH(int, rate);
    const int techIndex = QStringList({"T4", "T5", "D6", "Y5", "Y6", "Y7"}).indexOf(tech);
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik w(qApp);
    w.disableLogOutput();
    w.debugMessages = true; // the steps' lines in a failure's message
    // The stand-alone simulator's generation for the technology.
    SimMcuPersona sim(techIndex, SimMcuPersona::romGenerationOf(techIndex));
    RoadUser user(w, sim);
    McuPeer peer;
    // The window lets the port go before the simulator's side closes, also
    // when a step fails.
    struct Disconnect
    {
        Tarvik& w;
        ~Disconnect() { w.on_actionDisconnect_triggered(); }
    } disconnect{w};
    const auto output = [&w] { return w.ui->textBrowser->toPlainText(); };
    const auto terminal = [&w] { return w.getSportWindow()->toPlainText(); };
    const auto waitBuilt = [&w] {
        QElapsedTimer t;
        t.start();
        while (w.project->buildQueue->isBusy() && t.elapsed() < 120000)
            QTest::qWait(20);
    };
    // Halted in the monitor, the window showing the stop and ready to step.
    const auto halted = [&w] {
        return w.mcuState == 3 && w.debugBusy == 0 && w.stopLocation.line > 0 && w.ui->actionStep_Over->isEnabled();
    };
    // What the window and the MCU stand at, for a failure's message.
    const auto where = [&] {
        return QString("state %1 line %2 busy %3 running %4 halts %5 pc %6\n")
                   .arg(w.mcuState)
                   .arg(w.stopLocation.line)
                   .arg(w.debugBusy)
                   .arg(sim.isRunning())
                   .arg(sim.mcu.debugHalts)
                   .arg(sim.mcu.core.pc(), 0, 16)
            + output().right(2500) + "\nterminal: " + terminal().right(300);
    };
    const auto upload = [&] {
        w.ui->textBrowser->clear();
        w.ui->actionUpload->trigger();
        if (!w.loadDialog->isVisible())
            return QString("no load dialog: ") + output().right(1500);
        w.loadDialog->okButton->click();
        const QString out = output();
        return out.contains(" line code to " + w.project->getTargetAddress()) && !out.contains("ERR:")
            ? QString()
            : out.right(1500);
    };

    // New Project.
    projDialog* d = w.getProjDialog();
    d->dirEdit->setText(tmp.path() + "/" + QTest::currentDataTag());
    d->nameEdit->setText("road");
    d->techButtons.at(d->techNames.indexOf(tech))->setChecked(true);
    d->okButton->click();
    QVERIFY(w.project && w.project->getTech() == tech);
    const QString dir = w.project->getPath();
    if (!loadType.isEmpty()) {
        w.project->projectEditor->appendPlainText("LOADTYPE = " + loadType);
        w.ui->actionSave_Project->trigger();
    }

    // A program with a loop that prints.
    QFile c(dir + "/main.c");
    QVERIFY(c.open(QIODevice::WriteOnly));
    c.write(Program);
    c.close();
    w.openFileInEditor(dir + "/main.c", true);
    KTEditor* tab = w.findEditor(dir + "/main.c");
    QVERIFY(tab);

    // Build, connect, Upload, Run: the output in the terminal pane.
    w.ui->actionBuild->trigger();
    waitBuilt();
    QVERIFY2(QFile::exists(QDir(dir).filePath(w.project->getBinaryPath())), qPrintable(output().right(2000)));
    QVERIFY(simroad::connectToSim(w, peer, sim, rate));
    QString failed = upload();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    w.ui->actionRun->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(terminal().contains("tick 3\n"), qPrintable(terminal().right(500)), 5000);
    QVERIFY(sim.isRunning());
    QCOMPARE(w.ui->mcuStateLabel->text(), QString("MCU Run in Flash"));

    // Build Debug and Upload while the program runs.
    w.ui->actionBuild_Debug->trigger();
    waitBuilt();
    QVERIFY2(w.project->isDebugBuild(), qPrintable(output().right(2000)));
    failed = upload();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // Tool > Debugger: on at the first press, and it says so.
    w.ui->textBrowser->clear();
    w.ui->actionDebugger->trigger();
    QVERIFY2(w.ui->actionDebugger->isChecked(), qPrintable(output() + QString::number(w.ui->actionDebugger->isEnabled()) + QString::number(w.ui->actionDebugger->isCheckable())));
    QTRY_COMPARE_WITH_TIMEOUT(w.mcuState, 3, 3000);
    QVERIFY(w.ui->actionStart_Debugging->isEnabled());

    // A breakpoint, Start Debugging: the program halts there.
    const QString source = QString::fromLatin1(Program);
    const int countLine = source.left(source.indexOf("count++")).count('\n') + 1;
    QCOMPARE(w.addBreakpoint(tab->getFileName(), countLine), 1);
    w.ui->actionStart_Debugging->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(halted(), qPrintable(where()), 5000);
    QCOMPARE(w.stopLocation.line, countLine);
    QVERIFY(!w.ui->actionInterrupt->isEnabled());

    // Step Over: the next line.
    w.ui->actionStep_Over->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(halted() && w.stopLocation.line == countLine + 1, qPrintable(where()),
                              5000);

    // Continue without the breakpoint: the program runs and prints; Interrupt halts it.
    QCOMPARE(w.deleteBreakpointAt(tab->getFileName(), countLine), 1);
    const int printed = terminal().count("tick ");
    w.ui->actionContinue->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(terminal().count("tick ") > printed + 2, 5000);
    QVERIFY(w.ui->actionInterrupt->isEnabled());
    QVERIFY(!w.ui->actionContinue->isEnabled());
    // It stops where it stands, most likely inside the runtime's UART
    // routine, which has no source line of the project.
    w.ui->actionInterrupt->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(w.mcuState == 3 && w.debugBusy == 0 && w.ui->actionContinue->isEnabled(),
                              qPrintable(where()), 5000);
    QVERIFY(!w.ui->actionInterrupt->isEnabled());
    QVERIFY(w.debugging);
    QTest::qWait(100);
    const int stopped = terminal().count("tick ");
    QTest::qWait(300);
    QCOMPARE(terminal().count("tick "), stopped);

    // Disable Debugging: the program runs on.
    w.ui->actionStop_Debugging->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(terminal().count("tick ") > stopped + 2, 5000);
    QVERIFY(sim.isRunning());

    // Edit, Build and Upload again while it runs; Run shows the new text.
    QTextCursor edit = tab->codeEditor()->document()->find("tick ");
    QVERIFY(!edit.isNull());
    edit.insertText("tock ");
    QVERIFY(tab->saveFile());
    w.ui->actionBuild->trigger();
    waitBuilt();
    QVERIFY2(!w.project->isDebugBuild(), qPrintable(output().right(2000)));
    failed = upload();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    w.ui->actionRun->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(terminal().contains("tock 3\n"), qPrintable(where()), 5000);

    QCOMPARE(user.resets, resetBoxes);
    QStringList others = user.boxes.filter(QRegularExpression("^(?!reset MCU:)"));
    QVERIFY2(others.isEmpty(), qPrintable(others.join("\n")));
}

// A project opened again has no debug tables until Build Debug has run:
// a breakpoint and Start Debugging say so plainly, nothing runs and no box
// comes; after Build Debug and Upload the road goes on as before.
void TestSimNewUser::reopened()
{
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik w(qApp);
    w.disableLogOutput();
    SimMcuPersona sim(TechT4, SimMcuPersona::romGenerationOf(TechT4));
    RoadUser user(w, sim);
    McuPeer peer;
    struct Disconnect
    {
        Tarvik& w;
        ~Disconnect() { w.on_actionDisconnect_triggered(); }
    } disconnect{w};
    const auto output = [&w] { return w.ui->textBrowser->toPlainText(); };
    const auto upload = [&] {
        w.ui->textBrowser->clear();
        w.ui->actionUpload->trigger();
        if (!w.loadDialog->isVisible())
            return QString("no load dialog: ") + output().right(1500);
        w.loadDialog->okButton->click();
        const QString out = output();
        return out.contains(" line code to " + w.project->getTargetAddress()) && !out.contains("ERR:")
            ? QString()
            : out.right(1500);
    };

    projDialog* d = w.getProjDialog();
    d->dirEdit->setText(tmp.path() + "/reopened");
    d->nameEdit->setText("road");
    d->techButtons.at(d->techNames.indexOf("T4"))->setChecked(true);
    d->okButton->click();
    QVERIFY(w.project);
    const QString dir = w.project->getPath();
    const QString projectFile = dir + "/road.tvk";
    w.project->projectEditor->appendPlainText("LOADTYPE = FLASH");
    w.ui->actionSave_Project->trigger();
    QFile c(dir + "/main.c");
    QVERIFY(c.open(QIODevice::WriteOnly));
    c.write(Program);
    c.close();
    const QString source = QString::fromLatin1(Program);
    const int countLine = source.left(source.indexOf("count++")).count('\n') + 1;

    w.ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(w);
    QVERIFY2(w.project->isDebugBuild(), qPrintable(output().right(2000)));
    QVERIFY(simroad::connectToSim(w, peer, sim, 9600));
    QString failed = upload();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // Opened again: the tables of the last Build Debug are gone.
    w.openProject(projectFile);
    QVERIFY(w.project && !w.project->isDebugBuild());
    w.ui->actionDebugger->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w.mcuState, 3, 3000);
    w.openFileInEditor(dir + "/main.c", true);
    KTEditor* tab = w.findEditor(dir + "/main.c");
    QVERIFY(tab);
    w.ui->textBrowser->clear();
    QCOMPARE(w.addBreakpoint(tab->getFileName(), countLine), -1);
    const QString needed = "run Build Debug and upload the program";
    QVERIFY2(output().contains("cannot set breakpoint: no debug tables for this project, " + needed),
             qPrintable(output()));
    w.ui->textBrowser->clear();
    w.ui->actionStart_Debugging->trigger();
    QVERIFY2(output().contains("Start Debugging: no debug tables for this project, " + needed), qPrintable(output()));
    QVERIFY(!w.debugging);
    QVERIFY(!w.ui->actionInterrupt->isEnabled());
    QVERIFY(!w.ui->actionContinue->isEnabled());
    QVERIFY(w.ui->actionStart_Debugging->isEnabled());
    QCOMPARE(w.mcuState, 3);
    QVERIFY2(user.boxes.isEmpty(), qPrintable(user.boxes.join('\n')));

    // Build Debug and Upload: breakpoints and Start Debugging work again.
    w.ui->actionDebugger->trigger();
    w.ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(w);
    QVERIFY2(w.project->isDebugBuild(), qPrintable(output().right(2000)));
    failed = upload();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    w.ui->actionDebugger->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w.mcuState, 3, 3000);
    tab = w.findEditor(dir + "/main.c");
    QVERIFY(tab);
    QCOMPARE(w.addBreakpoint(tab->getFileName(), countLine), 1);
    w.ui->actionStart_Debugging->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(w.mcuState == 3 && w.debugBusy == 0 && w.stopLocation.line == countLine
                                  && w.ui->actionContinue->isEnabled(),
                              qPrintable(output().right(2000)), 5000);
    QVERIFY(!w.ui->actionInterrupt->isEnabled());
    QVERIFY2(user.boxes.isEmpty(), qPrintable(user.boxes.join('\n')));
}

QTEST_MAIN(TestSimNewUser)
#include "test_simnewuser.moc"
