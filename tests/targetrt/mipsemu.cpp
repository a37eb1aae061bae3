#include "mipsemu.h"
#include "hostmcu.h"
#include "mcu.h"

#include <QFile>
#include <algorithm>
#include <iterator>
#include <cstring>

namespace {
const uint32_t kFlashSize = 0x20000;
const uint32_t kBranchSelf = 0x1000FFFF; // b . (beq $0,$0,-1)
const uint32_t kRomRoutines[] = {ROM_FLASH_WRITE, ROM_FLASH_ERASE, ROM_FLASH_WRITE_OLD};

uint32_t le32(const uchar *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uchar *p) { return uint16_t(p[0] | p[1] << 8); }
int32_t sext16(uint32_t v) { return int16_t(v & 0xFFFF); }

QString hex(uint32_t v) { return QString::number(v, 16); }
}

MipsEmu::MipsEmu() : m_flash(int(kFlashSize), '\xFF'), m_ram(int(MCU_RAM_SIZE), '\0') {}

bool MipsEmu::loadElf(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    const QByteArray elf = f.readAll();
    const uchar *d = reinterpret_cast<const uchar *>(elf.constData());
    if (elf.size() < 52 || memcmp(d, "\x7f" "ELF\x01\x01", 6) != 0 || le16(d + 18) != 8) {
        *error = "not a 32-bit little-endian MIPS ELF file";
        return false;
    }
    m_entry = le32(d + 24);
    const uint32_t phoff = le32(d + 28);
    const int phentsize = le16(d + 42), phnum = le16(d + 44);
    for (int i = 0; i < phnum; i++) {
        const uchar *ph = d + phoff + i * phentsize;
        if (le32(ph) != 1) // PT_LOAD
            continue;
        const uint32_t offset = le32(ph + 4), paddr = le32(ph + 12), filesz = le32(ph + 16);
        for (uint32_t k = 0; k < filesz; k++)
            *bytes(paddr + k, 1) = d[offset + k];
    }
    // symbol table
    const uint32_t shoff = le32(d + 32);
    const int shentsize = le16(d + 46), shnum = le16(d + 48);
    for (int i = 0; i < shnum && shoff; i++) {
        const uchar *sh = d + shoff + i * shentsize;
        if (le32(sh + 4) != 2) // SHT_SYMTAB
            continue;
        const uchar *strtab = d + le32(d + shoff + le32(sh + 24) * shentsize + 16);
        for (uint32_t off = 0; off + 16 <= le32(sh + 20); off += 16) {
            const uchar *sym = d + le32(sh + 16) + off;
            m_symbols.insert(QString::fromLatin1(reinterpret_cast<const char *>(strtab + le32(sym))),
                             le32(sym + 4));
        }
    }
    m_pc = m_entry;
    m_npc = m_pc + 4;
    return true;
}

uint32_t MipsEmu::symbol(const QString &name) const { return m_symbols.value(name, 0); }

void MipsEmu::setFlashWord(uint32_t addr, uint32_t value) { memcpy(bytes(addr, 4), &value, 4); }

uint32_t MipsEmu::word(uint32_t addr) { return load(addr, 4, false); }

// Flash or RAM bytes, or null for the register space.
uint8_t *MipsEmu::bytes(uint32_t addr, int size)
{
    if (addr % size)
        throw MipsFault("unaligned access at " + hex(addr).toStdString());
    if (addr >= MCU_FLASH_BASE && addr + size <= MCU_FLASH_BASE + kFlashSize)
        return reinterpret_cast<uint8_t *>(m_flash.data()) + (addr - MCU_FLASH_BASE);
    if (addr >= MCU_RAM_BASE && addr + size <= MCU_RAM_BASE + MCU_RAM_SIZE)
        return reinterpret_cast<uint8_t *>(m_ram.data()) + (addr - MCU_RAM_BASE);
    return nullptr;
}

uint32_t MipsEmu::load(uint32_t addr, int size, bool sign)
{
    if (addr >= 0x1F800000u) {
        if (size != 4)
            throw MipsFault("sub-word load from register " + hex(addr).toStdString());
        return kt_host_rd32(addr);
    }
    const uint8_t *p = bytes(addr, size);
    if (!p)
        throw MipsFault("load from unmapped " + hex(addr).toStdString());
    if (size == 4)
        return le32(p);
    if (size == 2)
        return sign ? uint32_t(int16_t(le16(p))) : le16(p);
    return sign ? uint32_t(int8_t(p[0])) : p[0];
}

void MipsEmu::store(uint32_t addr, uint32_t value, int size)
{
    if (addr >= 0x1F800000u) {
        if (size == 4)
            kt_host_wr32(addr, value);
        else if (size == 2)
            kt_host_wr16(addr, value);
        else
            kt_host_wr8(addr, value);
        return;
    }
    uint8_t *p = bytes(addr, size);
    if (!p || addr >= MCU_FLASH_BASE) // flash is written through the boot ROM only
        throw MipsFault("store to " + hex(addr).toStdString());
    for (int i = 0; i < size; i++)
        p[i] = uint8_t(value >> (8 * i));
}

void MipsEmu::interrupt()
{
    if (m_npc != m_pc + 4)
        throw MipsFault("interrupt in a delay slot");
    m_epc = m_pc + 4;
    m_status = (m_status & ~0x3Fu) | ((m_status & 0xFu) << 2);
    m_pc = m_entry + 0x0C;
    m_npc = m_pc + 4;
}

MipsEmu::Stop MipsEmu::run(long maxSteps)
{
    for (long i = 0; i < maxSteps; i++) {
        if (m_pc == kReturnAddress)
            return Returned;
        const bool rom = std::find(std::begin(kRomRoutines), std::end(kRomRoutines), m_pc) != std::end(kRomRoutines);
        if (!rom && load(m_pc, 4, false) == kBranchSelf && m_npc == m_pc + 4)
            return Idle;
        if (hostmcu::idlePolls() > 50)
            return WaitingForInput;
        step();
    }
    return StepLimit;
}

MipsEmu::Stop MipsEmu::call(uint32_t addr, uint32_t sp, long maxSteps)
{
    m_r[29] = sp;
    m_r[31] = kReturnAddress;
    m_pc = addr;
    m_npc = addr + 4;
    return run(maxSteps);
}

void MipsEmu::step()
{
    const uint32_t cur = m_pc;
    for (uint32_t rom : kRomRoutines) {
        if (cur == rom) { // boot-ROM routine: record it and return
            kt_host_call(rom, m_r[4], m_r[5]);
            m_pc = m_r[31];
            m_npc = m_pc + 4;
            return;
        }
    }
    const uint32_t insn = load(cur, 4, false);
    m_pc = m_npc;
    m_npc += 4;
    const uint32_t op = insn >> 26, rs = (insn >> 21) & 31, rt = (insn >> 16) & 31, rd = (insn >> 11) & 31;
    const uint32_t sa = (insn >> 6) & 31, fn = insn & 63, imm = insn & 0xFFFF;
    const uint32_t s = m_r[rs], t = m_r[rt];
    const uint32_t simm = uint32_t(sext16(imm));
    const uint32_t btarget = cur + 4 + (simm << 2);
    uint32_t result = 0;
    int dest = -1;
    auto bad = [&]() { throw MipsFault("unknown instruction " + hex(insn).toStdString() + " at " + hex(cur).toStdString()); };
    switch (op) {
    case 0:
        switch (fn) {
        case 0: result = t << sa; dest = rd; break;
        case 2: result = t >> sa; dest = rd; break;
        case 3: result = uint32_t(int32_t(t) >> sa); dest = rd; break;
        case 4: result = t << (s & 31); dest = rd; break;
        case 6: result = t >> (s & 31); dest = rd; break;
        case 7: result = uint32_t(int32_t(t) >> (s & 31)); dest = rd; break;
        case 8: m_npc = s; break;
        case 9: m_npc = s; result = cur + 8; dest = rd; break;
        case 16: result = m_hi; dest = rd; break;
        case 17: m_hi = s; break;
        case 18: result = m_lo; dest = rd; break;
        case 19: m_lo = s; break;
        case 24: { int64_t p = int64_t(int32_t(s)) * int32_t(t); m_lo = uint32_t(p); m_hi = uint32_t(p >> 32); break; }
        case 25: { uint64_t p = uint64_t(s) * t; m_lo = uint32_t(p); m_hi = uint32_t(p >> 32); break; }
        case 26: if (t) { m_lo = uint32_t(int32_t(s) / int32_t(t)); m_hi = uint32_t(int32_t(s) % int32_t(t)); } break;
        case 27: if (t) { m_lo = s / t; m_hi = s % t; } break;
        case 32: case 33: result = s + t; dest = rd; break;
        case 34: case 35: result = s - t; dest = rd; break;
        case 36: result = s & t; dest = rd; break;
        case 37: result = s | t; dest = rd; break;
        case 38: result = s ^ t; dest = rd; break;
        case 39: result = ~(s | t); dest = rd; break;
        case 42: result = int32_t(s) < int32_t(t); dest = rd; break;
        case 43: result = s < t; dest = rd; break;
        case 13: throw MipsFault("break at " + hex(cur).toStdString());
        default: bad();
        }
        break;
    case 1:
        if (rt == 16 || rt == 17) {
            m_r[31] = cur + 8;
        }
        if (((rt & 1) == 0) == (int32_t(s) < 0))
            m_npc = btarget;
        if ((rt & ~0x11u) != 0)
            bad();
        break;
    case 2: m_npc = (m_pc & 0xF0000000u) | ((insn & 0x3FFFFFF) << 2); break;
    case 3: m_npc = (m_pc & 0xF0000000u) | ((insn & 0x3FFFFFF) << 2); result = cur + 8; dest = 31; break;
    case 4: if (s == t) m_npc = btarget; break;
    case 5: if (s != t) m_npc = btarget; break;
    case 6: if (int32_t(s) <= 0) m_npc = btarget; break;
    case 7: if (int32_t(s) > 0) m_npc = btarget; break;
    case 8: case 9: result = s + simm; dest = rt; break;
    case 10: result = int32_t(s) < int32_t(simm); dest = rt; break;
    case 11: result = s < simm; dest = rt; break;
    case 12: result = s & imm; dest = rt; break;
    case 13: result = s | imm; dest = rt; break;
    case 14: result = s ^ imm; dest = rt; break;
    case 15: result = imm << 16; dest = rt; break;
    case 16:
        if (rs == 0) { // mfc0
            result = rd == 12 ? m_status : rd == 13 ? m_cause : rd == 14 ? m_epc : 0;
            dest = rt;
        } else if (rs == 4) { // mtc0
            if (rd == 12)
                m_status = t;
        } else if (rs == 16 && fn == 16) { // rfe
            m_status = (m_status & ~0xFu) | ((m_status >> 2) & 0xFu);
        } else {
            bad();
        }
        break;
    case 32: result = load(s + simm, 1, true); dest = rt; break;
    case 33: result = load(s + simm, 2, true); dest = rt; break;
    case 35: result = load(s + simm, 4, false); dest = rt; break;
    case 36: result = load(s + simm, 1, false); dest = rt; break;
    case 37: result = load(s + simm, 2, false); dest = rt; break;
    case 40: store(s + simm, t, 1); break;
    case 41: store(s + simm, t, 2); break;
    case 43: store(s + simm, t, 4); break;
    default: bad();
    }
    if (dest > 0)
        m_r[dest] = result;
}
