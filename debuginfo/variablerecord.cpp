/*
 * Describes one value in the target's memory and turns its raw bytes into a number. valueSpan()
 * tells how many bytes the mask reaches, valueFromBytes() joins them and cuts the field out, and
 * number() then extends the sign. Mask and shift must be the same throughout. Records sort by
 * numeric address.
 */
#include "variablerecord.h"

VariableRecord::VariableRecord(QString address, QString name, QString file, QString function,
                               int typeKind, quint64 mask, int shift)
    : address(QVariant(address)), name(name), file(file), function(function),
      location(address), typeKind(typeKind), mask(mask), shift(shift)
{
    if (file.isEmpty())
        scope = GlobalScope;
    else
        scope = function.isEmpty() ? FileScope : FunctionScope;
}

namespace {

// Text that is no hex number counts as address 0 and so sorts first.
quint64 addressValue(const QVariant& address)
{
    QString text = address.toString().trimmed();
    if (text.startsWith("0x") || text.startsWith("0X"))
        text = text.mid(2);
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 16);
    return ok ? value : 0;
}

} // namespace

bool VariableRecord::operator<(const VariableRecord& other) const
{
    return addressValue(address) < addressValue(other.address);
}

qint64 VariableRecord::number(quint64 bits) const
{
    // Mask 0x38 with shift 3 gives a width of 3, so signed bits 5 become 5 - 8 = -3. A full 64-bit
    // field is only cast, since shifting by 64 is undefined.
    const quint64 field = mask >> shift;
    int width = 0;
    while (width < 64 && (field >> width) != 0)
        ++width;
    if (!isSigned || width == 0 || width >= 64)
        return qint64(bits);
    bits &= (quint64(1) << width) - 1;
    return (bits >> (width - 1)) & 1 ? qint64(bits) - (qint64(1) << width) : qint64(bits);
}

const char* const NotReadText = "not read";

// Mask 0x3ff00 needs 3 bytes; a mask of 0 still gives 1.
int valueSpan(quint64 mask)
{
    int bytes = 1;
    while (bytes < 8 && (mask >> (8 * bytes)) != 0)
        ++bytes;
    return bytes;
}

quint64 valueFromBytes(const QByteArray& bytes, quint64 mask, int shift)
{
    // The lowest byte comes first; bytes that are absent count as zero.
    quint64 bits = 0;
    for (int i = 0; i < 8 && i < bytes.size(); ++i)
        bits |= quint64(quint8(bytes.at(i))) << (8 * i);
    return (bits & mask) >> shift;
}
