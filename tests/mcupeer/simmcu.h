#ifndef SIMMCU_H
#define SIMMCU_H

// The simulated MCU that runs real images: the MIPS-I core on the MCU's
// memory map (8 KB of RAM, 128 KB of flash with erase and the write-enable
// bit, one 32-bit register per peripheral byte address, the boot-ROM flash
// routines, UART0 with its status bits and receive interrupt, the interrupt
// status word and the hardware breakpoint and resume registers).
//
// SimMcuPersona puts it behind the pseudo-terminal: first the boot ROM's
// monitor answers (loading into RAM or flash as the monitor persona does);
// a jump starts the core at that address, and from then on the line is
// UART0 of the running program, paced by the event loop.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include "persona_monitor.h"
#include "simcore.h"
#include "simtech.h"

class SimMcu : public SimBus
{
public:
    static constexpr uint32_t RamBase = 0x01000000u, RamSize = 0x2000u;
    static constexpr uint32_t FlashBase = 0x10000000u, FlashSize = 0x20000u;
    static constexpr uint32_t EraseWindow = 0x10100000u, EraseBlock = 512u;
    static constexpr uint32_t PeripheralBase = 0x1F800000u;
    static constexpr uint32_t Uart0 = 0x1F800000u, Uart1 = 0x1F800800u;
    static constexpr uint32_t FlashControl = 0x1F800004u;   // UART0 control, bit 6 flash write enable
    static constexpr uint32_t SysControl = 0x1F800700u;     // bits 0 and 1: debugging on
    static constexpr uint32_t IrqStatus = 0x1F800707u;      // bit 0 UART0 receive, bit 4 debug request
    static constexpr uint32_t ResumeReg = 0x1F800C03u;
    static constexpr uint32_t BreakpointOff = 0x1FFFFFFFu;
    static constexpr uint32_t RomFlashWrite = 0x2D8u, RomFlashErase = 0x30Cu, RomFlashWriteOld = 0x2C4u;
    // Where a routine called by a test returns to.
    static constexpr uint32_t ReturnAddress = 0xFFFFFFF0u;
    // The stack the boot ROM's jump gives, below the saved stack pointers.
    static constexpr uint32_t RomStackTop = 0x01001FC0u;

    // techIndex: 0 T4 ... 5 Y7 (SimTechnology::names()). The hardware
    // breakpoint registers are the ones the technology's file in the
    // installation names; breakpoints match at register - 0xc on T4 and T5,
    // register - 4 on the others.
    explicit SimMcu(int techIndex = 0);

    // False, with the reason, when the technology file gave no registers:
    // the standard ones (1f800c04, 1f800c05) are watched then.
    bool setTechnology(int techIndex, QString* error = nullptr);
    const QString& technologyError() const { return techError; }
    int breakpointOffset() const { return tech.haltOffset; }
    uint32_t breakpointRegister(int i) const { return i == 0 ? tech.brk0 : tech.brk1; }

    // The PT_LOAD segments of a little-endian MIPS ELF at their physical
    // addresses; entry() is its entry point.
    bool loadElf(const QString& path, QString* error);
    uint32_t entry() const { return elfEntry; }
    uint32_t symbol(const QString& name) const { return symbols.value(name, 0); }
    // Raw image words at an address (RAM or flash).
    void loadWords(uint32_t address, const QVector<uint32_t>& words);

    // Starts the program at pc; exceptions go to the jump table's interrupt
    // entry at vectorBase + 0x0C (the program's own start-up).
    void start(uint32_t pc, uint32_t vectorBase);
    void start(uint32_t pc) { start(pc, pc); }
    // Calls the program at pc as the boot ROM's jump does: the stack below
    // the reserved words, interrupts on, a return ends run() with Returned.
    void startFromRom(uint32_t pc, uint32_t vectorBase);
    // Calls code as a caller would; run() then ends with Returned.
    void call(uint32_t address, uint32_t sp);

    enum Result { Budget, Spinning, WaitingForInput, Returned, Faulted };
    // Runs up to budget instructions; WaitingForInput when the program polls
    // an empty UART0 receive register, Faulted on an exception outside the
    // program's handling (address error, reserved instruction ...).
    Result run(long budget = 5000000);

    // UART0: bytes arriving from the PC, and what the program sent.
    void receive(const QByteArray& bytes);
    int pendingInput() const { return rxFifo.size(); }
    QByteArray takeTransmitted();
    QByteArray transmitted() const { return tx0; }
    QByteArray uart1Transmitted() const { return tx1; }

    // Memory and registers as the bus sees them (no side effects).
    uint32_t word(uint32_t address) const;
    void setWord(uint32_t address, uint32_t value);
    uint32_t reg(uint32_t address) const { return regs.value(address, 0); }
    const QHash<uint32_t, uint32_t>& registers() const { return regs; }
    void setReg(uint32_t address, uint32_t value) { regs[address] = value; }
    // Stores the program made into a peripheral register, in order (bounded).
    struct RegWrite
    {
        uint32_t address, value;
    };
    QVector<RegWrite> regWrites(uint32_t address) const;
    int refusedFlashStores = 0;
    int debugHalts = 0;
    // The program's registers at the last breakpoint, before its interrupt.
    uint32_t haltRegs[32] = {};

    SimCore core;

    QByteArray ram;
    QByteArray flash;

    // SimBus
    bool read(uint32_t address, int size, uint32_t& value) override;
    bool write(uint32_t address, int size, uint32_t value) override;
    bool beforeInstruction(uint32_t pc) override;
    void returnedFromException(uint32_t resumePc) override;
    void exceptionRaised(int code) override;

private:
    void updateHooks();
    void updateIrq();
    bool uartReceiveIrq() const;
    uint8_t* memory(uint32_t address);
    const uint8_t* memory(uint32_t address) const;

    SimTechnology tech;
    QString techError;
    uint32_t elfEntry = 0;
    QHash<QString, uint32_t> symbols;
    QHash<uint32_t, uint32_t> regs;
    QVector<RegWrite> writeLog;
    QByteArray rxFifo;
    QByteArray tx0, tx1;
    bool debugRequest = false;
    bool resumeArmed = false;
    uint32_t skipPc = 0xFFFFFFFFu;
    int emptyPolls = 0;
    bool returned = false;
};

// The simulated MCU behind the pseudo-terminal: the boot ROM's monitor of
// the given generation answers until it is told to jump; then the core runs
// the loaded program and the line is its UART0, sending at the line's rate.
// The jump calls the program with the stack below the reserved words and
// interrupts on; the exception vector enters it at the start-up the image
// header names (NRV word 1, or word 0 when word 1 is the init entry at
// +0x2C; else the jump address) + 0x0C. RAM, flash and the registers
// the monitor wrote are the program's. Debug start (0x14) to the boot ROM
// answers "hello from MCU debugger": its monitor serves the debugger until
// Start Debugging's jump. A reset pair (0x11 0x07) while the program runs
// returns to the boot ROM. A reset (the pair or the button) switches the
// debug logic off: debugging (system control bits 0 and 1, UART0 control
// bit 1) and both breakpoint registers; memory keeps its words.
class SimMcuPersona : public QObject, public McuPersona
{
    Q_OBJECT
public:
    explicit SimMcuPersona(int techIndex = 0, int romGeneration = 3, QObject* parent = nullptr);
    // The boot ROM generation the IDE recognises from a technology's
    // greeting: 3.0 on Y6 and Y7, 2.0 before them.
    static int romGenerationOf(int techIndex) { return techIndex >= 4 ? 3 : 2; }

    void attach(McuPeer* peer) override;
    void received(const QByteArray& bytes) override;

    // Runs a program without the boot ROM (the stand-alone simulator).
    bool runImage(const QString& elfPath, QString* error);
    // Starts the program at pc as the boot ROM's jump does.
    void runAt(uint32_t pc, uint32_t vectorBase);
    void runAt(uint32_t pc) { runAt(pc, pc); }
    bool isRunning() const { return running; }
    // Stops the program (the JTAG probe's hold): the boot ROM's monitor
    // answers, memory keeps what the program left in it.
    void halt()
    {
        if (running)
            enterRom();
    }

    SimMcu mcu;
    MonitorPersona rom;
    // Instructions per slice of the event loop.
    long sliceBudget = 200000;

    // The MCU's reset button: the boot ROM greets, then starts the program whose load
    // address the NRV header's first word names, at its jump table's first
    // word, when flash holds code there (before 3.0, and on T4 to Y5, saying
    // "hello from MCU" first); otherwise it stays in its monitor. On T4 to Y5
    // the boot ROM greets "Bootloader V1.12 from MCU" whatever its
    // generation: there the greeting of 3.0 on Y6 and Y7 names a program
    // started from flash.
    void pressReset();

private slots:
    void slice();

private:
    void enterRom();
    void resetDebugLogic();
    void flushTransmit();
    void drainTransmit();

    static constexpr int TxFifo = 16;
    QTimer timer;
    QElapsedTimer lineClock;
    qint64 lastFlushNs = 0;
    double txCredit = 0;
    QByteArray txQueue;
    bool running = false;
    int jumpsSeen = 0;
    QByteArray resetLead;
    // T4 to Y5: the boot ROM greets as those technologies' boot ROMs do,
    // whatever the generation of its monitor.
    const bool earlyGreeting;
    // Flash and the other words as the boot ROM holds them, into the core's memory.
    void takeRomMemory();
};

#endif // SIMMCU_H
