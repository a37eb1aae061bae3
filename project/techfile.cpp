/*
 * Reads the #define lines of a technology text into names, values and numbers, and formats memory
 * ranges for display. parseTechFile takes the stream to its end and passes each value through
 * techNumber; a line without a value is set aside, so one bad line does not stop the read. Nothing
 * is carried from one call to the next except constant patterns and the key list.
 */
#include "techfile.h"

#include <QRegExp>
#include <QTextStream>

qint32 techNumber(const QString& value)
{
    bool ok = false;
    qlonglong n = value.toLongLong(&ok, 10);
    if (!ok) {
        QString digits = value;
        bool negative = false;
        if (digits.startsWith('+') || digits.startsWith('-')) {
            negative = digits.startsWith('-');
            digits.remove(0, 1);
        }
        QString hex = digits;
        if (hex.startsWith("0x") || hex.startsWith("0X"))
            hex.remove(0, 2);
        // Only hexadecimal digits: toULongLong alone would take another sign or prefix.
        if (QRegExp("[0-9a-fA-F]+").exactMatch(hex))
            n = qlonglong(hex.toULongLong(&ok, 16));
        // Reached only when decimal and hexadecimal both failed, so 101 is the decimal 101 here.
        // Binary serves long digit strings: a 1 followed by 31 zeros overflows both earlier forms
        // and reads as 0x80000000.
        if (!ok && QRegExp("[01]+").exactMatch(digits))
            n = qlonglong(digits.toULongLong(&ok, 2));
        if (!ok)
            return 0;
        // Negated in unsigned arithmetic: -0x8000000000000000 has no signed negation.
        if (negative)
            n = qlonglong(0 - quint64(n));
    }
    // Wraps instead of clamping: 0xFFFFFFFF gives -1 and 4294967296 gives 0.
    return qint32(quint32(quint64(n)));
}

TechFileText parseTechFile(QTextStream& in)
{
    static const QRegExp definePrefix("^\\s*#define\\s+");
    static const QRegExp blanks("[ \\t]+");
    TechFileText result;
    while (!in.atEnd()) {
        QString line = in.readLine();
        const QString start = line.trimmed();
        if (start.startsWith("//") || !start.startsWith("#define"))
            continue;
        line.remove(definePrefix);
        const QStringList fields = line.split(blanks);
        if (fields.size() < 2) {
            // The stored text has already lost its #define prefix.
            result.formatErrors.append(line);
            continue;
        }
        TechDefinition definition;
        definition.name = fields.at(0);
        definition.value = fields.at(1);
        definition.number = techNumber(definition.value);
        result.definitions.append(definition);
    }
    return result;
}

bool isTechKey(const QString& name)
{
    static const QStringList keys = {
        "RAM_INT_BASE",       "RAM_SIZE",          "FLASH_INT_BASE",           "FLASH_SIZE",
        "ERASE_WAIT_TIME",    "HALVO_UART_MAX",    "HALVO_UART_MIN",           "APP_HANDLE_ADDR_4ROMLOAD",
        "APP_HANDLE_ADDR_4FLASHLOAD", "APP_HANDLE_ADDR", "USER_INTERRUPT_ADDR", "APP_DATA_HANDLE_ADDR"};
    return keys.contains(name);
}

QString techRangeLabel(qint32 start, qint32 size)
{
    // Unsigned, so that addresses from 0x80000000 up do not show as negative. The end is the first
    // address past the range: start 0x400000 with size 0x8000 shows 400000, 408000 and a count of
    // 8192.
    const quint32 end = quint32(start) + quint32(size);
    // The views' Count is in words: so is the most it may be.
    return "Start Address : " + QString::number(quint32(start), 16) +
           "   End Address : " + QString::number(end, 16) + "   Max Count : " + QString::number(quint32(size) / 4);
}
