#include "linkoperation.h"

#include "mcurule.h"
#include "tarvik.h"

namespace {
const QString LoadPrefix = QStringLiteral("Load failed: ");
}

QString LinkOperation::noAnswerRemedy(const Tarvik* window)
{
    // Over JTAG the probe's reset at Connect brings its flash writer back.
    return window->connectionKind == 1 ? QString("Disconnect and Connect")
                                       : QString("push the MCU's reset button, or Disconnect and Connect");
}

LinkOperation::LinkOperation(Tarvik* window, const QString& failedPrefix, bool asError) : w(window)
{
    if (w->linkRun)
        return;  // part of the operation that runs
    own = new LinkRun;
    own->failedPrefix = failedPrefix;
    own->asError = asError;
    w->linkRun = own;
}

LinkOperation::~LinkOperation()
{
    if (!own)
        return;
    w->linkRun = nullptr;
    QString reason;
    switch (own->fault) {
    case LinkFault::None: break;
    case LinkFault::PortLost: reason = "the serial port was lost"; break;
    case LinkFault::Disconnected: reason = "the MCU is not connected"; break;
    case LinkFault::NoAnswer:
        // An MCU never heard points at the port or its rate, not at the step;
        // a step that found no answer is no word of the user's: what did not
        // answer, and what to do. (The adapter's programmer says its own.)
        if (!own->unheard.isEmpty()) {
            reason = own->unheard;
        } else if (own->reason.contains("Halvo")) {
            reason = own->reason;
        } else {
            const QString retry = own->failedPrefix == LoadPrefix ? "Upload again" : "try again";
            const QString remedy = noAnswerRemedy(w) + ", then " + retry;
            const bool innerStep = own->reason.isEmpty() || own->reason.contains("not reached")
                                   || own->reason.contains("communication fail at");
            // A load's own word for the step stays, with what to do.
            if (innerStep)
                reason = "the MCU did not answer; " + remedy;
            else if (own->failedPrefix == LoadPrefix)
                reason = own->reason + "; " + remedy;
            else
                reason = own->reason;
        }
        break;
    case LinkFault::Refused: reason = own->reason; break;
    case LinkFault::Ended: break;
    }
    if (!reason.isEmpty()) {
        if (own->asError)
            w->printError(own->failedPrefix + reason);
        else
            w->printOutput(own->failedPrefix + reason);
    }
    delete own;
}

bool LinkOperation::failed() const
{
    return w->linkRun && w->linkRun->fault != LinkFault::None;
}

void LinkOperation::fail(const QString& reason)
{
    LinkRun* run = w->linkRun;
    if (!run)
        return;
    if (run->fault == LinkFault::None) {
        run->fault = LinkFault::Refused;
        run->reason = reason;
    } else if (run->fault == LinkFault::NoAnswer && run->cleanups == 0) {
        run->reason = reason;  // the step that found no answer names itself
    }
}

bool LinkOperation::halted(Tarvik* window)
{
    const LinkRun* run = window->linkRun;
    if (!run || run->fault == LinkFault::None)
        return false;
    // After a missing answer a cleanup step still gets its one try.
    return !(run->fault == LinkFault::NoAnswer && run->cleanups > 0 && !run->cleanupSpent);
}

void LinkOperation::record(Tarvik* window, LinkFault fault)
{
    LinkRun* run = window->linkRun;
    if (!run || fault == LinkFault::None)
        return;
    if (fault == LinkFault::Disconnected && run->reconnecting > 0)
        return;
    if (run->cleanups > 0)
        run->cleanupSpent = true;
    if (run->fault == LinkFault::None) {
        run->fault = fault;
        if (fault == LinkFault::NoAnswer)
            run->unheard = McuRule::unheardText(window);
    }
}

bool LinkOperation::holdsBack(Tarvik* window, const QString& errorText)
{
    LinkRun* run = window->linkRun;
    if (!run || run->fault == LinkFault::None)
        return false;
    // The step that found no answer names itself last; a cleanup's lines do not count.
    if (run->fault == LinkFault::NoAnswer && run->cleanups == 0)
        run->reason = errorText.trimmed();
    return true;
}

LinkCleanup::LinkCleanup(Tarvik* window) : w(window)
{
    if (w->linkRun)
        ++w->linkRun->cleanups;
}

LinkCleanup::~LinkCleanup()
{
    if (w->linkRun && --w->linkRun->cleanups == 0)
        w->linkRun->cleanupSpent = false;
}

LinkReconnect::LinkReconnect(Tarvik* window) : w(window)
{
    if (w->linkRun)
        ++w->linkRun->reconnecting;
}

LinkReconnect::~LinkReconnect()
{
    if (w->linkRun)
        --w->linkRun->reconnecting;
}
