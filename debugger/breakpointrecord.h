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
    // Off until an upload places it: enabled then, while a register is free.
    bool pending = false;
};

#endif // BREAKPOINTRECORD_H
