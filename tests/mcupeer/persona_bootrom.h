#ifndef PERSONA_BOOTROM_H
#define PERSONA_BOOTROM_H

// The boot ROM of generation 1.0: an interactive menu on the UART.
//   choice "1": "Address in hex> ", address\n, "Value in hex> ", value\n: write a word
//   choice "2": "Address in hex> ", address\n: prints the word (8 digits), then the menu
//   choice "5": "Address in hex> ", address\n: "Receiving file at <address>\r\n", then
//               takes raw bytes until the line is quiet and stores them as
//               little-endian words from the address
//   "\n" or "\r" at the menu: the menu again; 0x11 0x07: the menu (a reset)
// The menu is 318 bytes ending in the choice prompt ("... o> ", or "> v1.11 >"
// for the ROM2 flavour). A write to the clock register 1f800702 (by the
// clockRates table) or, with mcuFreqMHz set, to the UART divisor 1f800007
// moves the ROM's own rate; its answer then arrives garbled until the program
// follows.

#include <QHash>
#include <QTimer>

#include "persona_common.h"

class BootRomPersona : public RatedPersona
{
public:
    BootRomPersona();

    void setRom2Prompt(bool on) { rom2Prompt = on; }
    QByteArray menu() const;
    // Clock words of 1f800702 and the rate each gives (T4 by default).
    QHash<QString, int> clockRates;
    int mcuFreqMHz = 0;        // with a value, the divisor register sets the rate
    int quietMs = 100;         // a file ends after this much silence

    McuMemory memory;
    QList<QByteArray> choices; // each choice with its address and value, e.g. "1 1f800004 40"
    QByteArray file;           // the bytes of the last file received

protected:
    void heard(const QByteArray& bytes) override;

private:
    void finishLine();
    void endFile();

    enum Step { Choice, Address, Value, Receiving };
    Step step = Choice;
    char choice = 0;
    QByteArray text;
    quint32 address = 0;
    QByteArray addressText;
    bool rom2Prompt = false;
    bool resetLead = false;
    QTimer quiet;
};

#endif // PERSONA_BOOTROM_H
