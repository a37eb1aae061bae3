#ifndef PERSONA_MONITOR_H
#define PERSONA_MONITOR_H

// The one-letter command monitor of the boot ROM generations 2.0, 3.0 and
// 4.0 (and, as JtagPersona, the JTAG probe):
//   r<addr> <count>\r            data block of <count> words ("%x" joined by blanks)
//   w<addr> <count> <words>\r    store the words; acknowledge 06 06
//   f<addr> <count> <words>\r    store into flash; on 4.0 first a data block with
//                                the upper-case sum of the words read back; 06 06
//   e<addr> <blocks>\r           erase 512-byte blocks; 08 08
//   j<addr>\r                    06 06 at the letter itself, then jump
//   i\r I\r R\r D\r              06 06
//   0x11 0x07                    reset: 06 06 and the greeting
//   0x00                         06 06 and the marker bytes a5 a5
//   0x04                         load start: erase the main flash; 08 08
// A write to 10300000 erases the main flash, a read of it the NRV area.
// Counts and addresses are hexadecimal; a line that does not parse, or whose
// word count does not match, gets no answer.

#include <QList>

#include <functional>

#include "persona_common.h"

class MonitorPersona : public RatedPersona
{
public:
    explicit MonitorPersona(int generation = 2);
    // The boot ROM of a technology (index 0 T4 to 5 Y7): from 3.0 on Y6 and
    // Y7 it greets "hello from MCU"; on T4 to Y5, whose "hello from MCU"
    // names a program started from flash, and before 3.0 it greets
    // "Bootloader V1.12 from MCU".
    MonitorPersona(int generation, int techIndex);
    static QByteArray greetingOf(int generation, int techIndex);

    int generation() const { return gen; }
    void setGenerationReply(int generation) { gen = generation; }
    void setGreeting(const QByteArray& text) { greeting = text; }
    // Fault: the checksum of the next flash write is off by one.
    void failNextChecksum() { badChecksum = true; }
    // The reset button: the boot ROM starts and greets (no acknowledge, as
    // nothing asked for it).
    void pressReset()
    {
        ++resets;
        if (onReset)
            onReset();
        reply(greeting);
    }
    // What else the MCU's reset does (before the greeting), on the button
    // and on the reset pair alike.
    std::function<void()> onReset;

    McuMemory memory;
    QList<QByteArray> lines;   // every command line heard, without its terminator
    QList<quint32> jumps;      // addresses jumped to
    int resets = 0;
    int breaks = 0;
    int loadStarts = 0;
    int runs = 0;  // the JTAG probe's "R" heard

protected:
    void heard(const QByteArray& bytes) override;
    virtual void reset();
    void command(const QByteArray& line);

    int gen;
    QByteArray greeting;
    CommandScanner scanner;
    bool badChecksum = false;
    bool runAlone = false;  // "R" alone is a command (the JTAG probe's run)
};

// The JTAG probe: the monitor's commands, greeting "JTAG Probe Connected" on a
// reset without an acknowledge; "R" alone (Run) is acknowledged at once and
// counted in runs, "R\r" gets the one acknowledge.
class JtagPersona : public MonitorPersona
{
public:
    JtagPersona();

protected:
    void reset() override;
};

#endif // PERSONA_MONITOR_H
