#ifndef WINDOWBUSY_H
#define WINDOWBUSY_H

// What keeps the main window busy: an exchange with the MCU (named after the
// user's action), its waits, a load, a debugger operation. A build and a
// project read are the open project's own (KTProject); the window's
// updateControls reads them all.

#include <QString>

struct WindowBusy
{
    QString exchange;          // the user's action whose exchange with the MCU runs; empty: none
    int waits = 0;             // waits on the MCU's answer under way (nested ones count once each)
    int debugOps = 0;          // debugger operations under way: a halt report waits for their end
    bool haltPending = false;  // a halt report that came during one, handled once after it
    bool load = false;         // a load runs
    // What ended the waits under way ("Disconnect", "Interrupt", "closing the
    // window", "the lost port"): they add nothing of their own. Empty: none.
    QString endedBy;
    bool interruptHeld = false;  // Interrupt asked during a wait: its byte goes once the exchange ends
    bool closing = false;        // the window was closed during a wait

    // An exchange with the MCU runs (the controls that talk to it wait).
    bool onMcu() const { return waits > 0 || debugOps > 0 || load; }
    // Any part of an exchange runs, a named one between its waits too: what
    // changes what it uses (a build step, a project read's slice) waits.
    bool inExchange() const { return onMcu() || !exchange.isEmpty(); }
};

#endif // WINDOWBUSY_H
