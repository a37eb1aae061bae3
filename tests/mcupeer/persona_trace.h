#ifndef PERSONA_TRACE_H
#define PERSONA_TRACE_H

// The JTAG probe with the variable trace of the trace monitor:
//   t                               (alone) 06 06, then the parameter line:
//   <addr> <data> <mask> <flags> <rate>\r   06 06; trace blocks follow
//   T                               06 06; the blocks stop
// A trace block is 0b 0b "<time> <value>" 10 10, both numbers in lower-case
// hexadecimal (32-bit: -1 is ffffffff). The samples come from a script set
// by the test, a few blocks per timer tick, once each; everything else is
// the JTAG probe's monitor.

#include <QList>
#include <QPair>
#include <QTimer>

#include "persona_monitor.h"

class TracePersona : public JtagPersona
{
public:
    TracePersona();

    // The samples to stream (time, value), once each, while a trace runs.
    void setScript(const QList<QPair<quint32, quint32>>& samples);
    // Blocks sent per tick of the stream (every millisecond).
    int blocksPerTick = 4;
    // While held, a running trace sends nothing (a test lets the program
    // finish its start first; a real probe may begin at once).
    bool hold = false;
    // Fault: leave "t" (not taken), the parameter line or "T" unacknowledged.
    bool silentOnStart = false;
    bool silentOnParams = false;
    bool silentOnStop = false;

    static QByteArray traceBlock(quint32 time, quint32 value);

    bool streaming() const { return running; }
    QList<QByteArray> params;  // parameter lines heard, without the carriage return
    int starts = 0;            // "t" heard
    int stops = 0;             // "T" heard
    int blocksSent = 0;

protected:
    void heard(const QByteArray& bytes) override;

private:
    void tick();

    QList<QPair<quint32, quint32>> script;
    QTimer stream;
    bool inParams = false;
    bool running = false;
    QByteArray paramLine;
};

#endif // PERSONA_TRACE_H
