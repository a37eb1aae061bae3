// What each action may ask of the MCU in each of its states.
#include "mcurule.h"

#include "ktlinkhost.h"
#include "prompts.h"
#include "settingsdialog.h"
#include "tarvik.h"

#include <QMessageBox>

namespace McuRule {

Doing doing(Tarvik* w)
{
    if (!w->isPortOpen() || w->mcuState == 0)
        return Doing::Gone;
    if (w->mcuState == 4)
        return Doing::Unheard;
    // Over JTAG state 2 is the flash writer; with load mode FLASH (and no
    // debug session) the flash writer greets in it too.
    const bool programInFlash =
        w->mcuState == 2 && w->connectionKind == 0 && (w->loadMode != 1 || w->debugging);
    if (programInFlash)
        return w->debugging ? Doing::RunsDebug : Doing::Runs;
    if (w->mcuState == 3 && w->debugging && w->debugPhase == Tarvik::DebugHalted)
        return Doing::Halted;
    return Doing::Answers;
}

QString refusal(Tarvik* w, Ask ask, const QString& action)
{
    const Doing now = doing(w);
    if (now == Doing::Runs || now == Doing::RunsDebug) {
        static const char* const answers[] = {"answers no read", "takes no write", "takes no breakpoint"};
        return action + ": the program on the MCU is running and " + answers[int(ask)]
               + "; halt it first (Interrupt while debugging, otherwise Tool > Debugger)";
    }
    // T4 to D6 refuse reads and writes before a greeting (their readiness
    // box); the likely cause is the port or its rate.
    if (now == Doing::Unheard && ask != Ask::Breakpoint && linkTechIndex(w) <= 2)
        return action + ": " + unheardText(w);
    return QString();
}

bool refuse(Tarvik* w, Ask ask, const QString& action)
{
    const QString line = refusal(w, ask, action);
    if (line.isEmpty())
        return false;
    // T4 to D6 take reads and writes only from the debug monitor: their
    // readiness box says so, as it always has.
    if (linkTechIndex(w) <= 2)
        Prompts::information(w, "MCU not ready", "Please switch MCU to User debug program", QMessageBox::Ok);
    w->printError(line);
    return true;
}

QString unheardText(Tarvik* w)
{
    if (!w->isPortOpen() || w->mcuState != 4)
        return QString();
    const SettingsDialog::Settings s = w->settingsDialog->settings();
    return "the MCU has not answered on " + s.name + " at " + QString::number(s.baudRate)
           + " baud since Connect; check that this is the MCU's port and that the MCU talks at this rate (Serial "
             "Port Configure)";
}

} // namespace McuRule
