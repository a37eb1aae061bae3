#include "persona_probe.h"

#include "persona_trace.h"
#include "simmcu.h"

ProbePersona::ProbePersona(SimMcuPersona& mcu) : mcu(mcu)
{
    traceStream.setInterval(5);
    QObject::connect(&traceStream, &QTimer::timeout, [this] { traceTick(); });
}

void ProbePersona::traceTick()
{
    // The probe reads the word beside the program, as it runs or stands.
    const quint32 value = mcu.isRunning() ? mcu.mcu.word(traceAddress) : mcu.rom.memory.read(traceAddress);
    if (peer)
        peer->send(TracePersona::traceBlock(traceTime++, value));
}

void ProbePersona::attach(McuPeer* p)
{
    McuPersona::attach(p);
    writer.attach(p);
    mcu.attach(p);
}

void ProbePersona::toMonitor()
{
    commitWrites();
    writing = false;
}

void ProbePersona::commitWrites()
{
    // What the flash writer took goes into the MCU: a header erased its
    // flash and fills the NRV area.
    McuMemory& memory = mcu.rom.memory;
    if (!writer.header.isEmpty()) {
        memory.eraseFlash();
        memory.eraseNrv();
        for (int i = 0; i < writer.header.size(); ++i)
            memory.poke(McuMemory::NrvBase + 4u * quint32(i), writer.header[i]);
    }
    for (auto it = writer.flash.constBegin(); it != writer.flash.constEnd(); ++it)
        memory.poke(it.key(), it.value());
    for (auto it = writer.memory.constBegin(); it != writer.memory.constEnd(); ++it)
        memory.poke(it.key(), it.value());
    writer.header.clear();
    writer.flash.clear();
    writer.memory.clear();
}

void ProbePersona::received(const QByteArray& bytes)
{
    QByteArray onward;  // for the MCU's monitor, in order
    const auto flush = [&] {
        if (!onward.isEmpty())
            mcu.received(onward);
        onward.clear();
    };
    for (char c : bytes) {
        if (resetLead) {
            resetLead = false;
            if (c == '\x07') {
                flush();
                ++resets;
                traceStream.stop();
                inTraceLine = false;
                mcu.halt();
                writer.received(QByteArray("\x11\x07", 2));  // drops a partial command and greets
                writing = true;
                inWriterLine = inMonitorLine = runReturn = false;
                continue;
            }
            (writing ? writer.received(QByteArray(1, '\x11')) : void(onward.append('\x11')));
        }
        if (c == '\x11') {
            resetLead = true;
            continue;
        }
        if (runReturn) {
            runReturn = false;
            if (c == '\r')
                continue;
        }
        if (inTraceLine) {
            if (c != '\r') {
                traceLine.append(c);
                continue;
            }
            inTraceLine = false;
            traceParams.append(traceLine);
            traceAddress = quint32(traceLine.split(' ').value(0).toULongLong(nullptr, 16));
            traceTime = 0;
            traceStream.start();
            if (peer)
                peer->send(QByteArray("\x06\x06", 2));
            continue;
        }
        if ((c == 't' || c == 'T') && !inWriterLine && !inMonitorLine) {
            // The probe's own trace: the program goes on as it was.
            flush();
            inTraceLine = c == 't';
            traceLine.clear();
            if (c == 'T')
                traceStream.stop();
            if (peer)
                peer->send(QByteArray("\x06\x06", 2));
            continue;
        }
        const bool letter = isalpha(uchar(c));
        if ((c == 'R' || c == 'D') && !inWriterLine && !inMonitorLine) {
            // The probe's Run and debug mode: it holds the MCU, whose
            // monitor's jump starts the program next.
            flush();
            mcu.halt();
            if (writing)
                toMonitor();
            (c == 'R' ? runs : debugModes)++;
            runReturn = true;
            if (peer)
                peer->send(QByteArray("\x06\x06", 2));
            continue;
        }
        // A command that is no flash writer's goes to the boot ROM monitor,
        // so does the load start after a reset (it erases the flash and
        // answers 08 08).
        if (writing && !inWriterLine && ((letter && !QByteArray("lfwe").contains(c)) || c == '\x04'))
            toMonitor();
        if (writing) {
            if (!inWriterLine && QByteArray("lfw").contains(c))
                inWriterLine = true;
            else if (c == '\r')
                inWriterLine = false;
            writer.received(QByteArray(1, c));
            // The load's end: the MCU's flash holds what was written (its
            // reset button starts it).
            if (writer.ended) {
                writer.ended = false;
                commitWrites();
            }
            continue;
        }
        // The debugger's go command "g" is the one that ends without a
        // carriage return: the probe takes what follows it as its own.
        if (!inMonitorLine && letter && c != 'g')
            inMonitorLine = true;
        else if (c == '\r')
            inMonitorLine = false;
        onward.append(c);
    }
    flush();
}
