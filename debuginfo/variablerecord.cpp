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
