#ifndef SIMROAD_H
#define SIMROAD_H

// The first half of the road through the main window, for the tests that
// run real programs on the simulated MCU: an installed example copied and
// built with the installation's toolchain, the simulated boot ROM on the
// pseudo-terminal, and the image uploaded through the load dialog; the
// user who answers the boxes on the way (the reset request with the MCU's
// reset button).

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSerialPort>
#include <QTest>
#include <QTextBrowser>
#include <QThread>

#include <cstdio>

#include "buildwait.h"
#include "console.h"
#include "bootloaderdialog.h"
#include "ktclicklabel.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "mcupeer.h"
#include "processthread.h"
#include "prompts.h"
#include "projdialog.h"
#include "settingsdialog.h"
#include "simlines.h"
#include "simmcu.h"
#include "tarvik.h"
#include "tarvikform.h"

namespace simroad {

// Answers every box with OK, the "reset MCU" box after pressing the MCU's
// reset button (press), whose greeting then has time to arrive; the titles
// of the boxes it answered.
struct ResetButton : PromptAnswerer
{
    std::function<void()> press;
    QStringList titles;
    explicit ResetButton(std::function<void()> button) : press(std::move(button)) {}
    QVariant answer(const PromptRecord& prompt) override
    {
        titles << prompt.title;
        if (prompt.title == "reset MCU") {
            press();
            McuPeer::spin(300);
        }
        return int(QMessageBox::Ok);
    }
};

// A program with a loop that counts and prints: "tick " and the count on a
// line of its own, round after round.
const char* const LoopProgram = "#include \"rtlib2.h\"\n"
                                "\n"
                                "int count;\n"
                                "int total;\n"
                                "\n"
                                "int main(void)\n"
                                "{\n"
                                "    while (1) {\n"
                                "        count++;\n"
                                "        total += count * 3;\n"
                                "        puts0(\"tick \");\n"
                                "        puts0(tohex(count));\n"
                                "        puts0(\"\\n\");\n"
                                "    }\n"
                                "}\n";

// Globals and a function of the program's own that a loop calls ("total =
// add(total, 2);"): Step In enters it.
#define SIMROAD_COUNT_AND_ADD                                                                                          \
    "int count;\n"                                                                                                      \
    "int total;\n"                                                                                                      \
    "\n"                                                                                                                \
    "int add(int a, int b)\n"                                                                                           \
    "{\n"                                                                                                               \
    "    return a + b;\n"                                                                                               \
    "}\n"

// Once the MCU's output has gone out: until what the window received has
// reached the terminal (the link's read hold and the terminal's batch let it
// come late), bounded against a hang.
inline void waitTerminalDrained(Tarvik& w)
{
    const auto drained = [&w] {
        KTSerialPort* link = w.getSerialPort();
        return !link->isReadHeld() && link->getSerialPort()->bytesAvailable() == 0 && w.uartPieces.isEmpty()
            && w.terminalPending.isEmpty();
    };
    for (int pass = 0; pass < 2; ++pass) {
        QElapsedTimer t;
        t.start();
        while (!drained() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        McuPeer::spin(100);
    }
}

// Waits (bounded) until nothing waits on the MCU and `differs` (what the
// controls show against what the MCU does) is empty; the last difference.
inline QString settleControls(Tarvik& w, const std::function<QString()>& differs)
{
    QElapsedTimer t;
    t.start();
    QString last;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        last = w.busy.waits == 0 && w.busy.debugOps == 0 ? differs() : QString("busy");
    } while (!last.isEmpty() && t.elapsed() < McuPeer::ArrivalBoundMs);
    return last;
}

// A program that counts and prints without pause, for the debug sessions.
inline const char* tickProgram()
{
    return "void puts0(const char* text);\n"
           "char* tohex(unsigned int value);\n"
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
}

// Waits for the build queue the window started (bounded: two minutes).
inline void waitForBuild(Tarvik& w)
{
    waitForBuildQueue(w.project);
}

// Copies example/<group>/<name> of the installation into folder, adds
// extraKeys to its project file, opens it in the window (made with the
// installation's bin folder as the current folder) and builds it (Build
// Debug when debug is set); the image's path, empty when the build gave none.
inline QString buildExample(Tarvik& w, const QString& folder, const QString& example, bool debug,
                            const QByteArray& extraKeys = QByteArray())
{
    const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
    const QString from = inst + "/example/" + example;
    const QString name = example.section('/', -1);
    QDir().mkpath(folder);
    for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files))
        QFile::copy(f.filePath(), folder + "/" + f.fileName());
    QFile tvk(folder + "/" + name + ".tvk");
    if (!tvk.exists())
        return QString();
    tvk.setPermissions(tvk.permissions() | QFileDevice::WriteOwner);
    if (!extraKeys.isEmpty() && (!tvk.open(QIODevice::Append) || tvk.write(extraKeys) != extraKeys.size()))
        return QString();
    tvk.close();
    w.openProject(tvk.fileName());
    if (!w.project)
        return QString();
    if (debug)
        w.ui->actionBuild_Debug->trigger();
    else
        w.on_actionBuild_triggered();
    waitForBuild(w);
    const QString image = QDir(folder).filePath(w.project->getBinaryPath());
    return QFile::exists(image) ? image : QString();
}

// New Project of a technology in folder/name with the dialog's defaults, its
// main.c the source given; true when the window holds the project and the
// source is written.
inline bool newProject(Tarvik& w, const QString& folder, const QString& name, const QString& tech,
                       const QByteArray& source)
{
    projDialog* d = w.getProjDialog();
    const int index = d->techNames.indexOf(tech);
    if (index < 0)
        return false;
    d->dirEdit->setText(folder);
    d->nameEdit->setText(name);
    d->techButtons.at(index)->setChecked(true);
    d->okButton->click();
    if (!w.project || w.project->getTech() != tech)
        return false;
    QFile c(w.project->getPath() + "/main.c");
    return c.open(QIODevice::WriteOnly) && c.write(source) == source.size();
}

// A user's own project as New Project makes it (the technology, T4 unless
// given, and its defaults) in folder/name, its main.c the source given, built
// with Build Debug; the image's path, empty when the build gave none with
// debug tables.
inline QString buildOwnProject(Tarvik& w, const QString& folder, const QString& name, const QByteArray& source,
                               const QString& tech = "T4")
{
    if (!newProject(w, folder, name, tech, source))
        return QString();
    w.ui->textBrowser->clear();
    w.ui->actionBuild_Debug->trigger();
    waitForBuild(w);
    const QString image = QDir(folder + "/" + name).filePath(w.project->getBinaryPath());
    return QFile::exists(image) && w.project->latestReading().debugTablesValid ? image : QString();
}

// The 1-based line of source on which text first stands; -1 when nowhere.
inline int lineOf(const QString& source, const QString& text)
{
    const int at = source.indexOf(text);
    return at < 0 ? -1 : source.left(at).count('\n') + 1;
}

// The line of source that the compiler's line table of elf gives a code
// address; -1 when none.
inline int compiledLine(const QString& elf, const QString& source, uint32_t address)
{
    QProcess objdump;
    objdump.start("mipsel-linux-gnu-objdump", {"--dwarf=decodedline", elf});
    if (!objdump.waitForFinished(30000) || objdump.exitCode() != 0)
        return -1;
    int line = -1;
    uint32_t best = 0;
    for (const QString& row : QString::fromLocal8Bit(objdump.readAllStandardOutput()).split('\n')) {
        const QStringList f = row.simplified().split(' ');
        if (f.size() < 3 || f.at(0) != source || !f.at(2).startsWith("0x"))
            continue;
        const uint32_t start = f.at(2).toUInt(nullptr, 16);
        if (start <= address && (line < 0 || start >= best)) {
            best = start;
            line = f.at(1) == "-" ? -1 : f.at(1).toInt();
        }
    }
    return line;
}

// The simulated MCU on the pseudo-terminal, the window connected to it as
// its "Custom" port at the rate. True when the port opened.
inline bool connectToSim(Tarvik& w, McuPeer& peer, SimMcuPersona& mcu, int rate = 19200)
{
    peer.setPersona(&mcu);
    QComboBox* port = w.settingsDialog->ui->serialPortInfoListBox;
    port->setCurrentIndex(port->count() - 1); // "Custom"
    port->setEditText(peer.slavePath());
    w.settingsDialog->setBaudRate(rate);
    w.settingsDialog->updateSettings();
    w.on_actionConnect_triggered();
    if (!w.serialPort->isOpen())
        return false;
    McuPeer::spin(50);
    return true;
}

// Boot ROM 3.0 on the pseudo-terminal at 19200 with a greeting that is no
// user program's; the window connected to it and the image uploaded to
// 10000000 (load mode ROM). True when the load dialog reported the load.
inline bool uploadThroughTheBootRom(Tarvik& w, McuPeer& peer, SimMcuPersona& mcu, const QString& image)
{
    mcu.rom.setGreeting("\r\nready\r\n");
    if (!connectToSim(w, peer, mcu))
        return false;
    w.setMCUState(1);
    w.loadMode = 0; // ROM: header words to the boot ROM's area, code at the address
    w.romVersion = 3;
    w.loadDialog->setLoadTarget("10000000", image);
    w.loadDialog->setLoadSpeed(19200); // the line's rate: no speed switch
    // OK asks for the MCU's reset (ROM on T4 to Y5): the boot ROM answers as it is.
    struct ResetAnswer : PromptAnswerer
    {
        PromptAnswerer* previous = Prompts::answerer();
        QVariant answer(const PromptRecord& prompt) override
        {
            if (prompt.title == "reset MCU" || !previous)
                return int(QMessageBox::Ok);
            return previous->answer(prompt);
        }
    } reset;
    Prompts::setAnswerer(&reset);
    w.loadDialog->okButton->click();
    Prompts::setAnswerer(reset.previous);
    return w.ui->textBrowser->toPlainText().contains("line code to 10000000");
}

// The words of the program in a build's image: the code after its header,
// as many as the image converter placed at the load address.
inline int programWords(const QString& image)
{
    QFile f(image);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 4)
        return 0;
    const quint32 header = quint32(uchar(bytes[0])) << 24 | quint32(uchar(bytes[1])) << 16
                           | quint32(uchar(bytes[2])) << 8 | quint32(uchar(bytes[3]));
    return int(qMax<qint64>(0, bytes.size() / 4 - qint64(header) - 1));
}

// Upload through the load dialog as the project fills it (load address
// 10000000), at the line's rate; empty when the whole image was reported
// loaded without an error, else the output's tail.
inline QString uploadWithTheDialog(Tarvik& w, const QString& image)
{
    w.ui->actionUpload->trigger();
    if (!w.loadDialog->isVisible() || w.loadDialog->addressEdit->text() != "10000000")
        return "the load dialog did not come filled with 10000000";
    w.loadDialog->setLoadSpeed(19200);
    w.loadDialog->okButton->click();
    const QString output = w.ui->textBrowser->toPlainText();
    const QString loaded = "Loaded " + QString::number(programWords(image)) + " line code to 10000000";
    return output.contains(loaded) && !output.contains("ERR:") ? QString() : output.right(2000);
}

// Compares the flash the boot ROM holds with what the linker placed there
// (the ELF's words, up to its last programmed word); empty when they agree,
// else what differs.
inline QString flashAgainstElf(const McuMemory& flash, const QString& elf)
{
    SimMcu linked;
    QString error;
    if (!linked.loadElf(elf, &error))
        return elf + ": " + error;
    uint32_t end = SimMcu::FlashBase + SimMcu::FlashSize;
    while (end > SimMcu::FlashBase && linked.word(end - 4) == 0xFFFFFFFFu)
        end -= 4;
    if (end <= SimMcu::FlashBase + 0x100)
        return elf + ": less than 0x100 bytes in flash";
    for (uint32_t a = SimMcu::FlashBase; a < end; a += 4)
        if (flash.read(a) != linked.word(a))
            return QString("at %1: %2, linked %3")
                .arg(a, 0, 16)
                .arg(flash.read(a), 0, 16)
                .arg(linked.word(a), 0, 16);
    return QString();
}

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
        if (prompt.kind != PromptRecord::Box) {
            // A folder the user chooses (Load Example's copy).
            folders << prompt.title;
            return folder;
        }
        boxes << prompt.title + ": " + prompt.text;
        if (prompt.title == "reset MCU") {
            resets++;
            const int greetingsBefore = w.greetingsSeen;
            sim.pressReset();
            // Before 3.0 the boot ROM says when it starts the program in flash.
            const int greeted = sim.isRunning() && sim.rom.generation() < 3 ? 2 : 1;
            QElapsedTimer t;
            t.start();
            while ((w.mcuState != greeted || w.greetingsSeen == greetingsBefore)
                   && t.elapsed() < McuPeer::ArrivalBoundMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            labelsAfterReset << w.ui->mcuStateLabel->text();
        }
        return int(QMessageBox::Ok);
    }

    Tarvik& w;
    SimMcuPersona& sim;
    QStringList boxes;
    QStringList labelsAfterReset;
    QStringList folders;
    QString folder;
    int resets = 0;

private:
    PromptAnswerer* previous;
};

// The window lets the port go before the simulator's side closes, also
// when a step fails.
struct DisconnectAtEnd
{
    Tarvik& w;
    ~DisconnectAtEnd() { w.on_actionDisconnect_triggered(); }
};

// Upload with the load dialog's OK: empty when the code went to the target
// address without an error, else the end of the output.
inline QString uploadOnce(Tarvik& w)
{
    w.ui->textBrowser->clear();
    w.ui->actionUpload->trigger();
    if (!w.loadDialog->isVisible())
        return QString("no load dialog: ") + w.ui->textBrowser->toPlainText().right(1500);
    w.loadDialog->okButton->click();
    const QString out = w.ui->textBrowser->toPlainText();
    return out.contains(" line code to " + w.project->getTargetAddress()) && !out.contains("ERR:")
        ? QString()
        : out.right(1500);
}

// What the window and the simulated MCU stand at, for a failure's message.
inline QString whereTheRoadStands(Tarvik& w, SimMcuPersona& sim)
{
    return QString("state %1 line %2 busy %3 running %4 halts %5 pc %6 debugging %7 interrupt %8 continue %9\n")
               .arg(w.mcuState)
               .arg(w.stopLocation.line)
               .arg(w.busy.debugOps)
               .arg(sim.isRunning())
               .arg(sim.mcu.debugHalts)
               .arg(sim.mcu.core.pc(), 0, 16)
               .arg(w.debugging)
               .arg(w.ui->actionInterrupt->isEnabled())
               .arg(w.ui->actionContinue->isEnabled())
        + w.ui->textBrowser->toPlainText().right(2500) + "\nterminal: " + w.getSportWindow()->toPlainText().right(300);
}

// Build, the window connected to the simulated MCU at the rate, Upload and
// Run: empty when the program's output reached the terminal pane, else
// what went wrong.
inline QString buildUploadAndRun(Tarvik& w, McuPeer& peer, SimMcuPersona& sim, int rate, const QString& printed)
{
    w.ui->actionBuild->trigger();
    waitForBuild(w);
    if (!QFile::exists(QDir(w.project->getPath()).filePath(w.project->getBinaryPath())))
        return "Build made no image: " + w.ui->textBrowser->toPlainText().right(2000);
    if (!connectToSim(w, peer, sim, rate))
        return "the port did not open";
    const QString failed = uploadOnce(w);
    if (!failed.isEmpty())
        return "Upload: " + failed;
    w.ui->actionRun->trigger();
    const auto terminal = [&w] { return w.getSportWindow()->toPlainText(); };
    QElapsedTimer t;
    t.start();
    while (!terminal().contains(printed) && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return terminal().contains(printed) ? QString() : "Run: " + terminal().right(500);
}

// The action (Start Debugging, Continue, a step) run up to the next halt
// that the window shows; false when none comes within the arrival bound.
inline bool haltThrough(Tarvik& w, SimMcuPersona& mcu, QAction* action)
{
    const int before = mcu.mcu.debugHalts;
    action->trigger();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < McuPeer::ArrivalBoundMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (mcu.mcu.debugHalts > before && w.busy.debugOps == 0 && w.ui->actionStep_Over->isEnabled())
            return true;
    }
    return false;
}


// A session in a new process: the test program started again (its own
// binary, the function that runs the session named, the session in its
// environment) against the simulated MCU that stays in this process on its
// pseudo-terminal. The new process opens the project this one wrote with
// Open Project, Connects to the pseudo-terminal's path at the rate (this
// process has closed its own port first) and does the session's actions as
// a user does them; its verdict is its exit status and what it printed. The
// MCU's reset button stays here: the new process asks for it on its output.
struct Session
{
    // One action: a command typed into the command line, or "Upload" (the
    // load dialog as the project fills it, at the rate). Done when refusal
    // is empty (no error, something written, `done` shown), else refused in
    // the one error line "ERR: " + refusal with nothing written; the boxes
    // on the way (beside the upload's reset request) contain box, one each
    // (empty: none); the label after it, when given.
    struct Action
    {
        QString command, refusal, done;
        QStringList boxes;
        QString label;
        // Where the simulated MCU decides between done and refused: the
        // remedy a refusal's one error line ends with (empty: done only).
        QString orRefusedWith = QString();
    };
    QString project;    // the project file
    QString port;       // the pseudo-terminal's slave path
    int rate = 115200;
    QString link = "uart";  // "uart", "halvo" (through the adapter) or "jtag"
    QString connected;  // the label once Connected
    QList<Action> actions;

    static constexpr const char* Variable = "SIMROAD_SESSION";
    static constexpr const char* PressReset = "simroad: the MCU's reset button";

    QByteArray encoded() const
    {
        QJsonArray list;
        for (const Action& a : actions)
            list.append(QJsonObject{{"command", a.command},
                                    {"refusal", a.refusal},
                                    {"done", a.done},
                                    {"boxes", QJsonArray::fromStringList(a.boxes)},
                                    {"label", a.label},
                                    {"orRefusedWith", a.orRefusedWith}});
        return QJsonDocument(QJsonObject{{"project", project},
                                         {"port", port},
                                         {"rate", rate},
                                         {"link", link},
                                         {"connected", connected},
                                         {"actions", list}})
            .toJson(QJsonDocument::Compact);
    }
    static Session decoded(const QByteArray& text)
    {
        const QJsonObject o = QJsonDocument::fromJson(text).object();
        Session s;
        s.project = o.value("project").toString();
        s.port = o.value("port").toString();
        s.rate = o.value("rate").toInt();
        s.link = o.value("link").toString();
        s.connected = o.value("connected").toString();
        for (const QJsonValue& v : o.value("actions").toArray()) {
            const QJsonObject a = v.toObject();
            QStringList boxes;
            for (const QJsonValue& b : a.value("boxes").toArray())
                boxes << b.toString();
            s.actions << Action{a.value("command").toString(), a.value("refusal").toString(),
                                a.value("done").toString(), boxes, a.value("label").toString(),
                                a.value("orRefusedWith").toString()};
        }
        return s;
    }
};

// In this process: runs the session in a new one (the test function
// `function` of this program), the event loop turning meanwhile so that the
// simulated MCU answers, and presses the reset button when asked; what went
// wrong there, empty when nothing did. The new process changes the line's
// rate between its writes while this one is busy with the simulated MCU:
// the peer on `line` (when given) hears each piece meanwhile at the rate it
// was written at. With busyMs the event loop here comes round only every
// busyMs, as on a busy machine.
inline QStringList inNewProcess(const Session& session, const QString& function, const std::function<void()>& press,
                                McuPeer* line = nullptr, int busyMs = 0)
{
    if (line)
        line->setReadingThread(true);
    const auto inThisThread = qScopeGuard([line] {
        if (line)
            line->setReadingThread(false);
    });
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("TARVIK_SHARD");
    env.insert(Session::Variable, QString::fromUtf8(session.encoded()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray said, pending;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
        const QByteArray piece = child.readAllStandardOutput();
        said += piece;
        pending += piece;
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.contains(Session::PressReset) && press)
                press();
        }
    });
    child.start(QCoreApplication::applicationFilePath(), {function, "-maxwarnings", "0"});
    QElapsedTimer t;
    t.start();
    // Bounded against a hang: the new process's own waits are bounded.
    while (child.state() != QProcess::NotRunning && t.elapsed() < 6 * McuPeer::ArrivalBoundMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (busyMs > 0)
            QThread::msleep(ulong(busyMs));
    }
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(5000);
        return {"the new process did not end: " + QString::fromLocal8Bit(said.right(3000))};
    }
    said += child.readAllStandardOutput();
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        return {};
    QStringList wrong;
    // What it said but the test program's own lines and the platform's noise.
    for (const QString& line : QString::fromLocal8Bit(said).split('\n'))
        if (!line.trimmed().isEmpty() && !line.contains("propagateSizeHints") && !line.startsWith("PASS")
            && !line.startsWith("*********") && !line.startsWith("Config:") && !line.startsWith("Totals:")
            && !line.startsWith("QStandardPaths:") && !line.contains(Session::PressReset))
            wrong << "new process: " + line.trimmed();
    if (wrong.isEmpty())
        wrong << "the new process ended with " + QString::number(child.exitCode()) + ": "
                     + QString::fromLocal8Bit(said.right(3000));
    return wrong;
}

// In the new process: the session of its environment, run as a user runs
// it in a window of its own; what differs from what the session expects.
inline QStringList runSession(const Session& s)
{
    QStringList wrong;
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    std::unique_ptr<Tarvik> window(new Tarvik(qApp));
    Tarvik& w = *window;
    w.show();
    // The user: the project file to Open Project, OK to every box (after the
    // reset button for the reset request), each box recorded.
    struct User : PromptAnswerer
    {
        Tarvik* w = nullptr;
        QString project;
        QStringList boxes;
        PromptAnswerer* previous = Prompts::answerer();
        QVariant answer(const PromptRecord& prompt) override
        {
            if (prompt.kind != PromptRecord::Box)
                return project;
            if (prompt.title != "reset MCU") {
                boxes << prompt.title + ": " + prompt.text;
                return int(QMessageBox::Ok);
            }
            const int greeted = w->greetingsSeen;
            std::printf("%s\n", Session::PressReset);
            std::fflush(stdout);
            QElapsedTimer t;
            t.start();
            while (w->greetingsSeen == greeted && t.elapsed() < McuPeer::ArrivalBoundMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return int(QMessageBox::Ok);
        }
    } user;
    user.w = &w;
    user.project = s.project;
    Prompts::setAnswerer(&user);
    const auto output = [&w] { return w.ui->textBrowser->toPlainText(); };
    const auto settled = [&w] {
        QElapsedTimer t;
        t.start();
        do
            McuPeer::spin(20);
        while ((w.busy.inExchange() || w.busy.debugOps > 0) && t.elapsed() < McuPeer::ArrivalBoundMs);
        McuPeer::spin(100);  // what was written has gone out
    };
    const auto labelIs = [&](const QString& step, const QString& label) {
        QElapsedTimer t;
        t.start();
        while (w.ui->mcuStateLabel->text() != label && t.elapsed() < McuPeer::ArrivalBoundMs)
            McuPeer::spin(20);
        if (w.ui->mcuStateLabel->text() != label)
            wrong << step + ": label " + w.ui->mcuStateLabel->text() + ", not " + label;
    };

    w.ui->actionOpen_Project->trigger();
    if (!w.project || w.project->getPath() != QFileInfo(s.project).path())
        return {"Open Project " + s.project + ": " + output().right(1000)};
    // Connect as a user does: the serial settings' "Custom" port, the rate,
    // "Use Debug Interface" ticked for the adapter.
    SettingsDialogForm* f = w.settingsDialog->ui;
    f->serialPortInfoListBox->setCurrentIndex(f->serialPortInfoListBox->count() - 1);
    f->serialPortInfoListBox->setEditable(true);
    f->serialPortInfoListBox->setEditText(s.port);
    w.settingsDialog->updateSettings();
    w.settingsDialog->setBaudRate(s.rate);
    w.ui->useDebugInterface->setChecked(s.link == "halvo");
    w.ui->textBrowser->clear();
    w.ui->sportconbtn->click();
    settled();
    if (!w.isPortOpen())
        return {"Connect: the port did not open: " + output().right(1000)};
    if (s.link == "halvo" && !output().contains("detect Halvo baudrate at " + QString::number(s.rate)))
        wrong << "Connect: the adapter not found at " + QString::number(s.rate) + ": " + output().right(600);
    labelIs("Connect", s.connected);
    qint64 written = 0;
    QObject::connect(w.serialPort->getSerialPort(), &QSerialPort::bytesWritten, [&written](qint64 n) { written += n; });

    for (const Session::Action& a : s.actions) {
        w.ui->textBrowser->clear();
        user.boxes.clear();
        written = 0;
        if (a.command == "Upload") {
            w.ui->actionUpload->trigger();
            if (w.loadDialog->isVisible()) {
                w.loadDialog->halvoBox->setChecked(false);
                if (s.link != "jtag")
                    w.loadDialog->setLoadSpeed(s.rate);
                w.loadDialog->okButton->click();
            }
        } else {
            w.ui->lineEdit->setText(a.command);
            QTest::keyClick(w.ui->lineEdit, Qt::Key_Return);
        }
        settled();
        const QString out = output();
        const QString row = a.command + " (label " + w.ui->mcuStateLabel->text() + "): ";
        for (const char* never : {"Halted at", "not correctly identified"})
            if (out.contains(never))
                wrong << row + "said " + out.right(500);
        const bool refusedInstead = !a.orRefusedWith.isEmpty() && out.count("ERR:") == 1
                                    && out.contains(QRegularExpression("ERR: " + QRegularExpression::escape(a.command)
                                                                       + ": [^\n]*" + QRegularExpression::escape(a.orRefusedWith)));
        if (a.refusal.isEmpty() && !refusedInstead) {
            if (out.contains("ERR:") || !out.contains(a.done) || written == 0)
                wrong << row + "not done (" + QString::number(written) + " bytes written): " + out.right(600);
        } else if (!refusedInstead) {
            if (out.count("ERR: " + a.refusal) != 1 || out.count("ERR:") != 1)
                wrong << row + "not the one line \"" + a.refusal + "\": " + out.right(600);
            // (an upload may ask the MCU what it runs before it refuses)
            if (written != 0 && a.command != "Upload")
                wrong << row + QString::number(written) + " bytes written";
        }
        bool boxesAgree = user.boxes.size() == a.boxes.size();
        for (int i = 0; boxesAgree && i < a.boxes.size(); ++i)
            boxesAgree = user.boxes.at(i).contains(a.boxes.at(i));
        if (!boxesAgree)
            wrong << row + "boxes " + user.boxes.join(" | ");
        if (!a.label.isEmpty() && !refusedInstead)
            labelIs(row, a.label);
    }
    w.on_actionDisconnect_triggered();
    Prompts::setAnswerer(user.previous);
    return wrong;
}

// The test function the new process runs: the session of its environment;
// skipped in the program's own run.
inline void sessionHalf()
{
    if (qEnvironmentVariableIsEmpty(Session::Variable))
        QSKIP("the second half of a road, run in a new process by the road's first");
    const QStringList wrong = runSession(Session::decoded(qgetenv(Session::Variable)));
    for (const QString& differs : wrong)
        qWarning().noquote() << differs;
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
}

} // namespace simroad

#endif // SIMROAD_H
