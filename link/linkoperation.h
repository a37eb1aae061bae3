#ifndef LINKOPERATION_H
#define LINKOPERATION_H

// One operation on the link (a load, a memory test, a clock or baud change, a
// debug step) and what ends it. The first fault ends the whole operation: from
// then on nothing is written to the MCU, no wait starts, no readiness box
// shows and error lines are held back; the outermost scope prints one final
// line naming what failed. The shared write path and the wait apply the rule,
// so code inside an operation only has to stop at the first failed step.

#include <QString>

class Tarvik;

// What ended a link operation.
// Ended: the user ended it (Disconnect, the window's close), which said so.
enum class LinkFault { None, PortLost, Disconnected, NoAnswer, Refused, Ended };

// The state of the running operation; nested scopes share the outermost one's.
struct LinkRun
{
    QString failedPrefix;  // start of the final line, e.g. "Load failed: "
    bool asError = true;   // the final line goes out as an error (else as output)
    LinkFault fault = LinkFault::None;
    QString reason;        // after a missing answer: the last step message held back
    int cleanups = 0;          // cleanup steps under way
    bool cleanupSpent = false; // a wait of the cleanup expired: nothing more at all
    int reconnecting = 0;      // a reconnection at another rate passes through state 0
    QString unheard;           // the missing answer came from an MCU never heard since Connect
};

class LinkOperation
{
public:
    // failedPrefix begins the final line ("Load failed: "); asError prints it
    // as an error, else as plain output (the memory tests' style).
    LinkOperation(Tarvik* window, const QString& failedPrefix, bool asError = true);
    ~LinkOperation();
    LinkOperation(const LinkOperation&) = delete;
    LinkOperation& operator=(const LinkOperation&) = delete;

    // A fault has ended the operation.
    bool failed() const;
    // Ends the operation for a reason of its own (an early return), or names
    // the step that found no answer; the final line gives it. A lost port or
    // a disconnection keeps its own reason.
    void fail(const QString& reason);

    // The fault and final-line rules, for the write path, the waits, the
    // readiness checks and the error printer.
    static bool halted(Tarvik* window);  // send nothing, start no wait, show no box
    static void record(Tarvik* window, LinkFault fault);
    static bool holdsBack(Tarvik* window, const QString& errorText);
    // What to do when the MCU did not answer, on the window's link.
    static QString noAnswerRemedy(const Tarvik* window);

private:
    Tarvik* w;
    LinkRun* own = nullptr;  // only the outermost scope owns the run
};

// A cleanup step after a missing answer (the flash-write disable): it may
// write and wait until one of its own waits expires. After a lost port or a
// disconnection it sends nothing either.
class LinkCleanup
{
public:
    explicit LinkCleanup(Tarvik* window);
    ~LinkCleanup();
    LinkCleanup(const LinkCleanup&) = delete;
    LinkCleanup& operator=(const LinkCleanup&) = delete;

private:
    Tarvik* w;
};

// Keeps a reconnection at another rate (which passes through state 0) from
// ending the operation.
class LinkReconnect
{
public:
    explicit LinkReconnect(Tarvik* window);
    ~LinkReconnect();
    LinkReconnect(const LinkReconnect&) = delete;
    LinkReconnect& operator=(const LinkReconnect&) = delete;

private:
    Tarvik* w;
};

#endif // LINKOPERATION_H
