/*
 * Interprets MIPS-I code one instruction per step(), which run() repeats until its budget ends, a
 * stop is requested or the program spins. A step settles interrupts and hooks first, then fetches
 * through load(), advances the pc/npc pair and hands the word to execute(). Memory accesses try
 * the flat regions and fall back to the bus. Failures come back as false with badVAddr set, and
 * the caller turns them into raise(), which redirects to the exception vector. Loaded values pass
 * from loadReg to pendingReg and reach the register file one instruction late.
 */
#include "simcore.h"

#include <cstdio>
#include <cstring>

namespace {
const uint32_t BranchSelf = 0x1000FFFFu; // b . (beq $0,$0,-1)

int32_t sext16(uint32_t v) { return int16_t(v & 0xFFFF); }

std::string hex(uint32_t v)
{
    char text[12];
    snprintf(text, sizeof text, "%x", v);
    return text;
}
}

// The core keeps only the pointer, so data must outlive its use here. The slot is an index from 0
// to 3, and the lowest matching slot wins where regions overlap.
void SimCore::setRegion(int slot, uint32_t base, uint32_t size, uint8_t* data, bool writable)
{
    regions[slot] = Region{base, size, data, writable};
}

void SimCore::setHooks(const uint32_t* pcs, int count)
{
    hookCount = count < MaxHooks ? count : MaxHooks;
    for (int i = 0; i < hookCount; i++)
        hooks[i] = pcs[i];
}

bool SimCore::isHook(uint32_t address) const
{
    for (int i = 0; i < hookCount; i++)
        if (hooks[i] == address)
            return true;
    return false;
}

// Regions, hooks, irqLine, exceptionVector and the executed count survive a reset.
void SimCore::reset(uint32_t startPc)
{
    memset(regs, 0, sizeof regs);
    hi = lo = 0;
    status = cause = epc = badVAddr = 0;
    pendingReg = loadReg = 0;
    lastException = -1;
    setPc(startPc);
}

void SimCore::call(uint32_t target, uint32_t returnAddress, uint32_t sp)
{
    regs[31] = returnAddress;
    regs[29] = sp;
    // A load still in flight is dropped, or it would land after the jump and could overwrite the
    // new ra or sp.
    pendingReg = 0;
    setPc(target);
}

uint8_t* SimCore::find(uint32_t address, int size, bool forWrite)
{
    for (Region& r : regions) {
        // The subtraction is unsigned, so an address below the base wraps to a huge offset and
        // fails the first test. The second test rejects an access that starts inside but runs past
        // the end, such as 4 bytes at size - 2.
        if (r.data && address - r.base < r.size && address - r.base + uint32_t(size) <= r.size) {
            if (forWrite && !r.writable)
                return nullptr;
            return r.data + (address - r.base);
        }
    }
    return nullptr;
}

// Regions are aligned memory; the bus (peripheral registers) takes any address.
bool SimCore::load(uint32_t address, int size, uint32_t& value)
{
    if (const uint8_t* p = find(address, size, false)) {
        // Sizes are powers of two, so size - 1 masks the bits that must be zero. A misaligned
        // access inside a region fails here without trying the bus.
        if (address & uint32_t(size - 1)) {
            badVAddr = address;
            return false;
        }
        value = size == 4 ? uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                : size == 2 ? uint32_t(p[0] | p[1] << 8) : p[0];
        return true;
    }
    if (bus && bus->read(address, size, value))
        return true;
    badVAddr = address;
    return false;
}

bool SimCore::store(uint32_t address, int size, uint32_t value)
{
    if (uint8_t* p = find(address, size, true)) {
        if (address & uint32_t(size - 1)) {
            badVAddr = address;
            return false;
        }
        for (int i = 0; i < size; i++)
            p[i] = uint8_t(value >> (8 * i));
        return true;
    }
    if (bus && bus->write(address, size, value))
        return true;
    badVAddr = address;
    return false;
}

bool SimCore::fetch(uint32_t address, uint32_t& insn)
{
    // Checked here because load() tests alignment only inside regions. The low bits left in
    // badVAddr also let step() tell an address error from a bus error.
    if (address & 3) {
        badVAddr = address;
        return false;
    }
    return load(address, 4, insn);
}

void SimCore::raise(int code, uint32_t faultPc, bool delaySlot)
{
    lastException = code;
    lastFault = "exception " + std::to_string(code) + " at " + hex(faultPc);
    // A plain fault at 0x100 gives EPC 0x104. A fault at 0x104 in the slot of a branch at 0x100
    // gives EPC 0x104 too, and Cause bit 31 tells the two apart.
    const uint32_t at = delaySlot ? faultPc - 4 : faultPc;
    epc = at + 4;
    cause = (cause & 0x0000FF00u) | (uint32_t(code) << 2) | (delaySlot ? 0x80000000u : 0);
    // The low status bits move up by two, which clears the interrupt enable: 0xFF01 becomes
    // 0xFF04. The rfe in execute() moves them back.
    status = (status & ~0x3Fu) | ((status & 0xFu) << 2);
    // The previous instruction completed: its load lands; this one's does not.
    if (pendingReg)
        regs[pendingReg] = pendingValue;
    pendingReg = 0;
    loadReg = 0;
    // Tells step() to skip its own load-delay handling, which is already settled here.
    excepted = true;
    setPc(exceptionVector);
    if (code != ExcInterrupt && bus)
        bus->exceptionRaised(code);
}

void SimCore::step()
{
    if (irqLine)
        cause |= 0x400u;
    else
        cause &= ~0x400u;
    const bool delay = inDelaySlot();
    // An interrupt waits while a delay slot is due, because resuming at the slot alone would lose
    // the branch target. Otherwise it needs the enable bit and a pending bit whose mask bit is
    // set, such as cause 0x400 with status 0xFF01.
    if ((status & 1) && (cause & status & 0xFF00u) && !delay) {
        raise(ExcInterrupt, pcReg, false);
        return;
    }
    const uint32_t cur = pcReg;
    // Hooks run after the interrupt test and before the fetch. A hook that raises irqLine and
    // returns true leaves the pc in place, so the next step can take the interrupt ahead of the
    // same instruction.
    for (int i = 0; i < hookCount; i++)
        if (hooks[i] == cur && bus && bus->beforeInstruction(cur))
            return;
    uint32_t insn;
    if (!fetch(cur, insn)) {
        raise(badVAddr & 3 ? ExcAddressLoad : ExcBusFetch, cur, delay);
        return;
    }
    // Advancing before execute() gives branches their delay slot. For a branch at 0x100 to 0x200,
    // pc becomes 0x104 and the branch replaces npc 0x108 with 0x200, so the slot runs first.
    pcReg = npcReg;
    npcReg += 4;
    executed++;
    if (trace && (status & 1u))
        trace->push_back(cur);
    destReg = 0;
    loadReg = 0;
    excepted = false;
    // The earlier load is held back until execute() has read its operands, so the instruction
    // right after a load still sees the old register value.
    const int delayedReg = pendingReg;
    const uint32_t delayedValue = pendingValue;
    execute(insn, cur, delay);
    if (excepted)
        return;
    // The previous load lands now, unless this instruction wrote the register itself.
    if (delayedReg && delayedReg != destReg)
        regs[delayedReg] = delayedValue;
    pendingReg = loadReg;
    pendingValue = loadValue;
    regs[0] = 0;
}

SimCore::Stop SimCore::run(long budget)
{
    stopRequested = false;
    // The budget counts steps, so an interrupt entry or a hook that takes over uses it up without
    // adding to executed. A stop() made during a step lets that step finish.
    for (long i = 0; i < budget; i++) {
        if (stopRequested)
            return Stopped;
        step();
        // Just past a branch to itself: its slot is a nop, no interrupt can
        // come and no hook watches the branch.
        if (npcReg + 4 == pcReg && !((status & 1) && irqLine) && !isHook(npcReg)) {
            // For a branch at 0x100 to itself, pc is now 0x104 and npc is 0x100. Other jumps can
            // give the same pair, so the instruction words are compared too.
            uint32_t insn, slot;
            if (load(npcReg, 4, insn) && insn == BranchSelf && load(pcReg, 4, slot) && slot == 0) {
                // Running the slot brings pc back to the branch and out of the delay slot, so a
                // later interrupt can be taken at once.
                step();
                return SpinLoop;
            }
        }
    }
    return BudgetUsed;
}

void SimCore::setLoad(int r, uint32_t v)
{
    if (r) {
        loadReg = r;
        loadValue = v;
    }
}

void SimCore::execute(uint32_t insn, uint32_t cur, bool delay)
{
    const uint32_t op = insn >> 26, rs = (insn >> 21) & 31, rt = (insn >> 16) & 31, rd = (insn >> 11) & 31;
    const uint32_t sa = (insn >> 6) & 31, fn = insn & 63, imm = insn & 0xFFFF;
    // Both operands are copied before anything is written, so jalr or a linking branch that
    // overwrites its own source still uses the old value.
    const uint32_t s = regs[rs], t = regs[rt];
    const uint32_t simm = uint32_t(sext16(imm));
    // Offsets count words from the delay slot. In 0x1000FFFF the offset is -1, giving cur + 4 - 4,
    // the branch itself.
    const uint32_t btarget = cur + 4 + (simm << 2);
    // Recording destReg keeps an older pending load from overwriting this newer result.
    auto set = [&](uint32_t r, uint32_t v) {
        if (r) {
            regs[r] = v;
            destReg = int(r);
        }
    };
    auto fault = [&](int code) { raise(code, cur, delay); };
    auto branch = [&](bool taken) {
        if (taken)
            npcReg = btarget;
    };
    uint32_t value;
    switch (op) {
    case 0:
        switch (fn) {
        case 0: set(rd, t << sa); break;
        case 2: set(rd, t >> sa); break;
        case 3: set(rd, uint32_t(int32_t(t) >> sa)); break;
        case 4: set(rd, t << (s & 31)); break;
        case 6: set(rd, t >> (s & 31)); break;
        case 7: set(rd, uint32_t(int32_t(t) >> (s & 31))); break;
        case 8: npcReg = s; break;
        case 9: npcReg = s; set(rd, cur + 8); break;
        case 12: fault(ExcSyscall); break;
        case 13: fault(ExcBreak); break;
        case 16: set(rd, hi); break;
        case 17: hi = s; break;
        case 18: set(rd, lo); break;
        case 19: lo = s; break;
        // The product needs 64 bits, and signedness changes its upper half: 0xFFFFFFFF times 2
        // gives hi 0xFFFFFFFF here but hi 1 in the unsigned case below.
        case 24: { const int64_t p = int64_t(int32_t(s)) * int32_t(t); lo = uint32_t(p); hi = uint32_t(uint64_t(p) >> 32); break; }
        case 25: { const uint64_t p = uint64_t(s) * t; lo = uint32_t(p); hi = uint32_t(p >> 32); break; }
        // Both special cases must be caught before dividing, since they are undefined in C++ and
        // can crash the host. Otherwise -7 / 2 gives lo -3 and hi -1.
        case 26:
            // Division by zero and the one overflowing case leave results the
            // hardware defines loosely; keep them deterministic.
            if (t == 0) { lo = int32_t(s) < 0 ? 1 : 0xFFFFFFFFu; hi = s; }
            else if (s == 0x80000000u && t == 0xFFFFFFFFu) { lo = s; hi = 0; }
            else { lo = uint32_t(int32_t(s) / int32_t(t)); hi = uint32_t(int32_t(s) % int32_t(t)); }
            break;
        case 27:
            if (t == 0) { lo = 0xFFFFFFFFu; hi = s; }
            else { lo = s / t; hi = s % t; }
            break;
        case 32: {
            const uint32_t r = s + t;
            // A sum overflows when its sign differs from both operands, as in 0x7FFFFFFF + 1 =
            // 0x80000000. The fault leaves rd unchanged.
            if (((s ^ r) & (t ^ r)) >> 31) { fault(ExcOverflow); break; }
            set(rd, r);
            break;
        }
        case 33: set(rd, s + t); break;
        case 34: {
            const uint32_t r = s - t;
            // A difference overflows when the operands differ in sign and the result's sign
            // differs from s, as in 0x80000000 - 1 = 0x7FFFFFFF.
            if (((s ^ t) & (s ^ r)) >> 31) { fault(ExcOverflow); break; }
            set(rd, r);
            break;
        }
        case 35: set(rd, s - t); break;
        case 36: set(rd, s & t); break;
        case 37: set(rd, s | t); break;
        case 38: set(rd, s ^ t); break;
        case 39: set(rd, ~(s | t)); break;
        case 42: set(rd, int32_t(s) < int32_t(t)); break;
        case 43: set(rd, s < t); break;
        default: fault(ExcReserved);
        }
        break;
    case 1:
        switch (rt) {
        case 0: branch(int32_t(s) < 0); break;
        case 1: branch(int32_t(s) >= 0); break;
        // The link register is written whether or not the branch is taken.
        case 16: set(31, cur + 8); branch(int32_t(s) < 0); break;
        case 17: set(31, cur + 8); branch(int32_t(s) >= 0); break;
        default: fault(ExcReserved);
        }
        break;
    // pcReg already points at the delay slot, so the upper four bits come from there.
    case 2: npcReg = (pcReg & 0xF0000000u) | ((insn & 0x3FFFFFF) << 2); break;
    case 3: npcReg = (pcReg & 0xF0000000u) | ((insn & 0x3FFFFFF) << 2); set(31, cur + 8); break;
    case 4: branch(s == t); break;
    case 5: branch(s != t); break;
    case 6: branch(int32_t(s) <= 0); break;
    case 7: branch(int32_t(s) > 0); break;
    case 8: {
        const uint32_t r = s + simm;
        if (((s ^ r) & (simm ^ r)) >> 31) { fault(ExcOverflow); break; }
        set(rt, r);
        break;
    }
    case 9: set(rt, s + simm); break;
    case 10: set(rt, int32_t(s) < int32_t(simm)); break;
    // The immediate is sign-extended and then compared unsigned, so 0xFFFF stands for 0xFFFFFFFF.
    case 11: set(rt, s < simm); break;
    case 12: set(rt, s & imm); break;
    case 13: set(rt, s | imm); break;
    case 14: set(rt, s ^ imm); break;
    case 15: set(rt, imm << 16); break;
    case 16: // coprocessor 0
        if (rs == 0) {        // mfc0: arrives after the load delay, like a load
            value = rd == 12 ? status : rd == 13 ? cause : rd == 14 ? epc : rd == 8 ? badVAddr
                    : rd == 15 ? 0x00000200u : 0;
            setLoad(int(rt), value);
        } else if (rs == 4) { // mtc0
            // Writes act at once, without a delay. Only the two software interrupt bits of Cause
            // can be written; bit 10 follows irqLine. Writes to other registers are ignored.
            if (rd == 12)
                status = t;
            else if (rd == 13)
                cause = (cause & ~0x300u) | (t & 0x300u);
            else if (rd == 14)
                epc = t;
        } else if (rs == 16 && fn == 16) { // rfe
            // Undoes the shift made in raise(): 0xFF04 becomes 0xFF01. With rfe in the slot of a
            // jump, pcReg already holds the jump target that is reported to the bus.
            status = (status & ~0xFu) | ((status >> 2) & 0xFu);
            if (bus)
                bus->returnedFromException(pcReg);
        } else {
            fault(ExcReserved);
        }
        break;
    case 17: case 18: case 19:
        fault(ExcCoprocessor);
        break;
    case 32: case 33: case 35: case 36: case 37: {
        const int size = op == 35 ? 4 : (op == 33 || op == 37) ? 2 : 1;
        if (!load(s + simm, size, value)) {
            // The second lookup separates a misaligned region access, an address error, from an
            // address the bus refused.
            fault(badVAddr & uint32_t(size - 1) && find(badVAddr, size, false) ? ExcAddressLoad : ExcBusData);
            break;
        }
        if (op == 32) value = uint32_t(int8_t(value));
        if (op == 33) value = uint32_t(int16_t(value));
        setLoad(int(rt), value);
        break;
    }
    case 34: case 38: { // lwl, lwr (little-endian)
        // To load the word at 0x102, lwl at 0x105 has k = 1 and puts bytes 0x104 and 0x105 in the
        // upper half; lwr at 0x102 has k = 2 and puts bytes 0x102 and 0x103 in the lower half.
        const uint32_t address = s + simm, aligned = address & ~3u, k = address & 3;
        if (!load(aligned, 4, value)) { fault(ExcBusData); break; }
        // A pair lwl/lwr merges into the value still in its load delay.
        const uint32_t old = (pendingReg && pendingReg == int(rt)) ? pendingValue : t;
        uint32_t r;
        if (op == 34) {
            const uint32_t shift = 8 * (3 - k);
            r = (old & ~(0xFFFFFFFFu << shift)) | (value << shift);
        } else {
            const uint32_t shift = 8 * k;
            r = (old & ~(0xFFFFFFFFu >> shift)) | (value >> shift);
        }
        setLoad(int(rt), r);
        break;
    }
    case 40: if (!store(s + simm, 1, t)) fault(ExcBusData); break;
    case 41:
        if (!store(s + simm, 2, t))
            fault(badVAddr & 1 && find(badVAddr, 2, false) ? ExcAddressStore : ExcBusData);
        break;
    case 43:
        if (!store(s + simm, 4, t))
            fault(badVAddr & 3 && find(badVAddr, 4, false) ? ExcAddressStore : ExcBusData);
        break;
    case 42: case 46: { // swl, swr (little-endian)
        const uint32_t address = s + simm, aligned = address & ~3u, k = address & 3;
        // The untouched bytes come from reading the whole word first, so the bus sees a 4-byte
        // read and then a 4-byte write. With k = 2, swr keeps the word's low half and stores the
        // register's low half above it.
        if (!load(aligned, 4, value)) { fault(ExcBusData); break; }
        uint32_t r;
        if (op == 42) {
            const uint32_t shift = 8 * (3 - k);
            r = (value & ~(0xFFFFFFFFu >> shift)) | (t >> shift);
        } else {
            const uint32_t shift = 8 * k;
            r = (value & ~(0xFFFFFFFFu << shift)) | (t << shift);
        }
        if (!store(aligned, 4, r)) fault(ExcBusData);
        break;
    }
    default:
        fault(ExcReserved);
    }
}
