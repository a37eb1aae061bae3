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
                   int typeKind, quint64 mask, int shift);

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
    // The value's bits from its address on (a 64-bit scalar has all 64).
    quint64 mask = 0xffffffffu;
    int shift = 0;
    bool isSigned = false;  // of a signed integer type

    // A value of this record (its bits, as masked and shifted) as a number:
    // negative when the type is signed and the value's top bit is set.
    qint64 number(quint64 bits) const;
};

// Bytes from a value's address that its mask covers (1 to 8).
int valueSpan(quint64 mask);
// A value out of the bytes read from its address on (little-endian), masked
// and shifted down.
quint64 valueFromBytes(const QByteArray& bytes, quint64 mask, int shift);
// The text a value shows when it could not be read from the target.
extern const char* const NotReadText;

#endif // VARIABLERECORD_H
