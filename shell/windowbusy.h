#ifndef WINDOWBUSY_H
#define WINDOWBUSY_H

// What keeps the main window busy: an exchange with the MCU (named after the
// user's action), its waits, a load, a debugger operation. A build and a
// project read are the open project's own (KTProject); the window's
// updateControls reads them all.
//
// The counts and names are written only by the scope guards that hold them
// (McuExchange, McuWait, McuLoad, DebugOperation); what happens to an
// exchange from outside (ended, an Interrupt or a halt held for its end, the
// window closed) is marked through the calls below. Everyone else reads.

#include <QString>

class Tarvik;

class WindowBusy
{
public:
    WindowBusy() = default;
    WindowBusy(const WindowBusy&) = delete;
    WindowBusy& operator=(const WindowBusy&) = delete;

    const QString& exchange = exchangeName;  // the user's action whose exchange with the MCU runs; empty: none
    const int& waits = waitCount;            // waits on the MCU's answer under way (nested ones count once each)
    const int& debugOps = debugOpCount;      // debugger operations under way: a halt report waits for their end
    const bool& haltPending = heldHalt;      // a halt report that came during one, handled once after it
    const bool& load = loading;              // a load runs
    // What ended the waits under way ("Disconnect", "Interrupt", "closing the
    // window", "the lost port"): they add nothing of their own. Empty: none.
    const QString& endedBy = endedByName;
    const bool& interruptHeld = heldInterrupt;  // Interrupt asked during a wait: its byte goes once the exchange ends
    const bool& closing = closingWindow;        // the window was closed during a wait

    // An exchange with the MCU runs (the controls that talk to it wait).
    bool onMcu() const { return waitCount > 0 || debugOpCount > 0 || loading; }
    // Any part of an exchange runs, a named one between its waits too: what
    // changes what it uses (a build step, a project read's slice) waits.
    bool inExchange() const { return onMcu() || !exchangeName.isEmpty(); }

    // The exchange under way was ended by `by`.
    void markEnded(const QString& by) { endedByName = by; }
    // The action ended at an exchange the MCU did not answer: its later
    // steps send nothing, but the line is still the window's to bring back
    // in step.
    void markUnanswered() { endedByName = QStringLiteral("no answer"); }
    // Ended by the user (Disconnect, Interrupt, a close) or the lost port,
    // not by an unanswered exchange.
    bool endedByUser() const { return !endedByName.isEmpty() && endedByName != QLatin1String("no answer"); }
    // Interrupt was asked inside the exchange: its byte waits for the end.
    void holdInterrupt() { heldInterrupt = true; }
    // The held Interrupt, taken once nothing waits on the MCU.
    bool takeHeldInterrupt()
    {
        const bool held = heldInterrupt && !inExchange();
        if (held)
            heldInterrupt = false;
        return held;
    }
    // A halt report came during a debugger operation, or no longer counts.
    void holdHalt() { heldHalt = true; }
    void dropHalt() { heldHalt = false; }
    // The window was closed while an exchange ran.
    void markClosing() { closingWindow = true; }

private:
    friend class McuExchange;
    friend class McuWait;
    friend class McuLoad;
    friend class DebugOperation;

    QString exchangeName;
    int waitCount = 0;
    int debugOpCount = 0;
    bool heldHalt = false;
    bool loading = false;
    QString endedByName;
    bool heldInterrupt = false;
    bool closingWindow = false;
};

// A debugger operation (a step, a halt report, Start or Disable Debugging, a
// view's refresh) for its whole scope: a halt report that comes meanwhile is
// held and handled once the last one ends.
class DebugOperation
{
public:
    explicit DebugOperation(Tarvik* window);
    ~DebugOperation();
    DebugOperation(const DebugOperation&) = delete;
    DebugOperation& operator=(const DebugOperation&) = delete;

private:
    Tarvik* w;
};

#endif // WINDOWBUSY_H
