#ifndef SIMCORE_H
#define SIMCORE_H

// An R3000-class MIPS-I core: every user instruction, branch delay slots, the
// load delay slot, HI/LO, lwl/lwr/swl/swr, coprocessor 0 (Status, Cause, EPC,
// BadVAddr) with rfe, and the exceptions a program can raise. Memory is a set
// of flat regions for speed; every other address goes to the bus.
//
// Exceptions and interrupts continue at the exception vector. As on the MCU,
// EPC holds the address after the interrupted instruction (the interrupt
// routine resumes at EPC - 4); an exception in a delay slot sets Cause bit 31
// and points EPC past the branch instead.

#include <cstdint>
#include <string>
#include <vector>

class SimBus
{
public:
    virtual ~SimBus() = default;
    // size is 1, 2 or 4; false raises a bus error.
    virtual bool read(uint32_t address, int size, uint32_t& value) = 0;
    virtual bool write(uint32_t address, int size, uint32_t value) = 0;
    // Called before the instruction at one of the core's hook addresses runs
    // (breakpoints, ROM routines); true when the hook changed the core's state
    // instead of letting the instruction run.
    virtual bool beforeInstruction(uint32_t pc) { (void)pc; return false; }
    // rfe ran: the program resumes at resumePc.
    virtual void returnedFromException(uint32_t resumePc) { (void)resumePc; }
    // An exception other than an interrupt was raised.
    virtual void exceptionRaised(int code) { (void)code; }
};

class SimCore
{
public:
    enum Exception {
        ExcInterrupt = 0, ExcAddressLoad = 4, ExcAddressStore = 5, ExcBusFetch = 6, ExcBusData = 7,
        ExcSyscall = 8, ExcBreak = 9, ExcReserved = 10, ExcCoprocessor = 11, ExcOverflow = 12
    };
    enum Stop { BudgetUsed, SpinLoop, Stopped };

    explicit SimCore(SimBus* bus = nullptr) : bus(bus) {}

    void setBus(SimBus* b) { bus = b; }
    // A flat memory region: loads and stores inside it never reach the bus.
    // Stores to a read-only region go to the bus (flash programming).
    void setRegion(int slot, uint32_t base, uint32_t size, uint8_t* data, bool writable);

    void reset(uint32_t startPc);
    // Runs at most budget instructions; SpinLoop when the program sits in a
    // branch to itself with nothing pending, Stopped after stop().
    Stop run(long budget);
    void step();
    void stop() { stopRequested = true; }
    // A jump to pc as a caller would make it (ra = returnAddress).
    void call(uint32_t target, uint32_t returnAddress, uint32_t sp);

    uint32_t gpr(int r) const { return r ? regs[r] : 0; }
    void setGpr(int r, uint32_t v) { if (r) regs[r] = v; }
    uint32_t pc() const { return pcReg; }
    void setPc(uint32_t v) { pcReg = v; npcReg = v + 4; }
    bool inDelaySlot() const { return npcReg != pcReg + 4; }

    // The external interrupt line (Cause bit 10), set by the bus.
    bool irqLine = false;
    // Addresses at which the bus's beforeInstruction hook runs.
    static constexpr int MaxHooks = 8;
    uint32_t hooks[MaxHooks] = {};
    int hookCount = 0;
    void setHooks(const uint32_t* pcs, int count);
    bool isHook(uint32_t address) const;

    uint32_t hi = 0, lo = 0;
    uint32_t status = 0, cause = 0, epc = 0, badVAddr = 0;
    uint32_t exceptionVector = 0x80000080u;
    uint64_t executed = 0;
    // When set, the address of every instruction executed with interrupts
    // enabled (the program, not its interrupt routine) is appended.
    std::vector<uint32_t>* trace = nullptr;
    int lastException = -1;
    std::string lastFault;   // text of the last exception, for test messages

    // Raises an exception now (also used by the bus hooks).
    void raise(int code, uint32_t faultPc, bool delaySlot);

private:
    struct Region
    {
        uint32_t base = 0, size = 0;
        uint8_t* data = nullptr;
        bool writable = false;
    };
    uint8_t* find(uint32_t address, int size, bool forWrite);
    bool load(uint32_t address, int size, uint32_t& value);
    bool store(uint32_t address, int size, uint32_t value);
    bool fetch(uint32_t address, uint32_t& insn);
    void execute(uint32_t insn, uint32_t cur, bool delay);
    void setLoad(int r, uint32_t v);

    SimBus* bus = nullptr;
    Region regions[4];
    uint32_t regs[32] = {};
    uint32_t pcReg = 0, npcReg = 4;
    // The load delay: a loaded value reaches its register after the next instruction.
    int pendingReg = 0;
    uint32_t pendingValue = 0;
    int loadReg = 0;
    uint32_t loadValue = 0;
    int destReg = 0;
    bool stopRequested = false;
    bool excepted = false;
};

#endif // SIMCORE_H
