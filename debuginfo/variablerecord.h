#ifndef VARIABLERECORD_H
#define VARIABLERECORD_H

#include <QString>
#include <QVariant>

// One variable, core register, module register or watched word of the target.
struct VariableRecord
{
    // Where a variable lives (scope).
    enum ScopeKind { GlobalScope = 0, FileScope = 1, FunctionScope = 2 };

    VariableRecord() = default;
    VariableRecord(QString address, QString name, QString file, QString function,
                   int typeKind, uint mask, int shift);

    // Orders by address read as a hexadecimal number (0 when it is none).
    bool operator<(const VariableRecord& other) const;

    QVariant address;   // address text (offset from the frame base for a local)
    QString name;
    QString file;
    QString function;
    QString location;   // the address text as the record was made
    QVariant value;     // invalid until read from the target
    int scope = GlobalScope;
    int typeKind = 10;  // unresolved
    uint mask = 0xffffffffu;
    int shift = 0;
};

#endif // VARIABLERECORD_H
