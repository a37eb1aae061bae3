/*
 * Decides whether a range of target addresses may be accessed, and words the refusal when it may
 * not. The constructor copies the sizes and derives the register block once; holds() tests a range
 * against them and outside() turns the result into text. A map is a snapshot, so memoryMapOf() has
 * to be called again after another technology is loaded.
 */
#include "memorymap.h"

#include <QRegularExpression>

#include "tarvik.h"

MemoryMap::MemoryMap(int ramBase, int ramSize, int flashBase, int flashSize,
                     const QVector<VariableRecord>& registers)
    : ramBase(quint32(ramBase)), ramSize(quint64(qMax(ramSize, 0))), flashBase(quint32(flashBase)),
      flashSize(quint64(qMax(flashSize, 0)))
{
    for (const VariableRecord& reg : registers) {
        bool ok = false;
        const quint32 at = reg.address.toString().toUInt(&ok, 16);
        if (ok) {
            regHigh = qMax(regHigh, at);
            haveRegisters = true;
        }
    }
    // Clears the low 12 bits: a highest register at 4001f3c8 gives a block from 4001f000.
    // Registers below that boundary do not widen the block.
    regLow = regHigh & ~(RegisterBlockAlign - 1);
}

bool MemoryMap::registerBlock(quint32& low, quint32& high) const
{
    low = regLow;
    high = regHigh;
    return haveRegisters;
}

bool MemoryMap::inMemory(quint64 start, quint64 bytes) const
{
    // The range must fit into one region; one that runs from a region into the next is refused
    // even if the two touch.
    const struct { quint64 base, size; } regions[] = {{ramBase, ramSize}, {flashBase, flashSize}, {NrvBase, NrvSize}};
    for (const auto& r : regions) {
        if (start >= r.base && start + bytes <= r.base + r.size)
            return true;
    }
    return false;
}

bool MemoryMap::inRegisters(quint64 start, quint64 bytes) const
{
    // regHigh itself is inside, so the last byte is compared; for zero bytes that sum would name
    // the byte before start.
    return haveRegisters && bytes > 0 && start >= regLow && start + bytes - 1 <= regHigh;
}

bool MemoryMap::holds(quint64 start, quint64 bytes) const
{
    return known() && (inMemory(start, bytes) || inRegisters(start, bytes));
}

QString MemoryMap::regions() const
{
    QString text = QString("RAM %1 to %2, flash %3 to %4, NRV %5 to %6")
                       .arg(ramBase, 0, 16)
                       .arg(quint64(ramBase) + ramSize - 1, 0, 16)
                       .arg(flashBase, 0, 16)
                       .arg(quint64(flashBase) + flashSize - 1, 0, 16)
                       .arg(NrvBase, 0, 16)
                       .arg(NrvBase + NrvSize - 1, 0, 16);
    if (haveRegisters)
        text += QString(", or the registers %1 to %2").arg(regLow, 0, 16).arg(regHigh, 0, 16);
    return text;
}

QString MemoryMap::outside(const QString& what, const QString& shown, quint64 start, quint64 bytes) const
{
    // Asked first, since holds() is also false without a technology and would lead to the wrong
    // message.
    if (!known())
        return what + ": no technology loaded, so its memory map is not known (load tech <name>)";
    if (holds(start, bytes))
        return QString();
    return what + ": " + shown + " lies outside the memory map: " + regions();
}

bool MemoryMap::parseAddress(const QString& text, quint32* address)
{
    // Leading zeros are dropped before the digits are counted: 0x0001000000 passes as 1000000, and
    // a lone 0 still leaves one digit. Eight digits at most cannot overflow quint32.
    static const QRegularExpression form(QStringLiteral("^(?:0[xX])?0*([0-9A-Fa-f]{1,8})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    *address = m.captured(1).toUInt(nullptr, 16);
    return true;
}

MemoryMap memoryMapOf(const Tarvik* w)
{
    return MemoryMap(w->ramBase, w->ramSize, w->flashBase, w->flashSize, w->periRegs);
}
