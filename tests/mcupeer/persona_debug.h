#ifndef PERSONA_DEBUG_H
#define PERSONA_DEBUG_H

// The debug monitor inside a user program (the monitor build without link
// packets) together with the program it halts. In the monitor it answers:
//   r<addr> <n>\r            02 02, each word as upper-case hex and " ", 03 03
//   w<addr> <n> <words>\r    stores the words; 06 06
//   j<addr>\r                06 06 at the letter; the program runs from the walk's start
//   g                        leaves the monitor; the program runs on along the walk
//   D\r                      06 06
// and at any time: "R" (the probe's run) 06 06; 0x11 0x07 06 06; 0x14
// counted and greeted "hello from MCU debugger"; 0x15 counted; 0x06 (the monitor's break byte) while the program runs: halt where it stands.
// Memory: RAM and flash as aligned words; peripheral registers (from
// 1f800000) at their exact byte addresses. Unwritten words read 0.
// The program: a scripted walk of program-counter values. While it runs it
// takes them in turn; with bits 0 and 1 of the system word 1f800700 set it
// halts at a value pc when a breakpoint register holds pc + offset (c on
// T4/T5, 4 on D6 and later) or the walk marks that step as a stray halt. A
// halt nests the interrupt count at 01001ff4 one deeper with the context's
// address below it, stores pc at 01001ff8 and at offset 58 of the saved
// context and sends 05 05; leaving the monitor takes the level off again. A walk that runs out leaves the program running: the monitor is
// then silent until an interrupt halts it.

#include <QList>
#include <QMap>
#include <QSet>
#include <QVector>

#include "persona_common.h"

class DebugMonitorPersona : public RatedPersona
{
public:
    static constexpr quint32 IrqNest = 0x01001ff4;
    static constexpr quint32 IrqPc = 0x01001ff8;
    static constexpr quint32 SystemWord = 0x1f800700;
    static constexpr quint32 UartControl = 0x1f800004;
    static constexpr quint32 ResumeRegister = 0x1f800c03;
    static constexpr quint32 Off = 0x1fffffff;

    // Technology index 0..5: the breakpoint registers its technology file
    // names (SimTechnology) and the halt offset.
    explicit DebugMonitorPersona(int techIndex = 0);

    quint32 read(quint32 address) const;
    void write(quint32 address, quint32 value);

    // The program's walk; stray marks steps that halt whatever the registers hold.
    void setWalk(const QVector<quint32>& pcs, const QSet<int>& stray = {});
    // Where the saved register context lies (nesting count 1, its pointer at 01001ff0).
    void setContext(quint32 address);
    quint32 context() const { return contextAddress; }
    // The saved register i (0 at .. 21 fp, the order of the context words).
    void setSavedRegister(int i, quint32 value) { write(contextAddress + 0x10 + 4 * quint32(i), value); }

    bool inMonitor() const { return monitor; }
    int position() const { return step; }

    // False: 0x14 is counted but not greeted (a boot ROM that went quiet).
    bool greetsDebugStart = true;
    quint32 breakpointRegister0 = 0x1f800c04;
    quint32 breakpointRegister1 = 0x1f800c05;
    quint32 haltOffset = 0xc;

    QList<QByteArray> lines;  // command lines heard, without the carriage return
    QList<quint32> halts;     // program counters halted at
    QList<quint32> jumps;
    int goes = 0;
    int resets = 0;
    int debugStarts = 0;
    int debugEnds = 0;
    int runs = 0;
    int interrupts = 0;

protected:
    void heard(const QByteArray& bytes) override;

private:
    void command(const QByteArray& line);
    void run(int from);
    void halt(int at);

    QMap<quint32, quint32> words;
    QVector<quint32> walk;
    QSet<int> strayHalts;
    quint32 contextAddress = 0x01001f00;
    int step = -1;
    bool monitor = true;
    bool inLine = false;
    bool resetLead = false;
    QByteArray line;
};

#endif // PERSONA_DEBUG_H
