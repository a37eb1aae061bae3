#ifndef MEMORYMAP_H
#define MEMORYMAP_H

// The technology's memory as the monitor's commands reach it: RAM, flash,
// the NRV area of the flash and the block of the module registers (from the
// 4 KB boundary below the highest register up to it). An address outside
// them is never sent: the MCU's access there faults inside its monitor,
// whose answer then never comes or comes out of step.

#include <QString>
#include <QVector>

#include "variablerecord.h"

class MemoryMap
{
public:
    // The NRV area of the flash, written with the flash commands as well.
    static constexpr quint32 NrvBase = 0x10200000;
    static constexpr quint32 NrvSize = 0x10000;
    // The technology's registers lie in one block of this size at most.
    static constexpr quint32 RegisterBlockAlign = 0x1000;

    MemoryMap(int ramBase, int ramSize, int flashBase, int flashSize, const QVector<VariableRecord>& registers);

    // A technology is loaded: RAM and flash have sizes.
    bool known() const { return ramSize > 0 && flashSize > 0; }
    // The bytes from start on lie in RAM, flash or the NRV area, or each is a register.
    bool holds(quint64 start, quint64 bytes) const;
    bool inMemory(quint64 start, quint64 bytes) const;
    bool inRegisters(quint64 start, quint64 bytes) const;
    // The register block; false when the technology names no register.
    bool registerBlock(quint32& low, quint32& high) const;
    // "RAM 1000000 to 1001fff, flash ..., NRV ..., or the registers ..."
    QString regions() const;
    // The refusal of the bytes from start on, said by what: "<what>: <shown>
    // lies outside the memory map: <regions>"; empty when they are inside.
    QString outside(const QString& what, const QString& shown, quint64 start, quint64 bytes) const;

    // An address as typed: hexadecimal digits with an optional 0x or 0X, at
    // most 32 bits. False for anything else (a sign, other characters).
    static bool parseAddress(const QString& text, quint32* address);
    // The form the monitor's commands take: lower-case digits, no prefix,
    // no leading zeros.
    static QString wire(quint32 address) { return QString::number(address, 16); }

private:
    quint32 ramBase;
    quint64 ramSize;
    quint32 flashBase;
    quint64 flashSize;
    bool haveRegisters = false;
    quint32 regLow = 0;
    quint32 regHigh = 0;
};

class Tarvik;
// The memory map of the window's technology as it stands.
MemoryMap memoryMapOf(const Tarvik* w);

#endif // MEMORYMAP_H
