#ifndef PERSONA_HALVO_H
#define PERSONA_HALVO_H

// The Halvo adapter between the PC and the MCU. It listens at one rate:
//   0x11 0x07 at that rate   resets it: it listens at 9600 from then on and
//                            greets "hello from Halvo" (garbled unless the
//                            line is at 9600 by then)
//   b<hex rate>\r            listen at that rate
//   c<limits>\r              UART limit command (kept)
//   q                        the PC leaves
//   E<addr> <blocks>\r       erase its programmer's flash; 08 08
//   F<addr> <count> <words>\r  program it: data block with the upper-case sum, 06 06
// Other bytes go to the MCU behind it (setTarget), when there is one.

#include "persona_common.h"

class HalvoPersona : public RatedPersona
{
public:
    explicit HalvoPersona(int listenRate = 0);

    void setTarget(McuPersona* mcu);
    int listenRate() const { return rateLow; }

    McuMemory programmer;     // the adapter's own flash, always writable
    QList<QByteArray> lines;  // its own commands heard
    int resets = 0;
    int quits = 0;

protected:
    void heard(const QByteArray& bytes) override;

private:
    void command(const QByteArray& line);

    McuPersona* target = nullptr;
    CommandScanner scanner;
    bool forwarding = false; // inside a line for the MCU
};

#endif // PERSONA_HALVO_H
