// A small MIPS-I interpreter for running the cross-built start-up code,
// interrupt module and examples: flash and RAM as byte arrays, every other
// address through the hostmcu register model, boot-ROM routines recorded as
// calls, interrupts taken through the start-up's jump table.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <stdexcept>

struct MipsFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class MipsEmu {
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
    // Takes an interrupt now: EPC = pc + 4, the status stack is pushed and
    // execution continues at the jump table's interrupt slot (entry + 0x0C).
    void interrupt();

    uint32_t pc() const { return m_pc; }
    uint32_t reg(int r) const { return m_r[r]; }
    static const uint32_t kReturnAddress = 0xFFFFFFF0u;
    uint32_t status() const { return m_status; }
    uint32_t entry() const { return m_entry; }

private:
    void step();
    uint32_t load(uint32_t addr, int size, bool sign);
    void store(uint32_t addr, uint32_t value, int size);
    uint8_t *bytes(uint32_t addr, int size);

    QByteArray m_flash, m_ram;
    uint32_t m_r[32] = {};
    uint32_t m_hi = 0, m_lo = 0;
    uint32_t m_pc = 0, m_npc = 4;
    uint32_t m_status = 0, m_cause = 0, m_epc = 0;
    uint32_t m_entry = 0;
    QHash<QString, uint32_t> m_symbols;
};
