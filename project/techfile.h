#ifndef TECHFILE_H
#define TECHFILE_H

#include <QString>
#include <QStringList>
#include <QVector>

class QTextStream;

// One #define line of a technology file: its name, its value text and the
// number the value reads as.
struct TechDefinition
{
    QString name;
    QString value;
    qint32 number = 0;
};

// The definitions of a technology file in file order, and the lines that
// define a name without a value (each one a format error).
struct TechFileText
{
    QVector<TechDefinition> definitions;
    QStringList formatErrors;
};

// The technology file's number forms: decimal, else hexadecimal (optional
// 0x), else binary, with an optional sign; 0 when none fits. Low 32 bits.
qint32 techNumber(const QString& value);

TechFileText parseTechFile(QTextStream& in);

// The twelve keys that fill the main window's members; every other name is a
// module register.
bool isTechKey(const QString& name);

// "Start Address : ... End Address : ... Max Count : ..." of a memory range.
QString techRangeLabel(qint32 start, qint32 size);

#endif // TECHFILE_H
