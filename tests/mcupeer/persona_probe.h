#ifndef PERSONA_PROBE_H
#define PERSONA_PROBE_H

// The JTAG probe in front of the simulated MCU that runs real images
// (SimMcuPersona), for a JTAG link to it. A reset request stops the MCU's
// program and the probe serves the flash writer; Run, or any command that
// is no flash writer's, hands the line to the MCU's boot ROM monitor:
//   0x11 0x07        stops the program; "flash1.0 hello> "
//   l<six words>\r   erases the MCU's flash, the words go to the NRV area
//   f<addr> <n> <words>\r, w<addr> <n> <words>\r   flash and memory words
//   e                the load ends: what it wrote is in the MCU's flash
//                    (each acknowledged 06 06, as FlashWriterPersona does)
//   R, D\r           Run and debug mode (the letter outside a command
//                    line): hold the MCU, 06 06 at once; the monitor
//                    answers from then on (r w j ...), and its jump starts
//                    the program with what the flash writer wrote
//   t                (the letter alone) 06 06, then the trace parameters
//   <addr> <data> <mask> <flags> <rate>\r   06 06; trace blocks of the
//                    word at addr follow, read by the probe from the MCU
//                    while its program runs (0b 0b "<time> <value>" 10 10)
//   T                06 06; the blocks stop (so does a reset request)
// Other command letters (r..., j..., the go command "g" alone, without a
// carriage return) go to the MCU's monitor too, and so
// does the load start 0x04 (the flash test's erase after its reset): the
// boot ROM erases the flash and answers 08 08.

#include "persona_flashwriter.h"

#include <QTimer>

class SimMcuPersona;

class ProbePersona : public McuPersona
{
public:
    explicit ProbePersona(SimMcuPersona& mcu);

    void attach(McuPeer* peer) override;
    void received(const QByteArray& bytes) override;

    bool servesFlashWriter() const { return writing; }
    int resets = 0;
    int runs = 0;
    int debugModes = 0;
    QList<QByteArray> traceParams;  // trace parameter lines heard, without the carriage return
    bool tracing() const { return traceStream.isActive(); }

private:
    void toMonitor();
    void commitWrites();
    void traceTick();

    SimMcuPersona& mcu;
    FlashWriterPersona writer;
    bool writing = true;      // the flash writer answers
    bool inWriterLine = false;
    bool inMonitorLine = false;
    bool resetLead = false;   // a 0x11 waits for its second byte
    bool runReturn = false;   // the carriage return after "R" belongs to it
    bool inTraceLine = false; // the trace parameters after "t" come
    QByteArray traceLine;
    quint32 traceAddress = 0;
    quint32 traceTime = 0;
    QTimer traceStream;
};

#endif // PERSONA_PROBE_H
