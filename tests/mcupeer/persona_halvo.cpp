/*
 * Stands between the PC and an optional MCU persona and sorts each byte: its own commands go
 * through the scanner to command(), the rest is collected and handed to the target. The forwarding
 * flag lives across calls, so a line for the MCU may arrive in pieces. Its own commands in a chunk
 * are therefore handled before the target sees any byte of that chunk.
 */
#include "persona_halvo.h"

HalvoPersona::HalvoPersona(int listenRate)
{
    setRate(listenRate);
    programmer.alwaysWritable = true;
}

void HalvoPersona::setTarget(McuPersona* mcu)
{
    target = mcu;
    if (target && peer)
        target->attach(peer);
}

void HalvoPersona::heard(const QByteArray& bytes)
{
    QByteArray onward;
    for (char c : bytes) {
        // Inside a line for the MCU its letters are the MCU's.
        switch (scanner.feed(c, !forwarding && QByteArray("bcEF").contains(c))) {
        case CommandScanner::Line:
            command(scanner.line);
            break;
        case CommandScanner::Reset:
            ++resets;
            setRate(9600);
            reply("hello from Halvo\r\n");
            break;
        case CommandScanner::Byte:
            if (c == 'q' && !forwarding) {
                ++quits;
            } else {
                onward.append(c);
                // A letter opens a line for the MCU and only a carriage return or line feed closes
                // it: in "r100 1\r" the r sets the flag, digits and the blank keep it, "\r" clears
                // it. A digit outside a line is passed on without opening one.
                forwarding = c != '\r' && c != '\n' && (forwarding || isalpha(uchar(c)));
            }
            break;
        default:
            break;
        }
    }
    if (target && peer && !onward.isEmpty()) {
        // Attached again at each delivery, because setTarget() may have run before this adapter
        // had a peer.
        target->attach(peer);
        target->received(onward);
    }
}

void HalvoPersona::command(const QByteArray& text)
{
    lines.append(text);
    const QList<QByteArray> fields = text.mid(1).split(' ');
    quint32 value = 0;
    if (!parseHexWord(fields.value(0), value))
        return;
    switch (text.at(0)) {
    case 'b':
        setRate(int(value));
        return;
    case 'E': {
        quint32 blocks = 0;
        if (fields.size() == 2 && parseHexWord(fields[1], blocks)) {
            programmer.eraseBlocks(value, int(blocks));
            reply(EraseDone);
        }
        return;
    }
    case 'F': {
        quint32 count = 0;
        // The count must match the words that follow: "F1000 2 1 2" stores 1 at 1000 and 2 at 1004
        // and answers with the sum 3.
        if (fields.size() < 2 || !parseHexWord(fields[1], count) || quint32(fields.size() - 2) != count)
            return;
        quint32 sum = 0;
        for (int i = 2; i < fields.size(); ++i) {
            quint32 word = 0;
            if (!parseHexWord(fields[i], word))
                return;
            const quint32 at = value + 4 * quint32(i - 2);
            programmer.store(at, word);
            sum += programmer.read(at);
        }
        reply(dataBlock(QByteArray::number(sum, 16).toUpper()) + WriteAck);
        return;
    }
    default:
        return; // c: the UART limits, kept in lines
    }
}
