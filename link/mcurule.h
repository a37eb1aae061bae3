#ifndef MCURULE_H
#define MCURULE_H

// What each action may ask of the MCU, by what the MCU is doing: the one
// rule behind the console's read, write, p, set var and breakpoints, the
// views' Refresh and the watches. An action the rule refuses says so at
// once in one line (on T4 to D6 the readiness box "MCU not ready" comes
// first) and sends nothing. Loads, Run and the trace start the program
// themselves and are not asked here; the readiness checks of the link
// primitives stay behind the rule.

#include <QString>

class Tarvik;

namespace McuRule {

// What the MCU is doing, as far as the window can tell.
enum class Doing {
    Gone,       // no open port, or the link's state is 0
    Unheard,    // the port is open and nothing has been heard from the MCU
    Answers,    // its boot ROM, monitor, flash writer or JTAG probe takes commands
    Runs,       // the program runs without the debugger; its monitor answers nothing
    RunsDebug,  // the program runs under the debugger, between its halts
    Halted      // halted in its debug monitor
};

// What an action asks of the MCU.
enum class Ask { Read, Write, Breakpoint };

Doing doing(Tarvik* w);

// Why `action` may not ask `ask` of the MCU now; empty when it may.
QString refusal(Tarvik* w, Ask ask, const QString& action);

// Says the refusal (the box first on T4 to D6) and gives true; false when
// the action may go on.
bool refuse(Tarvik* w, Ask ask, const QString& action);

// The line for a wait that got no answer from an MCU never heard since
// Connect: the port or its rate is the likely cause. Empty once the MCU has
// been heard.
QString unheardText(Tarvik* w);

} // namespace McuRule

#endif // MCURULE_H
