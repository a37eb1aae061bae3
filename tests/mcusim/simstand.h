#ifndef SIMSTAND_H
#define SIMSTAND_H

// What stands between the window and the simulated MCU on each link, and
// what the window must show and say in each state the MCU is in:
// - Stand: the simulated MCU wired to the pseudo-terminal directly (UART),
//   behind the Halvo adapter, or behind its JTAG probe; the serial settings
//   a user chooses for it, Connect and Upload as a user does them.
// - controlsAgainst: the state label and the controls against what the MCU
//   does.
// - expected: the one rule of what each action does in each state: done, or
//   refused in one line with its reason and remedy, and the box before it.

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>

#include <memory>

#include "bootloaderdialog.h"
#include "ktclicklabel.h"
#include "ktdebugmon.h"
#include "ktwaveform.h"
#include "mcupeer.h"
#include "persona_halvo.h"
#include "persona_probe.h"
#include "settingsdialog.h"
#include "simmcu.h"
#include "tablewindow.h"
#include "tarvik.h"
#include "tarvikform.h"

namespace simstand {

const QStringList Techs = {"T4", "T5", "D6", "Y5", "Y6", "Y7"};

// What the simulated MCU does after a step, as a user would say it.
enum class Mcu {
    Unheard,    // the port is open, nothing heard yet
    Writer,     // the flash writer answers (over JTAG, after Connect and each load); no program runs
    Rom,        // the boot ROM (or the probe's monitor) answers
    RomDebug,   // the boot ROM serves the debugger (after the debug start)
    Runs,       // the program runs without the debugger
    RunsDebug,  // the program runs under the debugger
    Halted,     // the program is halted in its debug monitor at a line
    Silent,     // it stopped answering, the port open
    Gone        // disconnected
};

// The state label's text while the MCU does `mcu`.
inline QString labelOf(Mcu mcu)
{
    static const QHash<int, QString> labels = {
        {int(Mcu::Unheard), "MCU Connected"},      {int(Mcu::Writer), "MCU Run in ROM"},
        {int(Mcu::Rom), "MCU Run in ROM"},         {int(Mcu::RomDebug), "MCU Debug Stage"},
        {int(Mcu::Runs), "MCU Run in Flash"},      {int(Mcu::RunsDebug), "MCU Run in Flash"},
        {int(Mcu::Halted), "MCU Debug Stage"},     {int(Mcu::Silent), "MCU Connected"},
        {int(Mcu::Gone), "MCU Disconnected"}};
    return labels.value(int(mcu));
}

// What the controls must show for what the MCU does; empty when they do.
inline QString controlsAgainst(Tarvik* w, Mcu mcu)
{
    const bool gone = mcu == Mcu::Gone;
    const bool debug = mcu == Mcu::RomDebug || mcu == Mcu::RunsDebug || mcu == Mcu::Halted;
    const bool halted = mcu == Mcu::Halted;
    const Ui_Tarvik* ui = w->ui;
    const struct
    {
        const char* name;
        bool shown, wanted;
    } checks[] = {
        {"Debugger checked", ui->actionDebugger->isChecked(), debug},
        {"Debugger enabled", ui->actionDebugger->isEnabled(), !gone},
        {"Debug menu enabled", ui->menuDebug->isEnabled(), debug},
        {"Start Debugging", ui->actionStart_Debugging->isEnabled(), mcu == Mcu::RomDebug},
        {"Interrupt", ui->actionInterrupt->isEnabled(), mcu == Mcu::RunsDebug},
        {"Disable Debugging", ui->actionStop_Debugging->isEnabled(), halted},
        {"Continue", ui->actionContinue->isEnabled(), halted},
        {"Step Over", ui->actionStep_Over->isEnabled(), halted},
        {"Step In", ui->actionStep_In->isEnabled(), halted},
        {"Step Out", ui->actionStep_Out->isEnabled(), halted},
        {"Reset Debugging", ui->actionReset_Debugging->isEnabled(), halted},
        {"Run", ui->actionRun->isEnabled(), !gone},
        {"Upload", ui->actionUpload->isEnabled(), !gone},
        {"command line", ui->lineEdit->isEnabled(), true},
        {"terminal input", w->getSportWindow()->isInputEnabled(), true},
        {"Open Project", ui->actionOpen_Project->isEnabled(), true},
        {"New Project", ui->actionNew_Project->isEnabled(), true},
        {"Connect", ui->sportconbtn->isEnabled(), gone},
        {"Configure", ui->sportconfbtn->isEnabled(), true},
        {"Trace", w->getProbeWindow()->traceButton->isEnabled(), true},
        {"state label", ui->mcuStateLabel->isEnabled(), true},
        // (off while the program runs: the actions' rule; off without a port)
        {"SRAM Refresh", ui->sramtable->refreshButton->isEnabled(),
         mcu == Mcu::Runs || mcu == Mcu::RunsDebug ? ui->sramtable->refreshButton->isEnabled() : !gone},
        {"waveform Start", w->waveformWindow->ui->runButton->isEnabled(), true},
        {"Build", ui->actionBuild->isEnabled(), !w->project || !w->project->buildRunning},
        {"Build Debug", ui->actionBuild_Debug->isEnabled(), !w->project || !w->project->buildRunning},
    };
    QStringList wrong;
    if (ui->mcuStateLabel->text() != labelOf(mcu))
        wrong << "label " + ui->mcuStateLabel->text() + ", not " + labelOf(mcu);
    for (const auto& c : checks)
        if (c.shown != c.wanted)
            wrong << QString(c.name) + (c.shown ? " on" : " off");
    return wrong.join("; ");
}

// An action as a user asks for it: what is typed (empty for a view's
// Refresh), the name its refusal line begins with, and what a done one shows.
struct Action
{
    QString typed, said, done;
};

// The actions by name; `at` is the breakpoint's place ("main.c:N").
inline Action action(const QString& name, const QString& at = QString())
{
    if (name == "read")
        return {"read 1000100", "read", "addr: 1000100 value:"};
    if (name == "read 3")
        return {"read 1000100 3", "read", "addr: 1000100"};
    if (name == "write")
        return {"write 1000200 5", "write", QString()};
    if (name == "p")
        return {"p count", "p", "count = "};
    if (name == "p level")
        return {"p level", "p", "level = 42"};
    if (name == "set var")
        return {"set var count 5", "set var", QString()};
    if (name == "mon add")
        return {"mon add count", "mon add", QString()};
    if (name == "b")
        return {"b " + at, "breakpoint at " + at, QString()};
    if (name == "del")
        return {"del 1", "del", QString()};
    if (name == "SRAM Refresh" || name == "registers Refresh")
        return {QString(), "Refresh", QString()};
    // The console's commands that send the reset request or change the rate.
    static const QHash<QString, QString> resetting = {{"reset", "reset"},
                                                      {"scan", "scan"},
                                                      {"test FLASH 10000000 16", "test FLASH"},
                                                      {"debug mcu on", "debug mcu"},
                                                      {"set clk 12", "Clock setting"}};
    return {name, resetting.value(name, name.section(' ', 0, 0)),
            name.startsWith("test FLASH") ? "Flash Test Passed" : QString()};
}

// What an action does: done (line empty), or refused in that one error line
// (without "ERR: "), the boxes before it.
struct Outcome
{
    QString line;
    QStringList boxes;
};

const QString AdapterRefusal = ": through the Halvo adapter it would reset the adapter (the reset request and a "
                               "change of rate are the adapter's own: it restarts at 9600 and leaves the link); "
                               "nothing is sent: push the MCU's reset button to reset the MCU, or Disconnect, "
                               "untick \"Use Debug Interface\", Connect to the MCU's own UART, then ";

// The rule: what `name` does on the link ("uart", "halvo", "jtag") and the
// technology while the MCU does `now`.
inline Outcome expected(const QString& link, int techIndex, Mcu now, const QString& name, const QString& at = QString())
{
    const Action a = action(name, at);
    // The reset request and a change of rate are the adapter's own.
    if (link == "halvo" && QStringList({"reset", "scan", "test FLASH", "debug mcu", "Clock setting"}).contains(a.said))
        return {a.said + AdapterRefusal + a.said, {}};
    if (now == Mcu::Gone)
        return {a.said + ": the MCU is not connected (no serial port is open); Connect first", {}};
    // The rest is the rule of what asks the MCU for memory, variables and
    // breakpoints; the console's other commands are done.
    if (!QStringList({"read", "write", "p", "set var", "mon add", "Refresh", "del"}).contains(a.said)
        && !a.said.startsWith("breakpoint at "))
        return {};
    QString reason;
    const bool debuggerOn = now == Mcu::RomDebug || now == Mcu::RunsDebug || now == Mcu::Halted;
    const bool breakpoint = a.said.startsWith("breakpoint at ");
    const bool reads = a.said == "read" || a.said == "p" || a.said == "mon add" || a.said == "Refresh";
    const bool variable = a.said == "p" || a.said == "set var" || a.said == "mon add";
    if (now == Mcu::Silent)
        reason = "the MCU stopped answering; push its reset button, or Disconnect and Connect";
    else if (breakpoint && !debuggerOn)
        reason = "the debugger is off; switch it on with Tool > Debugger first";
    else if (now == Mcu::Runs || now == Mcu::RunsDebug)
        // Over JTAG no break request reaches the program: Tool > Debugger stops it.
        reason = QString("the program on the MCU is running and ")
                 + (breakpoint ? "takes no breakpoint" : reads ? "answers no read" : "takes no write") + "; halt it first ("
                 + (link == "jtag" ? "Tool > Debugger" : "Interrupt while debugging, otherwise Tool > Debugger") + ")";
    else if (variable && (now == Mcu::Rom || now == Mcu::Writer))
        reason = QString("the program on the MCU has not started (")
                 + (now == Mcu::Rom ? "its boot ROM" : "the flash writer")
                 + " answers); start it under the debugger (Tool > Debugger, Start Debugging) and halt it first";
    else if (variable && now == Mcu::RomDebug)
        reason = "the program on the MCU has not started (the debugger's boot ROM answers), its variables are not "
                 "known yet; Start Debugging and halt it first";
    else if (variable && now == Mcu::Unheard)
        reason = "the MCU has not been heard since Connect, what it runs is not known; start the program under the "
                 "debugger (Tool > Debugger, Start Debugging) and halt it first";
    if (reason.isEmpty())
        return {};
    // T4 to D6 show their readiness box before the line (not in the debug
    // monitor, where the box sends the user).
    const bool boxed = techIndex <= 2 && now != Mcu::RomDebug && now != Mcu::Halted;
    return {a.said + ": " + reason, boxed ? QStringList{"MCU not ready: Please switch MCU to User debug program"}
                                          : QStringList()};
}

// The simulated MCU of a technology, and on the "halvo" and "jtag" links
// what stands between it and the port; the pseudo-terminal it answers on.
class Stand
{
public:
    // The rate of the link: above the adapter's candidates of 9600 to 38400
    // (Connect leaves the adapter at it, and only a search that tries it
    // finds the adapter again); the probe's own over JTAG.
    static int rateOf(const QString& link) { return link == "jtag" ? 1500000 : 115200; }

    Stand(const QString& link, int techIndex, int romGeneration)
        : link(link), techIndex(techIndex), mcu(techIndex, romGeneration)
    {
        if (link == "jtag") {
            probe.reset(new ProbePersona(mcu));
            peer.setPersona(probe.get());
        } else if (link == "halvo") {
            peer.setPersona(&halvo);
            halvo.setTarget(&mcu);
        } else {
            peer.setPersona(&mcu);
        }
    }

    const QString link;
    const int techIndex;
    SimMcuPersona mcu;
    HalvoPersona halvo{9600};
    std::unique_ptr<ProbePersona> probe;
    McuPeer peer;

    int rate() const { return rateOf(link); }

    // The resets of what stands before the MCU (the adapter, the probe).
    int resets() const { return probe ? probe->resets : halvo.resets; }

    // The serial settings name the stand's line as a user types it under
    // "Custom", at the link's rate; "Use Debug Interface" ticked for the adapter.
    void chooseLine(Tarvik& w) const
    {
        SettingsDialogForm* f = w.settingsDialog->ui;
        f->serialPortInfoListBox->setCurrentIndex(f->serialPortInfoListBox->count() - 1);
        f->serialPortInfoListBox->setEditable(true);
        f->serialPortInfoListBox->setEditText(peer.slavePath());
        w.settingsDialog->updateSettings();
        w.settingsDialog->setBaudRate(rate());
        w.ui->useDebugInterface->setChecked(link == "halvo");
    }

    // Connect clicked; empty, or what went wrong: the port opened, the
    // adapter found at the rate it was left at, the probe's reset request
    // sent once.
    QString connect(Tarvik& w) const
    {
        const int adapterAt = halvo.listenRate();
        chooseLine(w);
        const int before = resets();
        w.ui->textBrowser->clear();
        w.ui->sportconbtn->click();
        const QString out = w.ui->textBrowser->toPlainText();
        if (!w.isPortOpen())
            return "the port did not open: " + out.right(600);
        if (link == "halvo" && !out.contains("detect Halvo baudrate at " + QString::number(adapterAt)))
            return "the adapter not found at " + QString::number(adapterAt) + ": " + out.right(600);
        if (link == "jtag") {
            QElapsedTimer t;
            t.start();
            while (resets() == before && t.elapsed() < McuPeer::ArrivalBoundMs)
                McuPeer::spin(10);
            McuPeer::spin(100);
            if (resets() != before + 1)
                return "the probe's reset request sent " + QString::number(resets() - before) + " times";
        }
        return QString();
    }

    // Upload with the load dialog as the project fills it, at the link's
    // rate, "Load to Halvo" unticked.
    void upload(Tarvik& w) const
    {
        w.ui->actionUpload->trigger();
        if (!w.loadDialog->isVisible())
            return;
        if (w.loadDialog->halvoBox->isChecked())
            QTest::keyClick(w.loadDialog->halvoBox, Qt::Key_Space);
        if (link != "jtag")
            w.loadDialog->setLoadSpeed(rate());
        w.loadDialog->okButton->click();
    }
};

} // namespace simstand

#endif // SIMSTAND_H
