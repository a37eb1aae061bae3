// The simulated MCU's core for running the cross-built start-up code,
// interrupt module and examples against the hostmcu register model: flash
// and RAM as the simulated MCU keeps them, every other address through the
// model, boot-ROM routines recorded as calls, interrupts taken through the
// start-up's jump table. Faults (unknown instructions, stores to flash,
// unaligned or unmapped accesses) throw MipsFault.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <stdexcept>

#include "simmcu.h"

struct MipsFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class MipsEmu : private SimBus {
public:
    MipsEmu();
    // Loads the PT_LOAD segments of a little-endian ELF at their load
    // addresses; pc starts at the entry point.
    bool loadElf(const QString &path, QString *error);
    uint32_t symbol(const QString &name) const; // 0 when unknown
    void setFlashWord(uint32_t addr, uint32_t value);
    uint32_t word(uint32_t addr);

    // Runs until the program spins on a branch to itself, waits for a UART0
    // byte that does not come, or maxSteps have run; returns the reason.
    enum Stop { Idle, WaitingForInput, StepLimit, Returned };
    Stop run(long maxSteps = 5000000);
    // Calls the code at addr as a caller would (ra set, sp as given) and
    // runs it; Returned when it came back.
    Stop call(uint32_t addr, uint32_t sp, long maxSteps = 5000000);
    // Takes an interrupt now: the status stack is pushed and execution
    // continues at the jump table's interrupt slot (entry + 0x0C).
    void interrupt();

    uint32_t pc() const { return m_core.pc(); }
    uint32_t reg(int r) const { return m_core.gpr(r); }
    static constexpr uint32_t kReturnAddress = 0xFFFFFFF0u;
    uint32_t status() const { return m_core.status; }
    uint32_t entry() const { return m_entry; }

private:
    // The register space goes to the hostmcu model; the boot-ROM routines are
    // recorded as calls there.
    bool read(uint32_t addr, int size, uint32_t &value) override;
    bool write(uint32_t addr, int size, uint32_t value) override;
    bool beforeInstruction(uint32_t pc) override;
    void exceptionRaised(int code) override;

    SimMcu m_mcu;
    SimCore &m_core;
    uint32_t m_entry = 0;
    bool m_returned = false;
};
