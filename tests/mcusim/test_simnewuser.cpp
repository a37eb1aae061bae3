// A new user's road on the simulated MCU, in the user guide's order, through
// the main window: New Project, a program with a loop that prints, Build,
// Upload, Run, Build Debug, Upload, Debugger, a breakpoint, Start Debugging,
// Step Over, Continue, Interrupt, Disable Debugging, then an edit built and
// uploaded again while the program runs. The only box on the way is the
// reset request of a boot-ROM load, answered with the MCU's reset button.
#include <QtTest>

#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "console.h"
#include "ktclicklabel.h"
#include "ktdesign.h"
#include "kteditor.h"
#include "ktwaveform.h"
#include "bootloaderdialog.h"
#include "qcodeeditor.h"
#include "projdialog.h"
#include "prompts.h"
#include "simroad.h"

using simroad::DisconnectAtEnd;
using simroad::LoopProgram;
using simroad::RoadUser;
using simroad::uploadOnce;

class TestSimNewUser : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
    void road_data();
    void road();
    void reopened_data();
    void reopened();
    void loadTypesAndBack_data();
    void loadTypesAndBack();
};

void TestSimNewUser::road_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("loadType"); // empty: the new project's default
    QTest::addColumn<int>("resetBoxes");   // reset requests a boot-ROM upload shows
    QTest::addColumn<int>("rate");         // the port's, which the load dialog offers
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
    const DisconnectAtEnd disconnect{w};
    const auto output = [&w] { return w.ui->textBrowser->toPlainText(); };
    const auto terminal = [&w] { return w.getSportWindow()->toPlainText(); };
    // Halted in the monitor, the window showing the stop and ready to step.
    const auto halted = [&w] {
        return w.mcuState == 3 && w.busy.debugOps == 0 && w.stopLocation.line > 0 && w.ui->actionStep_Over->isEnabled();
    };
    // What the window and the MCU stand at, for a failure's message.
    const auto where = [&] { return simroad::whereTheRoadStands(w, sim); };
    const auto upload = [&w] { return uploadOnce(w); };

    // New Project, a program with a loop that prints.
    QVERIFY(simroad::newProject(w, tmp.path() + "/" + QTest::currentDataTag(), "road", tech, LoopProgram));
    const QString dir = w.project->getPath();
    if (!loadType.isEmpty()) {
        w.project->projectEditor->appendPlainText("LOADTYPE = " + loadType);
        w.ui->actionSave_Project->trigger();
    }
    w.openFileInEditor(dir + "/main.c", true);
    KTEditor* tab = w.findEditor(dir + "/main.c");
    QVERIFY(tab);

    // Build, connect, Upload, Run: the output in the terminal pane; the
    // words reported loaded are the code words the image converter wrote.
    QString codeWords;
    const QRegularExpression converted(" (\\d+) code words at 10000000");
    const QMetaObject::Connection watch = connect(w.ui->textBrowser, &QTextBrowser::textChanged, [&] {
        const QRegularExpressionMatch m = converted.match(output());
        if (m.hasMatch())
            codeWords = m.captured(1);
    });
    QString failed = simroad::buildUploadAndRun(w, peer, sim, rate, "tick 3\n");
    QObject::disconnect(watch);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(!codeWords.isEmpty());
    QVERIFY2(output().contains("Loaded " + codeWords + " line code to 10000000"), qPrintable(output().right(2000)));
    QVERIFY(sim.isRunning());
    QCOMPARE(w.ui->mcuStateLabel->text(), QString("MCU Run in Flash"));

    // A Build Debug whose link fails: Upload says that it wrote no program
    // and offers none; OK refuses before any reset box.
    QFile broken(dir + "/broken.c");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("void missing(void);\nvoid calls(void) { missing(); }\n");
    broken.close();
    w.ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(w);
    QVERIFY(!w.project->isDebugBuild());
    w.ui->textBrowser->clear();
    const int boxesBefore = user.boxes.size();
    w.ui->actionUpload->trigger();
    QVERIFY2(output().contains("ERR: Upload: the last build wrote no program"), qPrintable(output()));
    QVERIFY(w.loadDialog->isVisible());
    QCOMPARE(w.loadDialog->programEdit->text(), QString());
    w.loadDialog->okButton->click();
    QCOMPARE(user.boxes.size(), boxesBefore);
    QVERIFY(sim.isRunning());
    QVERIFY(QFile::remove(dir + "/broken.c"));

    // Build Debug and Upload while the program runs: the load dialog comes
    // before the reset box, so that "Load to Halvo" can be ticked first.
    w.ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(w);
    QVERIFY2(w.project->latestReading().debugTablesValid, qPrintable(output().right(2000)));
    // The program on the MCU was built without debug information: said as it is, not as an error.
    QVERIFY2(output().contains("Info: the program on the MCU has no debug information; upload this build to debug it"),
             qPrintable(output().right(2000)));
    QVERIFY2(!output().contains("ERR: The program on the MCU is older"), qPrintable(output().right(2000)));
    const int resetsBefore = user.resets;
    w.ui->actionUpload->trigger();
    QCOMPARE(user.resets, resetsBefore);
    QVERIFY(w.loadDialog->isVisible());
    w.loadDialog->hide();
    failed = upload();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // Tool > Debugger: on at the first press, and it says so.
    w.ui->textBrowser->clear();
    w.ui->actionDebugger->trigger();
    QVERIFY2(w.ui->actionDebugger->isChecked(), qPrintable(output() + QString::number(w.ui->actionDebugger->isEnabled()) + QString::number(w.ui->actionDebugger->isCheckable())));
    QTRY_COMPARE_WITH_TIMEOUT(w.mcuState, 3, 30000);
    QVERIFY(w.ui->actionStart_Debugging->isEnabled());

    // A breakpoint, Start Debugging: the program halts there.
    const QString source = QString::fromLatin1(LoopProgram);
    const int countLine = source.left(source.indexOf("count++")).count('\n') + 1;
    QCOMPARE(w.addBreakpoint(tab->getFileName(), countLine), 1);
    // Two registers: a third set is refused as the guide says, and so is
    // the enable of a third, in the same words.
    const int putsLine = simroad::lineOf(source, "puts0(tohex");
    const int newlineLine = simroad::lineOf(source, "puts0(\"\\n\")");
    QCOMPARE(w.addBreakpoint(tab->getFileName(), countLine + 1), 2);
    w.ui->textBrowser->clear();
    QCOMPARE(w.addBreakpoint(tab->getFileName(), putsLine), -1);
    QVERIFY2(output().contains("Info: only two break points can be set, this one is ignored"), qPrintable(output()));
    w.disableBreakpoint(2);
    QCOMPARE(w.addBreakpoint(tab->getFileName(), newlineLine), 3);
    w.ui->textBrowser->clear();
    w.enableBreakpoint(2);
    QVERIFY2(output().contains("Info: only two break points can be enabled, main.c:"), qPrintable(output()));
    QCOMPARE(w.deleteBreakpointAt(tab->getFileName(), newlineLine), 3);
    QCOMPARE(w.deleteBreakpointAt(tab->getFileName(), countLine + 1), 2);
    w.ui->actionStart_Debugging->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(halted(), qPrintable(where()), 30000);
    QCOMPARE(w.stopLocation.line, countLine);
    QVERIFY(!w.ui->actionInterrupt->isEnabled());

    // Step Over: the next line.
    w.ui->actionStep_Over->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(halted() && w.stopLocation.line == countLine + 1, qPrintable(where()),
                              30000);

    // Continue without the breakpoint: the program runs and prints; Interrupt halts it.
    QCOMPARE(w.deleteBreakpointAt(tab->getFileName(), countLine), 1);
    const int printed = terminal().count("tick ");
    w.ui->actionContinue->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(terminal().count("tick ") > printed + 2, 30000);
    QVERIFY(w.ui->actionInterrupt->isEnabled());
    QCOMPARE(w.ui->mcuStateLabel->text(), QString("MCU Run in Flash"));
    QVERIFY(!w.ui->actionContinue->isEnabled());
    // It stops where it stands, most likely inside the runtime's UART
    // routine, which has no source line of the project.
    w.ui->actionInterrupt->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(w.mcuState == 3 && w.busy.debugOps == 0 && w.ui->actionContinue->isEnabled(),
                              qPrintable(where()), 30000);
    QVERIFY(!w.ui->actionInterrupt->isEnabled());
    QVERIFY(w.debugging);
    QVERIFY(peer.waitForSent());  // what it printed before the halt has gone out
    simroad::waitTerminalDrained(w);
    const int stopped = terminal().count("tick ");
    QTest::qWait(300);
    QCOMPARE(terminal().count("tick "), stopped);

    // The commands of the guide at the halt: mon of an unknown name is the
    // box alone; read takes words, the registers their own byte addresses,
    // none past the last; help lists set comm.
    const auto typed = [&w](const QString& line) {
        w.ui->textBrowser->clear();
        w.ui->lineEdit->setText(line);
        QTest::keyClick(w.ui->lineEdit, Qt::Key_Return);
        return w.ui->textBrowser->toPlainText();
    };
    // p at that halt: the value in the MCU's memory, at the linker's
    // address, and no error line about the code the halt is in.
    const QString elf = tmp.path() + "/road" + QTest::currentDataTag() + ".elf";
    SimMcu symbols;
    QString elfError;
    QVERIFY2(simlines::relinkWithSymbols(dir, w.project->getBinaryPath(), elf).isEmpty(), "relink");
    QVERIFY2(symbols.loadElf(elf, &elfError), qPrintable(elfError));
    const QString value = typed("p count");
    QVERIFY2(value.contains(QString("count = %1").arg(qint32(sim.mcu.word(symbols.symbol("count")))))
                 && !value.contains("ERR:"),
             qPrintable(value));
    const int boxes = user.boxes.size();
    QVERIFY2(!typed("mon add nosuch").contains("ERR"), qPrintable(output()));
    QCOMPARE(user.boxes.mid(boxes), QStringList{"Variable not found: nosuch"});
    QVERIFY2(typed("read 1f800c06").contains("lies past the last register"), qPrintable(output()));
    QVERIFY2(typed("read 10000006").contains("is not a multiple of 4"), qPrintable(output()));
    QVERIFY2(typed("read 10000004").contains("addr: 10000004 value: "), qPrintable(output()));
    QVERIFY2(typed("help command set").contains("set comm <uart|jtag>"), qPrintable(output()));
    user.boxes = user.boxes.mid(0, boxes);

    // Disable Debugging: the program runs on, and the output says so.
    w.ui->textBrowser->clear();
    w.ui->actionStop_Debugging->trigger();
    QVERIFY2(output().contains("Disable Debugging: the program runs on without the debugger"), qPrintable(output()));
    QTRY_VERIFY_WITH_TIMEOUT(terminal().count("tick ") > stopped + 2, 30000);
    QVERIFY(sim.isRunning());

    // Edit, Build and Upload again while it runs; Run shows the new text.
    QTextCursor edit = tab->codeEditor()->document()->find("tick ");
    QVERIFY(!edit.isNull());
    edit.insertText("tock ");
    QVERIFY(tab->saveFile());
    w.ui->actionBuild->trigger();
    simroad::waitForBuild(w);
    QVERIFY2(!w.project->latestReading().debugTablesValid, qPrintable(output().right(2000)));
    failed = upload();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    w.ui->actionRun->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(terminal().contains("tock 3\n"), qPrintable(where()), 30000);

    QCOMPARE(user.resets, resetBoxes);
    QStringList others = user.boxes.filter(QRegularExpression("^(?!reset MCU:)"));
    QVERIFY2(others.isEmpty(), qPrintable(others.join("\n")));
}

// The guide's load road on the simulated MCU: every load type in turn,
// each uploaded while the program the one before left runs, then Run. From
// flash back to a boot-ROM load the reset button starts the program in
// flash, the label says so, and the upload takes the MCU back to its boot
// ROM itself. After a flash load the boot ROM answers until Run. Then the
// waveform on the open link, Run again, the command line, the designer and
// a copy of an example built in the user's folder. No box but the reset
// requests.
void TestSimNewUser::loadTypesAndBack_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QStringList>("labelsAfterReset");
    // T4: ROM and ROM2 ask for the reset; the first finds the program of the
    // FLASH load started, the second the one the ROM load left in flash.
    QTest::newRow("T4") << "T4" << QStringList({"MCU Run in Flash", "MCU Run in Flash"});
    // Y7: ROM resets the MCU itself; ROM2 asks once. 3.0 greets with the
    // words of its boot ROM also when it then starts the program in flash,
    // so the label after that reset is not looked at.
    QTest::newRow("Y7") << "Y7" << QStringList();
}

void TestSimNewUser::loadTypesAndBack()
{
    QFETCH(QString, tech);
    QFETCH(QStringList, labelsAfterReset);
    const int techIndex = QStringList({"T4", "T5", "D6", "Y5", "Y6", "Y7"}).indexOf(tech);
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik w(qApp);
    w.disableLogOutput();
    w.debugMessages = true;
    SimMcuPersona sim(techIndex, SimMcuPersona::romGenerationOf(techIndex));
    RoadUser user(w, sim);
    McuPeer peer;
    const DisconnectAtEnd disconnect{w};
    const auto output = [&w] { return w.ui->textBrowser->toPlainText(); };
    const auto terminal = [&w] { return w.getSportWindow()->toPlainText(); };

    // New Project, a program that prints, Build, Connect.
    QVERIFY(simroad::newProject(w, tmp.path() + "/back" + tech, "back", tech, LoopProgram));
    const QString dir = w.project->getPath();
    QVERIFY(simroad::connectToSim(w, peer, sim, 19200));

    // Build with the load type, Upload (the program before still running),
    // Run: its output in the terminal.
    const QStringList types = {"ROM", "FLASH", "FLASH_ROM", "ROM2", "PROG"};
    const auto loadAndRun = [&](const QString& type) -> QString {
        QString text = w.project->projectEditor->toPlainText();
        text.remove(QRegularExpression("^LOADTYPE = .*$", QRegularExpression::MultilineOption));
        w.project->projectEditor->setPlainText(text.trimmed() + "\nLOADTYPE = " + type + "\n");
        w.ui->actionSave_Project->trigger();
        if (w.loadMode != types.indexOf(type))
            return "LOADTYPE not taken: " + QString::number(w.loadMode);
        w.ui->actionBuild->trigger();
        simroad::waitForBuild(w);
        if (!QFile::exists(QDir(dir).filePath(w.project->getBinaryPath())))
            return "no image: " + output().right(1500);
        const QString uploadFailed = uploadOnce(w);
        if (!uploadFailed.isEmpty())
            return type + " upload: " + uploadFailed;
        const bool flash = type.startsWith("FLASH");
        if (flash && w.ui->mcuStateLabel->text() != "MCU Run in ROM")
            return type + " load left the label at " + w.ui->mcuStateLabel->text();
        w.getSportWindow()->clear();
        w.ui->actionRun->trigger();
        QElapsedTimer t;
        t.start();
        while (!terminal().contains("tick 3\n") && t.elapsed() < McuPeer::ArrivalBoundMs)
            QTest::qWait(10);
        if (!terminal().contains("tick 3\n"))
            return type + " Run: " + terminal().right(300) + output().right(500);
        if (w.ui->mcuStateLabel->text() != "MCU Run in Flash")
            return type + " Run left the label at " + w.ui->mcuStateLabel->text();
        return QString();
    };
    for (const QString& type : {"FLASH", "ROM", "ROM2", "FLASH_ROM", "FLASH", "FLASH_ROM"}) {
        const QString failed = loadAndRun(type);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    QCOMPARE(user.resets, tech == "T4" ? 2 : 1);
    if (!labelsAfterReset.isEmpty())
        QCOMPARE(user.labelsAfterReset, labelsAfterReset);

    // The waveform on the link that is open: sampled as it is, the link
    // stays as it was, and the next Run runs the program.
    w.ui->actionRun->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(sim.isRunning(), McuPeer::ArrivalBoundMs);
    const QString label = w.ui->mcuStateLabel->text();
    QTest::mouseClick(w.waveformWindow->ui->runButton, Qt::LeftButton);
    QVERIFY(w.waveformWindow->isRunning());
    QCOMPARE(w.ui->mcuStateLabel->text(), label);
    QVERIFY(w.ui->sportdisconbtn->isEnabled());
    QTest::mouseClick(w.waveformWindow->ui->runButton, Qt::LeftButton);
    QVERIFY(w.isPortOpen());
    w.getSportWindow()->clear();
    w.ui->actionRun->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(terminal().contains("tick 3\n"), qPrintable(terminal().right(300)), McuPeer::ArrivalBoundMs);
    QVERIFY(sim.isRunning());

    // The command line lists its commands.
    w.ui->textBrowser->clear();
    w.ui->lineEdit->setText("help commands");
    QTest::keyClick(w.ui->lineEdit, Qt::Key_Return);
    QVERIFY2(output().contains("load") && !output().contains("ERR:"), qPrintable(output().right(500)));

    // Design > Creator: the chip of the project's technology.
    w.ui->actionCreator->trigger();
    QVERIFY(w.designWindow && w.designWindow->isVisible());
    w.designWindow->close();

    // Tool > Load Example: a copy in the user's folder, built there.
    const QString install = qEnvironmentVariable("TARVIK_INSTALL") + "/example/basic/gpioblink";
    const QStringList installed = QDir(install).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    user.folder = tmp.path() + "/examples" + tech;
    QVERIFY(QDir().mkpath(user.folder));
    QAction* example = nullptr;
    for (QAction* a : qAsConst(w.exampleActions))
        if (a->text() == "gpioblink")
            example = a;
    QVERIFY(example);
    example->trigger();
    QVERIFY(w.project);
    QCOMPARE(w.project->getPath(), user.folder + "/gpioblink");
    w.ui->actionBuild->trigger();
    simroad::waitForBuild(w);
    QVERIFY2(QFile::exists(QDir(w.project->getPath()).filePath(w.project->getBinaryPath())),
             qPrintable(output().right(1500)));
    QCOMPARE(QDir(install).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), installed);
    w.exampleGuide.hide();

    QStringList others = user.boxes.filter(QRegularExpression("^(?!reset MCU:)"));
    QVERIFY2(others.isEmpty(), qPrintable(others.join("\n")));
}

// A program with a function of its own, called from the loop.
const char* const CallProgram = SIMROAD_COUNT_AND_ADD
                                "\n"
                                "int main(void)\n"
                                "{\n"
                                "    while (1) {\n"
                                "        count++;\n"
                                "        total = add(total, 2);\n"
                                "    }\n"
                                "}\n";

void TestSimNewUser::reopened_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("loadType");
    QTest::addColumn<int>("rate");
    QTest::newRow("T4") << "T4" << "FLASH" << 9600;
    QTest::newRow("Y7") << "Y7" << QString() << 19200;
}

// The project as New Project writes it (its main.c found in the folder):
// Step In enters the program's own function; the project opened again in
// the window keeps debugging the program it uploaded; a new window (a new
// session) that uploads the image of that Build Debug debugs it too. Every
// halt is checked against the compiler's line table and the simulated core.
void TestSimNewUser::reopened()
{
    QFETCH(QString, tech);
    QFETCH(QString, loadType);
    QFETCH(int, rate);
    const int techIndex = QStringList({"T4", "T5", "D6", "Y5", "Y6", "Y7"}).indexOf(tech);
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    std::unique_ptr<Tarvik> w(new Tarvik(qApp));
    w->disableLogOutput();
    SimMcuPersona sim(techIndex, SimMcuPersona::romGenerationOf(techIndex));
    std::unique_ptr<RoadUser> user(new RoadUser(*w, sim));
    McuPeer peer;
    const auto output = [&w] { return w->ui->textBrowser->toPlainText(); };
    const auto typed = [&w](const QString& line) {
        w->ui->textBrowser->clear();
        w->ui->lineEdit->setText(line);
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
        return w->ui->textBrowser->toPlainText();
    };
    const auto halted = [&w] { return w->mcuState == 3 && w->busy.debugOps == 0 && w->ui->actionContinue->isEnabled(); };
    const auto where = [&] { return simroad::whereTheRoadStands(*w, sim); };
    const QString source = QString::fromLatin1(CallProgram);
    const int countLine = simroad::lineOf(source, "count++");
    const int callLine = simroad::lineOf(source, "total = add");

    QVERIFY(simroad::newProject(*w, tmp.path() + "/reopened" + tech, "road", tech, CallProgram));
    const QString dir = w->project->getPath();
    const QString projectFile = dir + "/road.tvk";
    if (!loadType.isEmpty()) {
        w->project->projectEditor->appendPlainText("LOADTYPE = " + loadType);
        w->ui->actionSave_Project->trigger();
    }
    QVERIFY2(!w->project->projectEditor->toPlainText().contains("C_SOURCES"), "New Project lists no sources");
    w->ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(*w);
    QVERIFY2(w->project->isDebugBuild(), qPrintable(output().right(2000)));
    QString elfError;
    SimMcu symbols;
    const QString elf = tmp.path() + "/reopened" + tech + ".elf";
    QVERIFY2(simlines::relinkWithSymbols(dir, w->project->getBinaryPath(), elf).isEmpty(), "relink");
    QVERIFY2(symbols.loadElf(elf, &elfError), qPrintable(elfError));
    const auto countIs = [&](const QString& printed) {
        return printed.contains(QString("count = %1").arg(qint32(sim.mcu.word(symbols.symbol("count")))))
            && !printed.contains("ERR:");
    };
    // The line of the halt by the compiler's line table, at the core's saved program counter.
    const auto compiledHalt = [&] { return simroad::compiledLine(elf, "main.c", sim.mcu.word(0x01001FF8u)); };
    QVERIFY(simroad::connectToSim(*w, peer, sim, rate));
    QString failed = uploadOnce(*w);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // Debugger, a breakpoint typed at the call, Start Debugging, Step In:
    // the first line of add's body.
    w->ui->actionDebugger->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->mcuState, 3, McuPeer::ArrivalBoundMs);
    QVERIFY2(!typed("b main.c:" + QString::number(callLine)).contains("ERR:"), qPrintable(output()));
    w->ui->actionStart_Debugging->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(halted() && w->stopLocation.line == callLine, qPrintable(where()), 30000);
    w->ui->textBrowser->clear();
    w->ui->actionStep_In->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(halted() && w->stopLocation.line != callLine, qPrintable(where()), 30000);
    QCOMPARE(compiledHalt(), simroad::lineOf(source, "return a + b;"));
    QCOMPARE(w->stopLocation.line, compiledHalt());
    QVERIFY2(!output().contains("ERR:"), qPrintable(output()));

    // Continue runs; Open Project of the same project; Interrupt: the
    // halt, p and a breakpoint are those of the program on the MCU.
    QCOMPARE(w->deleteBreakpointAt(w->findEditor(dir + "/main.c")->getFileName(), callLine), 1);
    w->ui->actionContinue->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(w->mcuState != 3 && w->busy.debugOps == 0, 30000);
    user->folder = projectFile;   // the file chosen in Open Project's dialog
    w->ui->textBrowser->clear();
    w->ui->actionOpen_Project->trigger();
    QCOMPARE(w->project->getPath(), dir);
    w->ui->actionInterrupt->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(halted(), qPrintable(where()), 30000);
    QVERIFY2(!output().contains("ERR:"), qPrintable(output()));
    QVERIFY2(countIs(typed("p count")), qPrintable(output()));
    QVERIFY2(!typed("b main.c:" + QString::number(countLine)).contains("ERR:"), qPrintable(output()));
    w->ui->actionContinue->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(halted() && w->stopLocation.line == countLine, qPrintable(where()), 30000);
    QCOMPARE(compiledHalt(), countLine);

    // A new session: the window goes, a new one opens the project, connects
    // and uploads the image of that Build Debug; the breakpoint typed halts
    // the program there, Step In enters add.
    w->on_actionDisconnect_triggered();
    user.reset();
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");   // where the program starts
    w.reset(new Tarvik(qApp));
    w->disableLogOutput();
    user.reset(new RoadUser(*w, sim));
    user->folder = projectFile;
    w->ui->actionOpen_Project->trigger();
    QCOMPARE(w->project->getPath(), dir);
    QVERIFY(simroad::connectToSim(*w, peer, sim, rate));
    sim.pressReset();   // the MCU starts afresh, as after a power cycle
    QTRY_VERIFY2_WITH_TIMEOUT(w->mcuState == 1 || w->mcuState == 2, qPrintable(where()), McuPeer::ArrivalBoundMs);
    failed = uploadOnce(*w);
    QVERIFY2(failed.isEmpty() && w->mcuProgram.path == dir + "/debug/road.bin", qPrintable(failed + output() + user->boxes.join("\n") + where()));
    w->ui->textBrowser->clear();
    w->ui->actionDebugger->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->mcuState, 3, McuPeer::ArrivalBoundMs);
    QVERIFY2(!output().contains("no debug information"), qPrintable(output()));
    QVERIFY2(!typed("b main.c:" + QString::number(callLine)).contains("ERR:"), qPrintable(output()));
    w->ui->actionStart_Debugging->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(halted() && w->stopLocation.line == callLine, qPrintable(where()), 30000);
    QCOMPARE(compiledHalt(), callLine);
    QVERIFY2(countIs(typed("p count")), qPrintable(output()));
    w->ui->actionStep_In->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(halted() && w->stopLocation.line != callLine, qPrintable(where()), 30000);
    QCOMPARE(w->stopLocation.line, simroad::lineOf(source, "return a + b;"));
    QCOMPARE(compiledHalt(), w->stopLocation.line);
    w->on_actionDisconnect_triggered();
    QStringList others = user->boxes.filter(QRegularExpression("^(?!reset MCU:)"));
    QVERIFY2(others.isEmpty(), qPrintable(others.join("\n")));
}

QTEST_MAIN(TestSimNewUser)
#include "test_simnewuser.moc"
