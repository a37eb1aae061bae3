/*
 * Adds a timed sample stream to the JTAG probe. heard() picks out the trace letters and the
 * parameter line and leaves other bytes to the base class; the acknowledged parameter line starts
 * the timer, and tick() then sends the script in portions. The running flag and the timer are
 * separate: the timer stops when the script is used up, while the trace counts as running until
 * "T".
 */
#include "persona_trace.h"

TracePersona::TracePersona()
{
    stream.setInterval(1);
    QObject::connect(&stream, &QTimer::timeout, [this] { tick(); });
}

void TracePersona::setScript(const QList<QPair<quint32, quint32>>& samples)
{
    script = samples;
    // A running trace whose timer ran dry picks up again with the new samples; otherwise the
    // parameter line starts the timer.
    if (running)
        stream.start();
}

QByteArray TracePersona::traceBlock(quint32 time, quint32 value)
{
    return QByteArray("\x0b\x0b", 2) + QByteArray::number(time, 16) + ' ' + QByteArray::number(value, 16) +
           QByteArray("\x10\x10", 2);
}

void TracePersona::heard(const QByteArray& bytes)
{
    QByteArray rest;
    for (char c : bytes) {
        if (inParams) {
            if (c != '\r') {
                paramLine.append(c);
                continue;
            }
            inParams = false;
            params.append(paramLine);
            if (!silentOnParams) {
                reply(WriteAck);
                running = true;
                stream.start();
            }
            continue;
        }
        if (c == 't') {
            ++starts;
            paramLine.clear();
            // A start left unacknowledged was not taken: no parameter line follows.
            inParams = !silentOnStart;
            if (!silentOnStart)
                reply(WriteAck);
        } else if (c == 'T') {
            ++stops;
            running = false;
            stream.stop();
            if (!silentOnStop)
                reply(WriteAck);
        } else {
            rest.append(c);
        }
    }
    if (!rest.isEmpty())
        JtagPersona::heard(rest);
}

void TracePersona::tick()
{
    // The timer goes on and the script stays untouched, so the samples wait until hold is cleared.
    if (hold)
        return;
    QByteArray out;
    // With 4 blocks per tick, ten samples leave in portions of 4, 4 and 2, each portion as one
    // reply.
    for (int i = 0; i < blocksPerTick && running && !script.isEmpty(); ++i) {
        const QPair<quint32, quint32> s = script.takeFirst();
        out += traceBlock(s.first, s.second);
        ++blocksSent;
    }
    if (!out.isEmpty())
        reply(out);
    if (script.isEmpty())
        stream.stop();
}
