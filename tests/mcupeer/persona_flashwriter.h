#ifndef PERSONA_FLASHWRITER_H
#define PERSONA_FLASHWRITER_H

// The flash writer on the MCU, reached over JTAG: "l" and six header words
// erases the flash and keeps the header, "f" address count words writes flash
// words, "w" writes memory words, the single letter "e" ends the load. Each
// command is answered by the write acknowledge 06 06. The reset request
// 0x11 0x07 drops a partial command and greets (`greeting`).

#include "persona_common.h"

#include <QMap>
#include <QVector>

class FlashWriterPersona : public McuPersona
{
public:
    void received(const QByteArray& bytes) override;

    // Flash words by byte address; an erased word reads ffffffff.
    quint32 flashWord(quint32 address) const { return flash.value(address, 0xffffffffu); }
    QMap<quint32, quint32> flash;
    QMap<quint32, quint32> memory;
    QVector<quint32> header;   // the six words of the last "l"
    QList<QByteArray> commands; // every command line as received ("e" for the end)
    bool ended = false;        // "e" has come
    int resets = 0;
    QByteArray greeting = "flash1.0 hello> ";  // its answer to a reset; empty: none

    // Fault: no answer (for good) from this command on, counted from 0.
    int silentFrom = -1;

private:
    void command(const QByteArray& line);
    void ack();
    CommandScanner scanner;
};

#endif // PERSONA_FLASHWRITER_H
