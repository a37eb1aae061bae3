#ifndef RESIDENTSIZE_H
#define RESIDENTSIZE_H

// The process's resident size, for the benchmarks' memory figures (Linux).

#include <QByteArray>
#include <QFile>
#include <QList>

// Resident now, or at its peak since the start or the last resetPeak, in MB;
// -1 when it cannot be read.
inline double residentMb(bool peak)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = peak ? "VmHWM:" : "VmRSS:";
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// Starts the peak anew (5 written to clear_refs resets it).
inline void resetPeak()
{
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

#endif // RESIDENTSIZE_H
