/*
 * Answers the boot ROM's one-letter commands from a simulated memory. heard() feeds the scanner
 * and deals at once with resets, single control bytes and letters that are acknowledged before
 * their line ends; complete lines go to command(), which parses, acts on the memory and replies.
 * JtagPersona reuses all of this and changes only the greeting, the reset answer and the handling
 * of a lone "R".
 */
#include "persona_monitor.h"

#include <QVector>

// Without a technology: the greeting of Y6 and Y7.
MonitorPersona::MonitorPersona(int generation) : MonitorPersona(generation, 5)
{
}

MonitorPersona::MonitorPersona(int generation, int techIndex)
    : gen(generation), greeting(greetingOf(generation, techIndex))
{
}

QByteArray MonitorPersona::greetingOf(int generation, int techIndex)
{
    // Both conditions must hold: generation 3 with index 4 gets the short greeting, while
    // generation 3 with index 3, or generation 2 with index 5, gets the bootloader text.
    return generation >= 3 && techIndex > 3 ? QByteArray("\r\nhello from MCU\r\n")
                                            : QByteArray("\r\nBootloader V1.12 from MCU\r\n");
}

void MonitorPersona::reset()
{
    reply(WriteAck + greeting);
}

void MonitorPersona::heard(const QByteArray& bytes)
{
    for (char c : bytes) {
        switch (scanner.feed(c, isalpha(uchar(c)))) {
        case CommandScanner::Line:
            command(scanner.line);
            break;
        case CommandScanner::LineStart:
            if (c == 'j') {
                // The address is still to come at this point; command() later records the jump
                // without a second reply.
                reply(WriteAck); // the jump's letter is acknowledged at once
            } else if (c == 'R' && runAlone) {
                // The probe's run: the letter alone, acknowledged at once.
                ++runs;
                // Closes the line the letter has just opened, so the next byte starts afresh. A
                // carriage return after "R" is then a byte between commands and draws no second
                // acknowledge.
                scanner.endLine();
                reply(WriteAck);
            }
            break;
        case CommandScanner::Reset:
            ++resets;
            if (onReset)
                onReset();
            // Virtual, so that the probe can greet without the acknowledge; onReset has already
            // run by the time the greeting goes out.
            reset();
            break;
        case CommandScanner::Byte:
            if (c == '\0') {
                ++breaks;
                reply(WriteAck + "\xa5\xa5");
            } else if (c == '\x04') {
                ++loadStarts;
                memory.eraseFlash();
                reply(EraseDone);
            }
            // Anything else between commands ("0", line ends, noise) is passed over.
            break;
        case CommandScanner::Nothing:
            break;
        }
    }
}

void MonitorPersona::command(const QByteArray& text)
{
    lines.append(text);
    const char letter = text.at(0);
    const QList<QByteArray> fields = text.mid(1).split(' ');
    quint32 address = 0;
    quint32 count = 0;
    const bool hasAddress = parseHexWord(fields.value(0), address);

    // These letters stand alone and carry no address, so they are answered before the address
    // check below would drop them.
    if (text.size() == 1 && QByteArray("iIRD").contains(letter)) {
        reply(WriteAck);
        return;
    }
    if (!hasAddress)
        return;
    switch (letter) {
    case 'j':
        jumps.append(address);
        return;
    case 'r': {
        if (fields.size() != 2 || !parseHexWord(fields[1], count))
            return;
        // Here the read is an erase request: the answer is a single 0 whatever the count says.
        if (address == McuMemory::FlashEraseWord) {
            memory.eraseNrv();
            reply(dataBlock("0"));
            return;
        }
        QByteArrayList texts;
        for (quint32 i = 0; i < count; ++i)
            texts.append(QByteArray::number(memory.read(address + 4 * i), 16));
        reply(dataBlock(texts.join(' ')));
        return;
    }
    case 'e':
        if (fields.size() != 2 || !parseHexWord(fields[1], count))
            return;
        memory.eraseBlocks(address, int(count));
        reply(EraseDone);
        return;
    case 'w':
    case 'f': {
        if (fields.size() < 2 || !parseHexWord(fields[1], count) || quint32(fields.size() - 2) != count)
            return;
        // All words are parsed before the first is stored, so a line with one bad word changes
        // nothing.
        QVector<quint32> values;
        for (int i = 2; i < fields.size(); ++i) {
            quint32 v = 0;
            if (!parseHexWord(fields[i], v))
                return;
            values.append(v);
        }
        quint32 sum = 0;
        for (int i = 0; i < values.size(); ++i) {
            memory.store(address + 4 * quint32(i), values[i]);
            // Summing what is read back makes the checksum tell what the memory holds, not what
            // was sent. If a and 10 are both taken, the sum is 1a and goes out as "1A"; it wraps
            // at 32 bits.
            sum += memory.read(address + 4 * quint32(i));
        }
        if (letter == 'f' && gen == 4) {
            if (badChecksum)
                ++sum;
            // The fault is used up by one flash write; the next checksum is right again.
            badChecksum = false;
            reply(dataBlock(QByteArray::number(sum, 16).toUpper()));
        }
        reply(WriteAck);
        return;
    }
    default:
        return;
    }
}

JtagPersona::JtagPersona() : MonitorPersona(2)
{
    greeting = "JTAG Probe Connected\r\n";
    // Lets heard() take "R" without waiting for a carriage return.
    runAlone = true;
}

void JtagPersona::reset()
{
    reply(greeting);
}
