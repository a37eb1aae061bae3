#ifndef BREAKPOINTRECORD_H
#define BREAKPOINTRECORD_H

#include <QString>

// A breakpoint, or the place where the target halted.
struct BreakpointRecord
{
    QString file;
    int line = -1;        // -1: no line
    bool enabled = false;
    QString address;      // hexadecimal text
};

#endif // BREAKPOINTRECORD_H
