#include "simmcu.h"

#include <QFile>
#include <cstring>

namespace {
uint32_t le32(const uchar* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uchar* p) { return uint16_t(p[0] | p[1] << 8); }

const uint32_t NestAddr = 0x01001FF4u;
const uint32_t ResumeOffset = 0x58u;
const int WriteLogLimit = 100000;
const int IdlePollLimit = 50;
const char DebugStart = '\x14';
const uint32_t InitEntry = 0x2C;
const QByteArray DebuggerGreeting("\r\nhello from MCU debugger\r\n");
const QByteArray FlashStartGreeting("\r\nhello from MCU\r\n");
}

SimMcu::SimMcu(int techIndex)
    : ram(int(RamSize), '\0'), flash(int(FlashSize), '\xFF')
{
    core.setBus(this);
    core.setRegion(0, RamBase, RamSize, reinterpret_cast<uint8_t*>(ram.data()), true);
    core.setRegion(1, FlashBase, FlashSize, reinterpret_cast<uint8_t*>(flash.data()), false);
    setTechnology(techIndex, &techError);
}

bool SimMcu::setTechnology(int techIndex, QString* error)
{
    const bool read = tech.read(techIndex, SimTechnology::installDir(), error);
    // The registers come out of reset with no breakpoint.
    for (uint32_t r : {tech.brk0, tech.brk1})
        if (!regs.contains(r))
            regs[r] = BreakpointOff;
    updateHooks();
    return read;
}

bool SimMcu::loadElf(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    const QByteArray elf = f.readAll();
    const uchar* d = reinterpret_cast<const uchar*>(elf.constData());
    if (elf.size() < 52 || memcmp(d, "\x7f" "ELF\x01\x01", 6) != 0 || le16(d + 18) != 8) {
        *error = "not a 32-bit little-endian MIPS ELF file";
        return false;
    }
    auto inside = [&](quint64 offset, quint64 size) { return offset + size <= quint64(elf.size()); };
    elfEntry = le32(d + 24);
    const uint32_t phoff = le32(d + 28);
    const int phentsize = le16(d + 42), phnum = le16(d + 44);
    for (int i = 0; i < phnum; i++) {
        if (!inside(phoff + quint64(i) * phentsize, 32)) {
            *error = "truncated program headers";
            return false;
        }
        const uchar* ph = d + phoff + i * phentsize;
        if (le32(ph) != 1) // PT_LOAD
            continue;
        const uint32_t offset = le32(ph + 4), paddr = le32(ph + 12), filesz = le32(ph + 16);
        if (!inside(offset, filesz)) {
            *error = "truncated segment";
            return false;
        }
        for (uint32_t k = 0; k < filesz; k++) {
            uint8_t* p = memory(paddr + k);
            if (!p) {
                *error = QString("segment outside RAM and flash at %1").arg(paddr + k, 0, 16);
                return false;
            }
            *p = d[offset + k];
        }
    }
    symbols.clear();
    const uint32_t shoff = le32(d + 32);
    const int shentsize = le16(d + 46), shnum = le16(d + 48);
    for (int i = 0; shoff && i < shnum && inside(shoff + quint64(i + 1) * shentsize, 0); i++) {
        const uchar* sh = d + shoff + i * shentsize;
        if (le32(sh + 4) != 2) // SHT_SYMTAB
            continue;
        const uint32_t link = le32(sh + 24);
        if (!inside(shoff + quint64(link + 1) * shentsize, 0))
            continue;
        const uint32_t strOff = le32(d + shoff + link * shentsize + 16);
        const uint32_t strSize = le32(d + shoff + link * shentsize + 20);
        for (uint32_t off = 0; off + 16 <= le32(sh + 20) && inside(le32(sh + 16) + quint64(off), 16); off += 16) {
            const uchar* sym = d + le32(sh + 16) + off;
            if (le32(sym) < strSize && inside(strOff, strSize))
                symbols.insert(QString::fromLatin1(reinterpret_cast<const char*>(d + strOff + le32(sym))),
                               le32(sym + 4));
        }
    }
    return true;
}

void SimMcu::loadWords(uint32_t address, const QVector<uint32_t>& words)
{
    for (int i = 0; i < words.size(); i++)
        setWord(address + 4 * uint32_t(i), words[i]);
}

uint8_t* SimMcu::memory(uint32_t address)
{
    if (address - RamBase < RamSize)
        return reinterpret_cast<uint8_t*>(ram.data()) + (address - RamBase);
    if (address - FlashBase < FlashSize)
        return reinterpret_cast<uint8_t*>(flash.data()) + (address - FlashBase);
    return nullptr;
}

const uint8_t* SimMcu::memory(uint32_t address) const
{
    return const_cast<SimMcu*>(this)->memory(address);
}

uint32_t SimMcu::word(uint32_t address) const
{
    const uint8_t* p = memory(address & ~3u);
    if (p)
        return le32(p);
    if (address >= PeripheralBase)
        return reg(address);
    return 0;
}

void SimMcu::setWord(uint32_t address, uint32_t value)
{
    if (uint8_t* p = memory(address & ~3u)) {
        for (int i = 0; i < 4; i++)
            p[i] = uint8_t(value >> (8 * i));
    } else {
        regs[address] = value;
        if (address >= PeripheralBase) { // breakpoint and interrupt registers take effect
            updateHooks();
            updateIrq();
        }
    }
}

void SimMcu::start(uint32_t pc, uint32_t vectorBase)
{
    core.reset(pc);
    core.exceptionVector = vectorBase + 0x0C;
    returned = false;
    emptyPolls = 0;
}

void SimMcu::startFromRom(uint32_t pc, uint32_t vectorBase)
{
    start(pc, vectorBase);
    core.setGpr(29, RomStackTop);
    core.setGpr(31, ReturnAddress);
    core.status = 0xFF01u; // all interrupt mask bits, interrupts enabled
}

void SimMcu::call(uint32_t address, uint32_t sp)
{
    core.call(address, ReturnAddress, sp);
    returned = false;
}

SimMcu::Result SimMcu::run(long budget)
{
    returned = false;
    core.lastException = -1;
    const SimCore::Stop stop = core.run(budget);
    if (returned)
        return Returned;
    if (core.lastException > 0)
        return Faulted;
    if (stop == SimCore::SpinLoop)
        return Spinning;
    if (stop == SimCore::Stopped)
        return WaitingForInput;
    return Budget;
}

void SimMcu::receive(const QByteArray& bytes)
{
    rxFifo.append(bytes);
    emptyPolls = 0;
    updateIrq();
}

QByteArray SimMcu::takeTransmitted()
{
    QByteArray out = tx0;
    tx0.clear();
    return out;
}

QVector<SimMcu::RegWrite> SimMcu::regWrites(uint32_t address) const
{
    QVector<RegWrite> out;
    for (const RegWrite& w : writeLog)
        if (w.address == address)
            out.append(w);
    return out;
}

bool SimMcu::uartReceiveIrq() const
{
    // The receive interrupt (bit 0) or debugging (bit 1) lets a byte interrupt.
    return !rxFifo.isEmpty() && (reg(Uart0 + 4) & 3u);
}

void SimMcu::updateIrq()
{
    core.irqLine = debugRequest || uartReceiveIrq();
}

bool SimMcu::read(uint32_t address, int size, uint32_t& value)
{
    if (address == RomFlashWrite || address == RomFlashErase || address == RomFlashWriteOld) {
        value = 0; // the routines' first word, for the fetch that never runs
        return true;
    }
    if (address >= 0x10100000u && address < 0x10200000u) { // flash controller: never busy
        value = 0;
        return true;
    }
    if (address >= 0x10200000u && address < 0x10210000u) { // NRV area: erased
        value = 0xFFFFFFFFu;
        return true;
    }
    if (address < PeripheralBase)
        return false;
    switch (address) {
    case Uart0: // receive data: one byte off the queue
        if (!rxFifo.isEmpty()) {
            regs[Uart0] = uchar(rxFifo.at(0));
            rxFifo.remove(0, 1);
            updateIrq();
        }
        value = regs.value(Uart0);
        break;
    case Uart0 + 1: case Uart1 + 1: // transmitter never busy
        value = 0;
        break;
    case Uart0 + 5:
        value = rxFifo.isEmpty() ? 0 : 1;
        if (rxFifo.isEmpty() && ++emptyPolls > IdlePollLimit)
            core.stop();
        break;
    case Uart1 + 5:
        value = 0;
        break;
    case IrqStatus:
        value = (uartReceiveIrq() ? 1u : 0u) | (debugRequest ? 0x10u : 0u);
        debugRequest = false; // the request is taken by reading it
        updateIrq();
        break;
    default:
        value = regs.value(address, 0);
    }
    if (size == 1)
        value &= 0xFF;
    else if (size == 2)
        value &= 0xFFFF;
    return true;
}

bool SimMcu::write(uint32_t address, int size, uint32_t value)
{
    if (address - FlashBase < FlashSize) { // programming clears bits, while enabled
        if (!(reg(FlashControl) & 0x40u)) {
            refusedFlashStores++;
            return true;
        }
        uint8_t* p = memory(address);
        for (int i = 0; i < size; i++)
            p[i] &= uint8_t(value >> (8 * i));
        return true;
    }
    if (address >= EraseWindow && address < EraseWindow + 0x100000u) { // erase the block
        const uint32_t from = (FlashBase | (address & 0xFFFFFu)) & ~(EraseBlock - 1);
        if (from - FlashBase < FlashSize)
            memset(memory(from), 0xFF, EraseBlock);
        return true;
    }
    if (address < PeripheralBase)
        return false;
    if (writeLog.size() < WriteLogLimit)
        writeLog.append(RegWrite{address, value});
    switch (address) {
    case Uart0 + 2:
        tx0.append(char(value & 0xFF));
        return true;
    case Uart1 + 2:
        tx1.append(char(value & 0xFF));
        return true;
    case ResumeReg:
        if (value & 1)
            resumeArmed = true;
        break;
    }
    (void)size;
    regs[address] = value;
    if (address == tech.brk0 || address == tech.brk1)
        updateHooks();
    if (address == Uart0 + 4)
        updateIrq();
    return true;
}

void SimMcu::updateHooks()
{
    uint32_t pcs[6];
    int n = 0;
    pcs[n++] = RomFlashWrite;
    pcs[n++] = RomFlashErase;
    pcs[n++] = RomFlashWriteOld;
    pcs[n++] = ReturnAddress;
    for (uint32_t r : {tech.brk0, tech.brk1}) {
        const uint32_t v = reg(r);
        if (v != BreakpointOff && v != 0)
            pcs[n++] = v - uint32_t(tech.haltOffset);
    }
    core.setHooks(pcs, n);
    if (skipPc != 0xFFFFFFFFu) {
        uint32_t all[8];
        memcpy(all, pcs, sizeof(uint32_t) * n);
        all[n] = skipPc;
        core.setHooks(all, n + 1);
    }
}

void SimMcu::returnedFromException(uint32_t resumePc)
{
    // Resumed through the resume register: the breakpoint at the resume
    // address lets its first instruction run.
    if (resumeArmed) {
        resumeArmed = false;
        skipPc = resumePc;
        updateHooks();
    }
}

bool SimMcu::beforeInstruction(uint32_t pc)
{
    if (pc == ReturnAddress) {
        returned = true;
        core.stop();
        return true;
    }
    if (pc == RomFlashWrite || pc == RomFlashWriteOld || pc == RomFlashErase) {
        const uint32_t a0 = core.gpr(4), a1 = core.gpr(5);
        if (pc == RomFlashErase)
            write(a0, 4, 0);
        else if (a1 - FlashBase < FlashSize)
            write(a1 & ~3u, 4, a0);
        core.setPc(core.gpr(31));
        return true;
    }
    if (skipPc != 0xFFFFFFFFu) {
        const bool skip = pc == skipPc;
        skipPc = 0xFFFFFFFFu;
        updateHooks();
        if (skip)
            return false;
    }
    // A breakpoint: with debugging on and interrupts enabled, the debug
    // request interrupts the program before this instruction.
    const bool armed = (reg(SysControl) & 3u) == 3u;
    if (armed && (core.status & 1) && !core.inDelaySlot()
        && (pc + uint32_t(tech.haltOffset) == reg(tech.brk0) || pc + uint32_t(tech.haltOffset) == reg(tech.brk1))) {
        debugRequest = true;
        debugHalts++;
        for (int r = 0; r < 32; ++r)
            haltRegs[r] = core.gpr(r);
        updateIrq();
        return true;
    }
    return false;
}

void SimMcu::exceptionRaised(int code)
{
    (void)code;
    core.stop();
}

// The persona.

SimMcuPersona::SimMcuPersona(int techIndex, int romGeneration, QObject* parent)
    : QObject(parent), mcu(techIndex), rom(romGeneration, techIndex), earlyGreeting(techIndex <= 3)
{
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, this, &SimMcuPersona::slice);
    rom.onReset = [this] { resetDebugLogic(); };
}

void SimMcuPersona::resetDebugLogic()
{
    // The boot ROM's words are the ones the program gets at the next start.
    rom.memory.poke(SimMcu::SysControl, 0);
    rom.memory.poke(SimMcu::FlashControl, rom.memory.read(SimMcu::FlashControl) & ~2u);
    for (int i = 0; i < 2; ++i)
        rom.memory.poke(mcu.breakpointRegister(i), SimMcu::BreakpointOff);
}

void SimMcuPersona::attach(McuPeer* p)
{
    McuPersona::attach(p);
    rom.attach(p);
}

void SimMcuPersona::pressReset()
{
    if (running)
        enterRom();
    rom.pressReset();
    const uint32_t load = rom.memory.read(McuMemory::NrvBase);
    if (load - SimMcu::FlashBase < SimMcu::FlashSize && rom.memory.read(load) != 0xFFFFFFFFu) {
        // Before 3.0, and on T4 to Y5 whatever its generation, the boot ROM
        // says that it starts the program in flash (from 3.0 on Y6 and Y7 the
        // same words are its own greeting).
        if ((rom.generation() < 3 || earlyGreeting) && peer)
            peer->send(FlashStartGreeting);
        takeRomMemory();
        runAt(load);
    }
}

void SimMcuPersona::takeRomMemory()
{
    // Flash as the boot ROM left it, erased words included, then the other words.
    for (uint32_t a = SimMcu::FlashBase; a < SimMcu::FlashBase + SimMcu::FlashSize; a += 4)
        mcu.setWord(a, rom.memory.read(a));
    for (auto it = rom.memory.words.constBegin(); it != rom.memory.words.constEnd(); ++it)
        if (!rom.memory.isFlash(it.key()))
            mcu.setWord(it.key(), it.value());
}

void SimMcuPersona::received(const QByteArray& bytes)
{
    if (!running) {
        rom.received(bytes);
        // Debug start: the boot ROM's monitor serves the debugger until the
        // program is started.
        if (bytes.contains(DebugStart) && peer && rom.rateMatches())
            peer->send(DebuggerGreeting);
        if (rom.jumps.size() > jumpsSeen) {
            jumpsSeen = rom.jumps.size();
            // The loaded words and the registers the monitor set go into the
            // core's memory; the program starts.
            takeRomMemory();
            // The exception vector enters the program at its start-up's
            // first word + 0x0C (the interrupt entry). The image header in
            // the NRV area names it as its entry (word 1); an image whose
            // start-up leads at the load address (word 0) names the init
            // entry there (+0x2C). Without a header: the address jumped to.
            const uint32_t pc = rom.jumps.last();
            const uint32_t load = rom.memory.read(McuMemory::NrvBase);
            uint32_t start = rom.memory.read(McuMemory::NrvBase + 4);
            if (start == load + InitEntry)
                start = load;
            const bool loaded = start - SimMcu::RamBase < SimMcu::RamSize || start - SimMcu::FlashBase < SimMcu::FlashSize;
            runAt(pc, loaded ? start : pc);
        }
        return;
    }
    // A reset pair while the program runs: back to the boot ROM.
    QByteArray data = resetLead + bytes;
    resetLead.clear();
    const int reset = data.indexOf("\x11\x07");
    if (reset >= 0) {
        mcu.receive(data.left(reset));
        enterRom();
        // The boot ROM hears the reset and what follows it (a debug start too).
        received(data.mid(reset));
        return;
    }
    if (data.endsWith('\x11')) {
        resetLead = "\x11";
        data.chop(1);
    }
    mcu.receive(data);
}

bool SimMcuPersona::runImage(const QString& elfPath, QString* error)
{
    if (!mcu.loadElf(elfPath, error))
        return false;
    runAt(mcu.entry());
    return true;
}

void SimMcuPersona::runAt(uint32_t pc, uint32_t vectorBase)
{
    mcu.startFromRom(pc, vectorBase);
    running = true;
    timer.start();
}

void SimMcuPersona::enterRom()
{
    drainTransmit();
    running = false;
    timer.stop();
    // Flash, RAM and the registers keep what the program left in them.
    for (uint32_t a = SimMcu::FlashBase; a < SimMcu::FlashBase + SimMcu::FlashSize; a += 4) {
        const uint32_t v = mcu.word(a);
        if (v != 0xFFFFFFFFu)
            rom.memory.poke(a, v);
    }
    for (uint32_t a = SimMcu::RamBase; a < SimMcu::RamBase + SimMcu::RamSize; a += 4)
        rom.memory.poke(a, mcu.word(a));
    for (auto it = mcu.registers().constBegin(); it != mcu.registers().constEnd(); ++it) {
        if (it.key() >= SimMcu::PeripheralBase)
            rom.memory.poke(it.key(), it.value());
    }
}

// UART0 sends at the line's rate (rate / 10 bytes a second): the program
// waits, as on a busy transmitter, while more than the FIFO's worth is left
// to send.
void SimMcuPersona::flushTransmit()
{
    txQueue += mcu.takeTransmitted();
    const int rate = peer ? peer->lineRate() : 0;
    const qint64 now = lineClock.isValid() ? lineClock.nsecsElapsed() : 0;
    if (!lineClock.isValid())
        lineClock.start();
    int n = txQueue.size();
    if (rate > 0) {
        const double perNs = rate / 10.0 / 1e9;
        txCredit = qMin(txCredit + double(now - lastFlushNs) * perNs, qMax(double(TxFifo), rate / 10.0 / 50));
        n = qMin(n, int(txCredit));
        txCredit -= n;
    }
    lastFlushNs = now;
    if (n > 0 && peer)
        peer->send(txQueue.left(n));
    txQueue.remove(0, n);
}

void SimMcuPersona::drainTransmit()
{
    txQueue += mcu.takeTransmitted();
    if (!txQueue.isEmpty() && peer)
        peer->send(txQueue);
    txQueue.clear();
}

void SimMcuPersona::slice()
{
    SimMcu::Result r = SimMcu::WaitingForInput;
    if (txQueue.size() <= TxFifo)
        r = mcu.run(sliceBudget);
    flushTransmit();
    if (r == SimMcu::Faulted || r == SimMcu::Returned) {
        drainTransmit();
        running = false;
        timer.stop();
    } else if (!txQueue.isEmpty()) {
        timer.setInterval(1); // the line is busy
    } else if (r == SimMcu::Spinning || r == SimMcu::WaitingForInput) {
        timer.setInterval(2); // idle: look again soon, without burning the CPU
    } else {
        timer.setInterval(0);
    }
}
