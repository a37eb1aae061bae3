// What each action may ask of the MCU in each of its states.
#include "mcurule.h"

#include "ktclicklabel.h"
#include "ktlinkhost.h"
#include "prompts.h"
#include "settingsdialog.h"
#include "tarvik.h"
#include "tarvikform.h"
#include "uploadedprogram.h"

#include <QMessageBox>

namespace McuRule {

Doing doing(Tarvik* w)
{
    if (!w->isPortOpen() || w->mcuState == 0)
        return Doing::Gone;
    const Doing kept = Doing(w->mcuDoing);
    // The debug monitor that answers at a halt of the session.
    if (kept == Doing::Debugger && w->debugging && w->debugPhase == Tarvik::DebugHalted)
        return Doing::Halted;
    return kept;
}

void set(Tarvik* w, Doing now)
{
    w->mcuDoing = int(now);
    showState(w);
    w->updateControls();
}

void showState(Tarvik* w)
{
    static const struct
    {
        const char* text;
        const char* style;
    } shown[] = {
        {"MCU Disconnected", "QLabel { background-color : green; color : black; }"},
        {"MCU Run in ROM", "QLabel { background-color : green; color : blue; }"},
        {"MCU Run in Flash", "QLabel { background-color : yellow; color : blue; }"},
        {"MCU Debug Stage", "QLabel { background-color : yellow; color : black; }"},
        {"MCU Connected", "QLabel { background-color : blue; color : yellow; }"},
    };
    int state = w->mcuState;
    // "MCU Run in Flash" only while a program runs: the flash writer answers
    // commands, as the boot ROM does.
    if (state == 2 && Doing(w->mcuDoing) == Doing::Writer)
        state = 1;
    QLabel* label = w->ui->mcuStateLabel;
    if (state >= 0 && state <= 4) {
        label->setText(shown[state].text);
        label->setStyleSheet(shown[state].style);
    } else {
        label->setText("MCU unkown Stage");
        label->setStyleSheet("QLabel { background-color : red; color : black; }");
    }
}

Doing enteredState(Tarvik* w, int state)
{
    switch (state) {
    case 1:
        return Doing::Rom;
    case 2:
        // A program started (Run, a jump, a step or Continue, its own
        // greeting), on every link; the flash writer's greeting and a load
        // through it say Writer themselves.
        return w->debugging ? Doing::RunsDebug : Doing::Runs;
    case 3:
        return Doing::Debugger;
    case 4:
        return Doing::Unheard;
    default:
        return Doing::Gone;
    }
}

QString haltFirst(Tarvik* w)
{
    // Over JTAG no break request reaches the program: Tool > Debugger stops it.
    return QString("halt it first (")
           + (w->connectionKind == 1 ? "Tool > Debugger" : "Interrupt while debugging, otherwise Tool > Debugger") + ")";
}

QString refusal(Tarvik* w, Ask ask, const QString& action)
{
    const Doing now = doing(w);
    if (now == Doing::Gone)
        return action + ": the MCU is not connected (no serial port is open); Connect first";
    if (now == Doing::Silent)
        return action + ": the MCU stopped answering; push its reset button, or Disconnect and Connect";
    const bool debuggerOn = now == Doing::Debugger || now == Doing::RunsDebug || now == Doing::Halted;
    // A breakpoint register is the debugger's: without it nothing may be
    // written there, not even to take one out.
    if (ask == Ask::Breakpoint && !debuggerOn)
        return action + ": the debugger is off; switch it on with Tool > Debugger first";
    if (now == Doing::Runs || now == Doing::RunsDebug) {
        const bool reads = ask == Ask::Read || ask == Ask::Variable;
        const char* answers = ask == Ask::Breakpoint ? "takes no breakpoint" : reads ? "answers no read" : "takes no write";
        return action + ": the program on the MCU is running and " + answers + "; " + haltFirst(w);
    }
    // The program's variables live once the program has started.
    const bool variable = ask == Ask::Variable || ask == Ask::SetVariable;
    if (variable && (now == Doing::Rom || now == Doing::Writer))
        return action + ": the program on the MCU has not started (" + (now == Doing::Rom ? "its boot ROM" : "the flash writer")
               + " answers); start it under the debugger (Tool > Debugger, Start Debugging) and halt it first";
    // Either way the program's variables are not known until it halts.
    if (variable && now == Doing::Restarted)
        return action + ": the MCU's reset button restarted it: its boot ROM answers, or it started the program in "
                        "its flash (the boot ROM greets alike); start the program under the debugger (Tool > "
                        "Debugger, Start Debugging) and halt it first";
    // The debugger's boot ROM answers before Start Debugging: the program's
    // start-up has not yet given its variables their values (a value set
    // now would be overwritten by it). A halt of the session knows where
    // the program stands. (A program uploaded from another project is said
    // as such by the command.)
    if (variable && now == Doing::Debugger && !w->debugging && w->stopLocation.address.isEmpty()
        && programNotOfProject(w).isEmpty())
        return action + ": the program on the MCU has not started (the debugger's boot ROM answers), its variables "
                        "are not known yet; Start Debugging and halt it first";
    // Nothing heard since Connect: whether a program runs, and where it
    // stands, is not known.
    if (variable && now == Doing::Unheard)
        return action + ": the MCU has not been heard since Connect, what it runs is not known; start the program "
                        "under the debugger (Tool > Debugger, Start Debugging) and halt it first";
    return QString();
}

bool refuse(Tarvik* w, Ask ask, const QString& action)
{
    const QString line = refusal(w, ask, action);
    if (line.isEmpty())
        return false;
    // T4 to D6 take reads and writes only from the debug monitor: their
    // readiness box says so, as it always has (not without a port, and not
    // in the debug monitor, which is where the box sends the user).
    if (linkTechIndex(w) <= 2 && doing(w) != Doing::Gone && w->mcuState != 3)
        Prompts::information(w, "MCU not ready", "Please switch MCU to User debug program", QMessageBox::Ok);
    w->printError(line);
    return true;
}

QString unheardText(Tarvik* w)
{
    if (doing(w) != Doing::Unheard)
        return QString();
    const SettingsDialog::Settings s = w->settingsDialog->settings();
    return "the MCU has not answered on " + s.name + " at " + QString::number(s.baudRate)
           + " baud since Connect; check that this is the MCU's port and that the MCU talks at this rate (Serial "
             "Port Configure)";
}

} // namespace McuRule
