#include "variablerecord.h"

VariableRecord::VariableRecord(QString address, QString name, QString file, QString function,
                               int typeKind, uint mask, int shift)
    : address(QVariant(address)), name(name), file(file), function(function),
      location(address), typeKind(typeKind), mask(mask), shift(shift)
{
    if (file.isEmpty())
        scope = GlobalScope;
    else
        scope = function.isEmpty() ? FileScope : FunctionScope;
}

namespace {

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
