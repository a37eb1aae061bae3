/*
 * Connects the simulated core to the hostmcu model by acting as its bus and hook handler. Accesses
 * from 0x1F800000 up go to the model, and read() and write() decline lower ones by returning
 * false. loadElf() comes first, since it sets the entry and exception vector; run() then steps the
 * core in slices and reports why it stopped. The hostmcu state is shared between instances and is
 * not reset here.
 */
#include "mipsemu.h"
#include "hostmcu.h"
#include "mcu.h"

namespace {
const uint32_t kRomRoutines[] = {ROM_FLASH_WRITE, ROM_FLASH_ERASE, ROM_FLASH_WRITE_OLD};
}

MipsEmu::MipsEmu() : m_core(m_mcu.core)
{
    m_core.setBus(this);
    // Keep in step with kRomRoutines, which beforeInstruction() searches, and with the count
    // passed below.
    const uint32_t hooks[] = {ROM_FLASH_WRITE, ROM_FLASH_ERASE, ROM_FLASH_WRITE_OLD, kReturnAddress};
    m_core.setHooks(hooks, 4);
}

bool MipsEmu::loadElf(const QString &path, QString *error)
{
    if (!m_mcu.loadElf(path, error))
        return false;
    m_entry = m_mcu.entry();
    m_core.reset(m_entry);
    m_core.exceptionVector = m_entry + 0x0C;
    return true;
}

uint32_t MipsEmu::symbol(const QString &name) const { return m_mcu.symbol(name); }

void MipsEmu::setFlashWord(uint32_t addr, uint32_t value) { m_mcu.setWord(addr, value); }

uint32_t MipsEmu::word(uint32_t addr)
{
    uint32_t value = 0;
    // Goes through read(), so looking at the UART0 receive register here consumes a queued byte,
    // unlike hostmcu::peek().
    if (addr >= 0x1F800000u)
        read(addr, 4, value);
    else
        value = m_mcu.word(addr);
    return value;
}

bool MipsEmu::read(uint32_t addr, int size, uint32_t &value)
{
    if (addr < 0x1F800000u)
        return false;
    if (size != 4)
        throw MipsFault("sub-word load from register " + QByteArray::number(addr, 16).toStdString());
    value = kt_host_rd32(addr);
    return true;
}

bool MipsEmu::write(uint32_t addr, int size, uint32_t value)
{
    if (addr < 0x1F800000u) // flash is written through the boot ROM only
        return false;
    if (size == 4)
        kt_host_wr32(addr, value);
    else if (size == 2)
        kt_host_wr16(addr, value);
    else
        kt_host_wr8(addr, value);
    return true;
}

bool MipsEmu::beforeInstruction(uint32_t pc)
{
    if (pc == kReturnAddress) {
        m_returned = true;
        m_core.stop();
        return true;
    }
    for (uint32_t rom : kRomRoutines) {
        if (pc == rom) { // boot-ROM routine: record it and return
            // Registers 4 and 5 hold the first two arguments and 31 the return address. The result
            // of kt_host_call is dropped, so the program's registers get no return value.
            kt_host_call(rom, m_core.gpr(4), m_core.gpr(5));
            m_core.setPc(m_core.gpr(31));
            return true;
        }
    }
    return false;
}

void MipsEmu::exceptionRaised(int code)
{
    throw MipsFault(m_core.lastFault + " (code " + std::to_string(code) + ")");
}

void MipsEmu::interrupt()
{
    // Resuming at a delay slot's own address would lose the pending branch.
    if (m_core.inDelaySlot())
        throw MipsFault("interrupt in a delay slot");
    m_core.raise(SimCore::ExcInterrupt, m_core.pc(), false);
}

MipsEmu::Stop MipsEmu::run(long maxSteps)
{
    m_returned = false;
    for (long done = 0; done < maxSteps;) {
        const long slice = qMin(maxSteps - done, 1000L);
        const SimCore::Stop stop = m_core.run(slice);
        // Counts the whole slice even if the core stopped early. With maxSteps 2500 the slices are
        // 1000, 1000 and 500.
        done += slice;
        if (m_returned)
            return Returned;
        if (stop == SimCore::SpinLoop)
            return Idle;
        // Far below the model's throwing limit, so a wait for input is normally reported as a
        // result. After feed() the count is 0 and run() can continue.
        if (hostmcu::idlePolls() > 50)
            return WaitingForInput;
    }
    return StepLimit;
}

MipsEmu::Stop MipsEmu::call(uint32_t addr, uint32_t sp, long maxSteps)
{
    m_core.call(addr, kReturnAddress, sp);
    return run(maxSteps);
}
