#ifndef MONITORSYNC_H
#define MONITORSYNC_H

#include <QStringList>

class Tarvik;

// After an exchange with the monitor that got no answer, or an answer that
// is not what was asked: what is still coming of it is let arrive and thrown
// away (until the line has been quiet for a moment, at most about a second),
// and the receiver waits for the next reply from its start. The next
// exchange then takes its own answer, not the rest of this one.
void resyncMonitorExchange(Tarvik* w);

// A read reply holds words of hexadecimal digits, and nothing else. (A
// reply shorter than asked is in step: its missing words show empty.)
bool readReplyInStep(const QStringList& words);

#endif // MONITORSYNC_H
