// Every error line an action prints on the roads through the Halvo adapter
// and over JTAG, where the action fails: the MCU (or what stands before it)
// stops answering in each state the action is taken from, or the state
// refuses it. Driven through the main window on the simulated MCU, the
// project as New Project writes it. Each line must name the action that
// failed and what to do, and no inner step of it ("write ready not
// reached", a command's wait): a user reads it, not a developer.
#include <QtTest>

#include "testshard.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "kteditor.h"
#include "prompts.h"
#include "simroad.h"
#include "simstand.h"

namespace {

const QByteArray Source = QByteArray(simroad::tickProgram()) + "\nvoid never(void)\n{\n    count = 0;\n}\n";

QString placeOf(const char* text)
{
    return "main.c:" + QString::number(simroad::lineOf(QString::fromLatin1(Source), text));
}

// The words an inner step is said in: the waits of the monitor's commands
// and of the boot ROM's menu, the reply buffer's own messages.
const QStringList InnerSteps = {"not reached", "communication fail at", "no response from MCU", "end charactor",
                                "writen to sportBuf"};

// What a line says to do: one of these words after the action's name.
const QRegularExpression Remedy("\\b(push|press|tick|untick|Connect|Disconnect|halt|switch|Start Debugging|"
                                "Tool > Debugger|Interrupt|Run|Upload|reset Halvo|power|check|load it again|"
                                "Build)\\b");

} // namespace

class TestSimErrorLines : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QHash<QString, Tarvik*> windows;

    // The window of the link, its project New Project's (T4, its load type
    // ROM; COM = JTAG over JTAG), built with Build Debug; null when that failed.
    Tarvik* windowFor(const QString& link, QString* failed)
    {
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        if (Tarvik* w = windows.value(link)) {
            w->on_actionDisconnect_triggered();
            w->clearBreakpoints();
            return w;
        }
        Tarvik* w = new Tarvik(qApp);
        windows[link] = w;
        w->show();
        if (!simroad::newProject(*w, tmp.path() + "/" + link, "lines", "T4", Source)) {
            *failed = "New Project failed";
            return nullptr;
        }
        if (link == "jtag") {
            w->project->projectEditor->appendPlainText("COM = JTAG");
            w->ui->actionSave_Project->trigger();
        }
        w->ui->actionBuild_Debug->trigger();
        simroad::waitForBuild(*w);
        if (!w->project->isDebugBuild()) {
            *failed = "Build Debug: " + w->ui->textBrowser->toPlainText().right(1500);
            return nullptr;
        }
        w->openFileInEditor(w->project->getPath() + "/main.c", true);
        return w;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL"));
        qApp->setQuitOnLastWindowClosed(false);
    }
    void init() { TESTSHARD_SKIP_OTHERS(); }
    void cleanupTestCase()
    {
        for (Tarvik* window : qAsConst(windows)) {
            window->on_actionDisconnect_triggered();
            delete window;
        }
    }
    void lines_data();
    void lines();
};

void TestSimErrorLines::lines_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("state");
    // The names a line may give the action by.
    QTest::addColumn<QStringList>("names");
    const QStringList load = {"Upload", "Load failed"};
    const QList<std::tuple<QString, QString, QStringList>> rows = {
        // The state the MCU goes silent in, or the state that refuses.
        {"Connect", "no adapter answers", {"Connect"}},
        {"Connect", "the MCU answers without it", {"Connect"}},
        {"Upload", "silent, boot ROM", load},
        {"Upload", "silent, at a halt", load},
        {"Load to Halvo", "silent, boot ROM", load},
        {"read", "silent, boot ROM", {"read"}},
        {"read", "silent, at a halt", {"read"}},
        {"write", "silent, boot ROM", {"write"}},
        {"p", "silent, at a halt", {"p"}},
        {"Run", "silent, boot ROM", {"Run"}},
        {"Run", "silent, at a halt", {"Run"}},
        {"Debugger", "silent, boot ROM", {"Debugger", "Tool > Debugger"}},
        {"Debugger", "silent, at a halt", {"Debugger", "Tool > Debugger"}},
        {"Start Debugging", "silent, debugger on", {"Start Debugging"}},
        {"Interrupt", "silent, under the debugger", {"Interrupt"}},
    };
    for (const QString link : {"halvo", "jtag"})
        for (const auto& [action, state, names] : rows) {
            // The adapter's own: its search and its programmer.
            if (link == "jtag" && (action == "Connect" || action == "Load to Halvo"))
                continue;
            // Through the adapter Run's jump and Interrupt's break request
            // await no answer: a silent MCU leaves nothing to say.
            if (link == "halvo" && ((action == "Run" && state == "silent, boot ROM") || action == "Interrupt"))
                continue;
            QTest::addRow("%s %s, %s", qPrintable(link), qPrintable(action), qPrintable(state))
                << link << action << state << names;
        }
}

void TestSimErrorLines::lines()
{
    QFETCH(QString, link);
    QFETCH(QString, action);
    QFETCH(QString, state);
    QFETCH(QStringList, names);
    QString failed;
    Tarvik* w = windowFor(link, &failed);
    QVERIFY2(w, qPrintable(failed));
    const auto output = [w] { return w->ui->textBrowser->toPlainText(); };
    const auto typed = [w](const QString& line) {
        w->ui->lineEdit->setText(line);
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
    };
    const auto settle = [w] {
        QElapsedTimer t;
        t.start();
        while (w->busy.inExchange() && t.elapsed() < 60000)
            McuPeer::spin(10);
        McuPeer::spin(200);
    };

    // Through the adapter, or the probe; an MCU that answers directly
    // for the Connect that wants the adapter.
    const bool direct = state == "the MCU answers without it" || state == "no adapter answers";
    simstand::Stand stand(direct ? "uart" : link, 0, SimMcuPersona::romGenerationOf(0));
    SimMcuPersona& mcu = stand.mcu;
    // Every box answered with OK, the reset box after the MCU's reset button
    // (which a silent MCU does not answer).
    simroad::ResetButton user([&mcu] { mcu.pressReset(); });
    PromptAnswerer* previous = Prompts::answerer();
    Prompts::setAnswerer(&user);
    const auto answererBack = qScopeGuard([previous] { Prompts::setAnswerer(previous); });
    simroad::DisconnectAtEnd disconnectAtEnd{*w};
    if (direct) {
        stand.chooseLine(*w);
        w->ui->useDebugInterface->setChecked(true);
        stand.peer.setSilent(state == "no adapter answers");
        if (state != "no adapter answers")
            QTimer::singleShot(200, [&mcu] { mcu.pressReset(); });  // it greets during the search
    } else {
        failed = stand.connect(*w);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        w->ui->textBrowser->clear();
        stand.upload(*w);
        settle();
        QVERIFY2(output().contains(" line code to 10000000") && !output().contains("ERR:"), qPrintable(output()));
        if (state != "silent, boot ROM") {
            w->ui->actionDebugger->trigger();
            settle();
            QVERIFY2(w->ui->actionDebugger->isChecked(), qPrintable(output()));
        }
        if (state == "silent, at a halt") {
            typed("b " + placeOf("count++;"));
            QVERIFY2(simroad::haltThrough(*w, mcu, w->ui->actionStart_Debugging), qPrintable(output()));
        }
        if (state == "silent, under the debugger") {
            typed("b " + placeOf("count = 0;"));
            w->ui->actionStart_Debugging->trigger();
            settle();
            QTRY_VERIFY(mcu.isRunning());
        }
        stand.peer.setSilent(true);
    }

    // The action.
    w->ui->textBrowser->clear();
    user.titles.clear();
    if (action == "Connect") {
        w->ui->sportconbtn->click();
    } else if (action == "Upload" || action == "Load to Halvo") {
        w->ui->actionUpload->trigger();
        if (w->loadDialog->isVisible()) {
            if (w->loadDialog->halvoBox->isChecked() != (action == "Load to Halvo"))
                QTest::keyClick(w->loadDialog->halvoBox, Qt::Key_Space);
            if (link != "jtag")
                w->loadDialog->setLoadSpeed(stand.rate());
            w->loadDialog->okButton->click();
        }
        if (w->loadDialog->halvoBox->isChecked())
            QTest::keyClick(w->loadDialog->halvoBox, Qt::Key_Space);  // (the next row's upload)
    } else if (action == "read") {
        typed("read 1000100");
    } else if (action == "write") {
        typed("write 1000200 5");
    } else if (action == "p") {
        typed("p count");
    } else {
        const QHash<QString, QAction*> actions = {{"Run", w->ui->actionRun},
                                                  {"Debugger", w->ui->actionDebugger},
                                                  {"Start Debugging", w->ui->actionStart_Debugging},
                                                  {"Interrupt", w->ui->actionInterrupt}};
        QVERIFY2(actions.value(action)->isEnabled(), qPrintable(action + " is off"));
        actions.value(action)->trigger();
    }
    settle();
    McuPeer::spin(1000);  // a line said after the action's end (a halt that does not come)
    stand.peer.setSilent(false);

    // Every error line: the action, what to do, no inner step.
    QStringList lines;
    for (const QString& line : output().split(QRegularExpression("[\r\n]+")))
        if (line.startsWith("ERR: "))
            lines << line.mid(5);
    QStringList wrong;
    // (Upload's reset box that no greeting answers is followed by the
    // readiness box, which says what to do.)
    if (lines.isEmpty() && !user.titles.contains("MCU not ready"))
        wrong << "no error line: " + output().right(800);
    for (const QString& line : qAsConst(lines)) {
        const auto named = std::find_if(names.begin(), names.end(), [&line](const QString& name) {
            return line.startsWith(name + ":") || line.startsWith(name + " ") || line.contains(" then " + name);
        });
        if (named == names.end())
            wrong << "does not name " + names.join(" or ") + ": " + line;
        const QString rest = named != names.end() && line.startsWith(*named) ? line.mid(named->size()) : line;
        if (!Remedy.match(rest).hasMatch())
            wrong << "says nothing to do: " + line;
        for (const QString& inner : InnerSteps)
            if (line.contains(inner))
                wrong << "names an inner step (" + inner + "): " + line;
    }
    for (const QString& differs : qAsConst(wrong))
        qWarning().noquote() << differs;
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

QTEST_MAIN(TestSimErrorLines)
#include "test_simerrorlines.moc"
