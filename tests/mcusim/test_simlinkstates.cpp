// What the MCU does after the transitions a user meets beside loads and
// steps, beside the states of every link (test_simlinkroad): the reset
// button on Y6 and Y7 whose program prints nothing. The state label and the
// controls must show what the simulated MCU does, and the actions are
// refused at once in one line that names the reason, with nothing on the
// wire.
#include <QtTest>

#include "testshard.h"

#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "kteditor.h"
#include "prompts.h"
#include "simroad.h"
#include "tablewindow.h"

namespace {

// The counting program, with a global its start-up gives a value.
const QByteArray ProgramText = QByteArray(simroad::tickProgram()).replace("int count;\n", "int count;\nint level = 42;\n");
const char* const Program = ProgramText.constData();

const int Rate = 115200;

const QStringList Techs = {"T4", "T5", "D6", "Y5", "Y6", "Y7"};
const QStringList LoadTypes = {"ROM", "FLASH", "FLASH_ROM", "ROM2"};

// What the simulated MCU does, as the window must show it.
enum class Mcu { Quiet, Rom, DebugStage, Runs, Halted, Gone };

// The label and the controls that tell the state apart; empty when they
// show `mcu`.
QString shown(Tarvik* w, Mcu mcu)
{
    const Ui_Tarvik* ui = w->ui;
    static const char* const labels[] = {"MCU Connected",   "MCU Run in ROM",  "MCU Debug Stage",
                                         "MCU Run in Flash", "MCU Debug Stage", "MCU Disconnected"};
    const bool debugOn = mcu == Mcu::DebugStage || mcu == Mcu::Halted;
    const bool answers = mcu != Mcu::Runs && mcu != Mcu::Gone;
    QStringList wrong;
    if (ui->mcuStateLabel->text() != labels[int(mcu)])
        wrong << "label " + ui->mcuStateLabel->text();
    const struct
    {
        const char* name;
        bool on, wanted;
    } controls[] = {
        {"Debugger checked", ui->actionDebugger->isChecked(), debugOn},
        {"Debug menu", ui->menuDebug->isEnabled(), debugOn},
        {"Start Debugging", ui->actionStart_Debugging->isEnabled(), mcu == Mcu::DebugStage},
        {"Continue", ui->actionContinue->isEnabled(), mcu == Mcu::Halted},
        {"Interrupt", ui->actionInterrupt->isEnabled(), false},
        {"Run", ui->actionRun->isEnabled(), mcu != Mcu::Gone},
        {"Upload", ui->actionUpload->isEnabled(), mcu != Mcu::Gone},
        {"Connect", ui->sportconbtn->isEnabled(), mcu == Mcu::Gone},
        {"SRAM Refresh", ui->sramtable->refreshButton->isEnabled(), answers},
        {"registers Refresh", ui->coretable->refreshButton->isEnabled(), answers},
    };
    for (const auto& c : controls)
        if (c.on != c.wanted)
            wrong << QString(c.name) + (c.on ? " on" : " off");
    return wrong.join(", ");
}

} // namespace

class TestSimLinkStates : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder boxes;
    // One window per technology, its project as New Project writes it.
    QHash<QString, Tarvik*> windows;
    Tarvik* w = nullptr;
    SimMcuPersona* sim = nullptr;

    QString output() const { return w->ui->textBrowser->toPlainText(); }

    // The reset box of an upload is answered with the MCU's reset button.
    struct ResetUser : PromptAnswerer
    {
        TestSimLinkStates* test = nullptr;
        QStringList titles;
        QVariant answer(const PromptRecord& prompt) override
        {
            titles << prompt.title;
            if (prompt.title == "reset MCU")
                test->pressReset();
            return int(QMessageBox::Ok);
        }
    };

    // The MCU's reset button; its greeting reaches the window.
    void pressReset()
    {
        const int greeted = w->greetingsSeen;
        sim->pressReset();
        QTRY_VERIFY_WITH_TIMEOUT(w->greetingsSeen > greeted, McuPeer::ArrivalBoundMs);
    }

    // Until nothing waits on the MCU and the window shows `mcu` (bounded);
    // empty, or what differs.
    QString settle(Mcu mcu)
    {
        QElapsedTimer t;
        t.start();
        QString differs;
        do {
            McuPeer::spin(5);
            differs = w->busy.inExchange() || w->busy.debugOps > 0 ? QString("busy") : shown(w, mcu);
        } while (!differs.isEmpty() && t.elapsed() < McuPeer::ArrivalBoundMs);
        return differs;
    }

    // The technology's window with its project built with Build Debug for
    // the load type, set as a user sets it in the project's text; empty, or
    // what failed.
    QString windowFor(const QString& tech, const QString& loadType)
    {
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        if (!windows.contains(tech)) {
            w = new Tarvik(qApp);
            windows[tech] = w;
            w->show();
            if (!simroad::newProject(*w, tmp.path() + "/" + tech, "links", tech, Program))
                return "New Project failed";
        }
        w = windows.value(tech);
        w->on_actionDisconnect_triggered();
        w->show();
        const int mode = LoadTypes.indexOf(loadType);
        if (w->loadMode != mode || !w->project->isDebugBuild()) {
            QString text = w->project->projectEditor->toPlainText();
            text.remove(QRegularExpression("^LOADTYPE = .*$", QRegularExpression::MultilineOption));
            w->project->projectEditor->setPlainText(text.trimmed() + "\nLOADTYPE = " + loadType + "\n");
            w->ui->actionSave_Project->trigger();
            if (w->loadMode != mode)
                return "LOADTYPE not taken";
            w->ui->actionBuild_Debug->trigger();
            simroad::waitForBuild(*w);
        }
        return w->project->isDebugBuild() ? QString() : "Build Debug: " + output().right(1500);
    }

private slots:
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
    void init() { TESTSHARD_SKIP_OTHERS(); }
    void quietProgramReset_data();
    void quietProgramReset();
    void resetInNewSession_data();
    void resetInNewSession();
    void cleanupTestCase() { qDeleteAll(windows); }
};

void TestSimLinkStates::quietProgramReset_data()
{
    QTest::addColumn<QString>("tech");
    for (const char* tech : {"Y6", "Y7"})
        QTest::newRow(tech) << QString(tech);
}

// Y6 and Y7 greet alike at every reset: after the reset button the boot
// ROM starts the uploaded program, which prints nothing. The label and the
// controls say it runs; read and p are refused at once, nothing on the wire.
void TestSimLinkStates::quietProgramReset()
{
    QFETCH(QString, tech);
    const int techIndex = Techs.indexOf(tech);
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik window(qApp);
    w = &window;
    const auto forget = qScopeGuard([this] { w = nullptr; });
    window.show();
    QVERIFY(simroad::newProject(window, tmp.path() + "/quiet" + tech, "quiet", tech,
                                "int count;\n\nint main(void)\n{\n    while (1)\n        count++;\n}\n"));
    window.ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(window);
    QVERIFY2(window.project->isDebugBuild(), qPrintable(output().right(1500)));
    SimMcuPersona mcu(techIndex, SimMcuPersona::romGenerationOf(techIndex));
    sim = &mcu;
    McuPeer peer;
    simroad::DisconnectAtEnd disconnectAtEnd{window};
    QVERIFY(simroad::connectToSim(window, peer, mcu, Rate));
    window.romVersion = SimMcuPersona::romGenerationOf(techIndex);
    QVERIFY2(simroad::uploadOnce(window).isEmpty(), qPrintable(output().right(1500)));
    QCOMPARE(settle(Mcu::Rom), QString());
    pressReset();
    QTRY_VERIFY_WITH_TIMEOUT(mcu.isRunning(), McuPeer::ArrivalBoundMs);
    QStringList wrong;
    const QString differs = settle(Mcu::Runs);
    if (!differs.isEmpty())
        wrong << "reset button: " + differs;
    const QString running = "the program on the MCU is running and answers no read; halt it first (Interrupt while "
                            "debugging, otherwise Tool > Debugger)";
    for (const QString& line : {QString("read 1000100"), QString("p count")}) {
        window.ui->textBrowser->clear();
        const int wireBefore = peer.received().size();
        window.ui->lineEdit->setText(line);
        QTest::keyClick(window.ui->lineEdit, Qt::Key_Return);
        McuPeer::spin(50);
        const QString said = "ERR: " + line.section(' ', 0, 0) + ": " + running;
        if (output().count(said) != 1 || output().count("ERR:") != 1 || peer.received().size() != wireBefore)
            wrong << line + ": " + output().right(400);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

void TestSimLinkStates::resetInNewSession_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<bool>("programInFlash");
    for (const char* tech : {"Y6", "Y7"}) {
        QTest::addRow("%s, a quiet program in flash", tech) << QString(tech) << true;
        QTest::addRow("%s, flash erased", tech) << QString(tech) << false;
    }
}

// A new window, which has loaded nothing, on an MCU whose flash holds a
// quiet program from an earlier session (or nothing): after the reset button
// Y6's and Y7's boot ROM greets alike whether it then starts the program or
// stays. The window says what it cannot know: p is refused at once with a
// remedy that holds either way; read asks, and its answer or silence tells
// (the label follows); Upload takes the MCU back to its boot ROM.
void TestSimLinkStates::resetInNewSession()
{
    QFETCH(QString, tech);
    QFETCH(bool, programInFlash);
    const int techIndex = Techs.indexOf(tech);
    const int rom = SimMcuPersona::romGenerationOf(techIndex);
    const auto forget = qScopeGuard([this] { w = nullptr; });
    SimMcuPersona mcu(techIndex, rom);
    sim = &mcu;
    McuPeer peer;
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    QString tvk;
    {
        // The earlier session: New Project, Build Debug and, for the
        // program in flash, Upload (its flash header names the program).
        Tarvik earlier(qApp);
        w = &earlier;
        earlier.show();
        const QString folder = tmp.path() + "/newsession" + tech + (programInFlash ? "p" : "e");
        QVERIFY(simroad::newProject(earlier, folder, "quiet", tech,
                                    "int count;\n\nint main(void)\n{\n    while (1)\n        count++;\n}\n"));
        earlier.ui->actionBuild_Debug->trigger();
        simroad::waitForBuild(earlier);
        QVERIFY2(earlier.project->isDebugBuild(), qPrintable(output().right(1500)));
        tvk = earlier.project->getPath() + "/quiet.tvk";
        if (programInFlash) {
            simroad::DisconnectAtEnd disconnectAtEnd{earlier};
            QVERIFY(simroad::connectToSim(earlier, peer, mcu, Rate));
            QVERIFY2(simroad::uploadOnce(earlier).isEmpty(), qPrintable(output().right(1500)));
        }
    }
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    Tarvik window(qApp);
    w = &window;
    window.show();
    window.openProject(tvk);
    QVERIFY(window.project);
    simroad::DisconnectAtEnd disconnectAtEnd{window};
    QVERIFY(simroad::connectToSim(window, peer, mcu, Rate));
    QCOMPARE(settle(Mcu::Quiet), QString());
    pressReset();
    McuPeer::spin(200);
    QCOMPARE(mcu.isRunning(), programInFlash);

    QStringList wrong;
    // One command as a user types it: its one error line (empty: done), and
    // whether it goes on the wire.
    const auto type = [&](const QString& text, const QString& line, bool sent) {
        window.ui->textBrowser->clear();
        const int wireBefore = peer.received().size();
        window.ui->lineEdit->setText(text);
        QTest::keyClick(window.ui->lineEdit, Qt::Key_Return);
        McuPeer::spin(50);
        QTRY_VERIFY_WITH_TIMEOUT(!window.busy.inExchange(), 4 * McuPeer::ArrivalBoundMs);
        const QString out = output();
        if (line.isEmpty() ? out.contains("ERR:") || !out.contains("addr: ")
                           : out.count("ERR: " + line) != 1 || out.count("ERR:") != 1)
            wrong << text + ": " + out.right(500);
        if ((peer.received().size() != wireBefore) != sent)
            wrong << text + (sent ? ": nothing sent" : ": on the wire");
    };
    // The greeting is the boot ROM's as far as the window can tell.
    QString differs = settle(Mcu::Rom);
    if (!differs.isEmpty())
        wrong << "reset button: " + differs;
    type("p count",
         "p: the MCU's reset button restarted it: its boot ROM answers, or it started the program in its flash (the "
         "boot ROM greets alike); start the program under the debugger (Tool > Debugger, Start Debugging) and halt "
         "it first",
         false);
    const QString halt = "halt it first (Interrupt while debugging, otherwise Tool > Debugger)";
    type("read 1000100",
         programInFlash ? "the command read: no answer from the MCU: after its reset button the boot ROM started the "
                          "program in its flash, which answers no read; " + halt
                        : QString(),
         true);
    const Mcu now = programInFlash ? Mcu::Runs : Mcu::Rom;
    differs = settle(now);
    if (!differs.isEmpty())
        wrong << "after read: " + differs;
    type("p count",
         programInFlash ? "p: the program on the MCU is running and answers no read; " + halt
                        : "p: the program on the MCU has not started (its boot ROM answers)",
         false);
    // Upload resets the MCU into its boot ROM, which takes the load; the
    // reset button then starts the program the load's header names.
    const QString failed = simroad::uploadOnce(window);
    if (!failed.isEmpty())
        wrong << "Upload: " + failed;
    differs = settle(Mcu::Rom);
    if (!differs.isEmpty())
        wrong << "after Upload: " + differs;
    pressReset();
    QTRY_VERIFY_WITH_TIMEOUT(mcu.isRunning(), McuPeer::ArrivalBoundMs);
    differs = settle(Mcu::Runs);
    if (!differs.isEmpty())
        wrong << "reset button after Upload: " + differs;
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

QTEST_MAIN(TestSimLinkStates)
#include "test_simlinkstates.moc"
