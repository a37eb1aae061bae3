/*
 * Takes a flash load into plain maps: received() has the scanner cut the bytes into commands,
 * command() applies each one and ack() answers it. Every command is recorded before it is carried
 * out, and ack() relies on that count.
 */
#include "persona_flashwriter.h"

void FlashWriterPersona::received(const QByteArray& bytes)
{
    for (char c : bytes) {
        switch (scanner.feed(c, QByteArray("lfw").contains(c))) {
        case CommandScanner::Line:
            command(scanner.line);
            break;
        case CommandScanner::Reset:
            ++resets;
            if (!greeting.isEmpty())
                peer->send(greeting);
            break;
        case CommandScanner::Byte:
            // The end letter opens no line, so it is carried out at once, without a carriage
            // return.
            if (c == 'e')
                command("e");
            break;
        default:
            break;
        }
    }
}

void FlashWriterPersona::ack()
{
    // The current command is already counted: with silentFrom 2 the third command makes the size 3
    // and is the first left unanswered.
    if (silentFrom >= 0 && commands.size() > silentFrom)
        return;
    peer->send(QByteArray("\x06\x06", 2));
}

void FlashWriterPersona::command(const QByteArray& text)
{
    commands.append(text);
    if (text.isEmpty())
        return;
    const char letter = text[0];
    const QList<QByteArray> fields = text.mid(1).split(' ');
    auto hex = [](const QByteArray& f) { return quint32(f.toULongLong(nullptr, 16)); };
    if (letter == 'e') {
        ended = true;
        ack();
    } else if (letter == 'l') {
        flash.clear();
        header.clear();
        for (const QByteArray& f : fields)
            header.append(hex(f));
        ack();
    } else if ((letter == 'f' || letter == 'w') && fields.size() >= 2) {
        quint32 at = hex(fields[0]);
        const int count = int(hex(fields[1]));
        // "f100 2 a b" gives four fields, count 2 plus two, and stores a at 100 and b at 104.
        if (fields.size() != count + 2)
            return;  // a garbled command gets no answer
        for (int i = 0; i < count; ++i, at += 4) {
            (letter == 'f' ? flash : memory)[at] = hex(fields[i + 2]);
        }
        ack();
    }
}
