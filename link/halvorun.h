#ifndef HALVORUN_H
#define HALVORUN_H

#include <QString>

class Tarvik;

// The roads through the Halvo adapter. The adapter takes the reset request
// 0x11 0x07 for itself (it restarts at 9600 and greets, and the link loses
// it), so no road through it resets the MCU from here: what needs the MCU's
// boot ROM goes on only while the boot ROM answers (after its greeting, or
// after a load, until Run starts the program), and is otherwise refused at
// once, before anything is sent.
namespace HalvoRun {

// Run: a boot ROM that answers starts the program at the load address;
// otherwise the output pane says to press the MCU's reset button.
void start(Tarvik& w);

// Empty when the MCU's boot ROM answers through the adapter (or may answer
// after its reset button: nothing heard from it yet); else the one line
// that refuses action (the reason and the remedy): the MCU runs its
// program, which no reset from here may stop.
QString programRunsRefusal(const Tarvik& w, const QString& action);

// Empty when a load into the MCU (action: Upload) may go to its boot ROM
// through the adapter, at once or after the MCU's reset button; else the
// one line that refuses it.
QString loadRefusal(const Tarvik& w, const QString& action);

// Empty when a load into the MCU (action: Upload) may go on through the
// adapter, at once or after the MCU's reset button, which leaves a program
// that runs or halts where the reset brings the boot ROM; else the one line
// that refuses it and names what works.
QString reloadRefusal(const Tarvik& w, const QString& action);

// Empty when the debug start of action (Tool > Debugger, Reset
// Debugging) may go to the MCU's boot ROM through the adapter (a boot ROM
// that greeted is asked once); else the one line that refuses it.
QString debugStartRefusal(Tarvik& w, const QString& action);
// The debug start byte alone to the boot ROM that answers, and its debugger
// greeting: true when it came.
bool debugStart(Tarvik& w);
// Tool > Debugger off: the MCU is not restarted; a program under the
// debugger runs on without it, the boot ROM's debug monitor is told that
// debugging ends.
void debuggerOff(Tarvik& w, bool wasDebugging);

// Whether the MCU's boot ROM answers a read through the adapter (a bounded
// wait; nothing is said): its greeting alone does not tell on Y6 and Y7.
bool bootRomAnswers(Tarvik& w);
// The line that refuses action when it does not.
QString noBootRomText(const QString& action);

// Empty unless the link goes through the Halvo adapter; else the one line
// that refuses action, which sends the reset request (the console's reset,
// scan, clock and flash test): nothing is sent.
QString resetRequestRefusal(const Tarvik& w, const QString& action);

// Whether the Halvo adapter sits on a link opened without "Use Debug
// Interface": called after the MCU left a reset request unacknowledged, which
// such an adapter takes for itself (it restarts at 9600 and greets there).
bool tookResetRequest(Tarvik& w);
// The line that says so (the failed action's, ending in its remedy).
QString tickTheBoxText(const Tarvik& w, const QString& action);

// The line Tool > Debugger prints when debugging is on: through the adapter
// the MCU was not restarted for it.
QString debuggerOnText(const QString& direct);

} // namespace HalvoRun

#endif // HALVORUN_H
