#ifndef MCURULE_H
#define MCURULE_H

// What each action may ask of the MCU, by what the MCU is doing: the one
// rule behind the console's read, write, p, set var, mon add and
// breakpoints, and the views' Refresh. An action the rule refuses says so at
// once in one line that names the reason and the remedy (on T4 to D6 the
// readiness box "MCU not ready" comes first, when there is a port) and sends
// nothing. Loads, Run and the trace start the program themselves and are
// not asked here; the readiness checks of the link primitives stay behind
// the rule.
//
// What the MCU does is kept in the window (Tarvik::mcuDoing), one value that
// every transition sets: setMCUState gives each state the meaning its
// setters imply (a program started from state 2 runs, under the debugger
// while a session is on), and the transitions whose meaning the state does
// not tell (the flash writer's greeting, an MCU that went silent) set it
// themselves with set().

#include <QString>

class Tarvik;

namespace McuRule {

// What the MCU is doing, as far as the window can tell.
enum class Doing {
    Gone,       // no open port, or the link's state is 0
    Unheard,    // the port is open and nothing has been heard from the MCU
    Rom,        // its boot ROM, monitor or JTAG probe takes commands; no program runs
    // Y6, Y7 after the reset button, their flash not known to the window: the
    // boot ROM greets alike whether it then stays (and takes commands) or
    // starts a program from flash. A monitor's answer or its absence tells.
    Restarted,
    Writer,     // the flash writer takes commands; no program runs
    Debugger,   // the debug monitor answers the debugger (before Start Debugging too)
    Runs,       // the program runs without the debugger; its monitor answers nothing
    RunsDebug,  // the program runs under the debugger, between its halts
    Halted,     // halted in its debug monitor
    Silent      // it stopped answering while the port stayed open
};

// What an action asks of the MCU: memory, the program's variables (which
// need the program started and halted), a breakpoint register.
enum class Ask { Read, Write, Breakpoint, Variable, SetVariable };

Doing doing(Tarvik* w);

// A transition whose meaning the MCU state does not tell: what the MCU does
// now.
void set(Tarvik* w, Doing now);

// The state label: the text and colours of the MCU state, as far as the
// window knows what answers. The flash writer (over JTAG, after Connect and
// each load) takes commands as a boot ROM does and shows as one.
void showState(Tarvik* w);

// What the MCU does on entering `state` (setMCUState's meaning of it).
Doing enteredState(Tarvik* w, int state);

// Why `action` may not ask `ask` of the MCU now; empty when it may.
QString refusal(Tarvik* w, Ask ask, const QString& action);

// The remedy for a running program: how to halt it on this link.
QString haltFirst(Tarvik* w);

// Says the refusal (the box first on T4 to D6) and gives true; false when
// the action may go on.
bool refuse(Tarvik* w, Ask ask, const QString& action);

// The line for a wait that got no answer from an MCU never heard since
// Connect: the port or its rate is the likely cause. Empty once the MCU has
// been heard.
QString unheardText(Tarvik* w);

} // namespace McuRule

#endif // MCURULE_H
