#ifndef ROUNDTRIPS_H
#define ROUNDTRIPS_H

#include <QByteArray>

// Commands that await an answer: reads and writes (the go command does not).
inline int roundTrips(const QByteArray& sent)
{
    int n = 0;
    bool lineStart = true;
    for (char c : sent) {
        if (lineStart && (c == 'r' || c == 'w'))
            ++n;
        lineStart = c == '\r' || c == 'g';
    }
    return n;
}

#endif // ROUNDTRIPS_H
