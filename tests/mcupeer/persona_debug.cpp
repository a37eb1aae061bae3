/*
 * Simulates a debug monitor that steps through a scripted list of program counters instead of
 * executing code. heard() tells single-byte commands from lines, command() carries out a finished
 * line, and run() and halt() switch between the running program and the monitor. They share step,
 * monitor and the words map: halt() leaves step at the entry it stopped on, and the next g goes on
 * behind it. Breakpoints are plain words in that map, so a w command is enough to set one.
 */
#include "persona_debug.h"

#include "simtech.h"

DebugMonitorPersona::DebugMonitorPersona(int techIndex)
{
    SimTechnology tech;
    tech.read(techIndex);
    breakpointRegister0 = tech.brk0;
    breakpointRegister1 = tech.brk1;
    haltOffset = quint32(tech.haltOffset);
    write(breakpointRegister0, Off);
    write(breakpointRegister1, Off);
    setContext(contextAddress);
}

quint32 DebugMonitorPersona::read(quint32 address) const
{
    return words.value(address >= 0x1f800000 ? address : (address & ~3u), 0);
}

void DebugMonitorPersona::write(quint32 address, quint32 value)
{
    words[address >= 0x1f800000 ? address : (address & ~3u)] = value;
}

void DebugMonitorPersona::setWalk(const QVector<quint32>& pcs, const QSet<int>& stray)
{
    walk = pcs;
    strayHalts = stray;
    // -1 stands before the first entry, so a g from here starts at index 0.
    step = -1;
}

void DebugMonitorPersona::setContext(quint32 address)
{
    contextAddress = address;
    write(IrqNest, 1);
    // The slot of nesting level n lies 4 * n bytes below IrqNest; this is level 1, and halt()
    // fills the deeper ones.
    write(IrqNest - 4, address);
}

void DebugMonitorPersona::heard(const QByteArray& bytes)
{
    for (char c : bytes) {
        if (inLine) {
            if (c == '\r') {
                inLine = false;
                command(line);
            } else {
                line.append(c);
            }
            continue;
        }
        if (resetLead) {
            resetLead = false;
            if (c == '\x07') {
                ++resets;
                reply(WriteAck);
                continue;
            }
        }
        switch (c) {
        case '\x11':
            resetLead = true;
            break;
        case '\x14': // the boot ROM greets the debugger
            ++debugStarts;
            if (greetsDebugStart)
                reply("\r\nhello from MCU debugger\r\n");
            break;
        case '\x15':
            ++debugEnds;
            break;
        case '\x06': // the monitor's break byte
            if (!monitor) {
                ++interrupts;
                // step is -1 before a run, hence the clamp; after a walk that ended without a halt
                // it is the last entry, so the break reports that pc.
                halt(qMax(step, 0));
            }
            break;
        case 'R':
            ++runs;
            reply(WriteAck);
            break;
        case 'g':
            if (monitor) {
                ++goes;
                lines.append("g");
                run(step + 1);
            }
            break;
        case 'j':
        case 'r':
        case 'w':
        case 'D':
            if (!monitor)
                break;  // the running program's own UART input
            inLine = true;
            line = QByteArray(1, c);
            // j is acknowledged at its letter, before the address arrives; r, w and D are answered
            // at the carriage return.
            if (c == 'j')
                reply(WriteAck);
            break;
        default:
            break;
        }
    }
}

void DebugMonitorPersona::command(const QByteArray& text)
{
    lines.append(text);
    const char letter = text.at(0);
    const QList<QByteArray> fields = text.mid(1).split(' ');
    if (text == "D") {
        reply(WriteAck);
        return;
    }
    quint32 address = 0;
    quint32 count = 0;
    if (!parseHexWord(fields.value(0), address))
        return;
    if (letter == 'j') {
        // The address is only recorded: the walk starts at its first entry whatever was asked for.
        jumps.append(address);
        run(0);
        return;
    }
    if (fields.size() < 2 || !parseHexWord(fields[1], count))
        return;
    if (letter == 'r') {
        QByteArray out;
        for (quint32 i = 0; i < count; ++i)
            out += QByteArray::number(read(address + 4 * i), 16).toUpper() + " ";
        reply(dataBlock(out));
        return;
    }
    // "w10000000 2 a b" carries two words for its count of 2 and stores a at 10000000 and b at
    // 10000004; a differing count gets no answer.
    if (letter == 'w' && quint32(fields.size() - 2) == count) {
        for (int i = 2; i < fields.size(); ++i) {
            quint32 v = 0;
            if (!parseHexWord(fields[i], v))
                return;
            write(address + 4 * quint32(i - 2), v);
        }
        reply(WriteAck);
    }
}

void DebugMonitorPersona::run(int from)
{
    // Leaving the monitor ends the interrupt that holds it.
    const quint32 nest = read(IrqNest);
    // Takes back the level halt() added, so the depth does not grow over repeated stops: 1, then 2
    // at a halt, then 1 again after g.
    if (monitor && nest > 0 && nest < 16)
        write(IrqNest, nest - 1);
    monitor = false;
    const bool debugOn = (read(SystemWord) & 3u) == 3u;
    for (step = from; step < walk.size(); ++step) {
        const quint32 pc = walk[step];
        const quint32 r0 = read(breakpointRegister0);
        const quint32 r1 = read(breakpointRegister1);
        // A register holds the pc plus haltOffset: with an offset of 2, the value 10000102 stops
        // at the entry 10000100.
        const bool hit = (r0 != Off && r0 == pc + haltOffset) || (r1 != Off && r1 == pc + haltOffset);
        if (debugOn && (hit || strayHalts.contains(step))) {
            halt(step);
            return;
        }
    }
    step = walk.size() - 1;
}

void DebugMonitorPersona::halt(int at)
{
    const quint32 pc = at < walk.size() ? walk[at] : 0;
    step = at;
    monitor = true;
    // The interrupt that enters the monitor nests one level deeper and saves
    // the stack pointer of the new level.
    const quint32 nest = read(IrqNest) + 1;
    write(IrqNest, nest);
    write(IrqNest - 4 * nest, contextAddress);
    write(IrqPc, pc);
    write(contextAddress + 0x58, pc);
    halts.append(pc);
    // Sent after the words are written, so a read that follows the halt bytes finds the new level
    // and pc.
    reply(QByteArray("\x05\x05", 2));
}
