/*
 * Reads number texts into signed 64-bit values, calculates in unsigned arithmetic and returns
 * hexadecimal text or the low 32 bits. The two-operand functions share readPair(), which also
 * fills the optional ok.
 */
#include "hexhelpers.h"

#include <QFileInfo>

namespace {

bool readNumber(const QString& text, int base, qint64* value)
{
    bool ok = false;
    *value = text.toLongLong(&ok, base);
    return ok;
}

// Two operands in base 16; false when either does not read.
bool readPair(const QString& a, const QString& b, qint64* x, qint64* y, bool* ok)
{
    // When a does not read, b is not tried and *y stays unset, so callers must return before using
    // either value.
    const bool good = readNumber(a, 16, x) && readNumber(b, 16, y);
    if (ok)
        *ok = good;
    return good;
}

// Negative values come out as their 64-bit two's complement.
QString writeHex(quint64 value) { return QString::number(value, 16); }

// Signed overflow is undefined in C++, while unsigned arithmetic wraps modulo 2^64.
quint64 wrapAdd(qint64 a, qint64 b) { return quint64(a) + quint64(b); }
quint64 wrapSub(qint64 a, qint64 b) { return quint64(a) - quint64(b); }

} // namespace

QString hexAdd(QString a, QString b, bool* ok)
{
    qint64 x, y;
    if (!readPair(a, b, &x, &y, ok))
        return QString("");
    return writeHex(wrapAdd(x, y));
}

int hexAddValue(QString a, QString b, bool* ok)
{
    qint64 x, y;
    if (!readPair(a, b, &x, &y, ok))
        return 0;
    // Keeps the low 32 bits: "ffffffff" + "1" is 100000000 in hexadecimal and comes out as 0.
    return int(quint32(wrapAdd(x, y)));
}

QString hexSub(QString a, QString b, bool* ok)
{
    qint64 x, y;
    if (!readPair(a, b, &x, &y, ok))
        return QString("");
    const qint64 diff = qint64(wrapSub(x, y));
    // For "5" - "7" the difference is -2; readPair() has already set *ok to true, so it is turned
    // back here.
    if (diff < 0) {
        if (ok)
            *ok = false;
        return QString("");
    }
    return writeHex(quint64(diff));
}

int hexSubValue(QString a, QString b, bool* ok)
{
    qint64 x, y;
    if (!readPair(a, b, &x, &y, ok))
        return 0;
    return int(quint32(wrapSub(x, y)));
}

bool isHex(QString s)
{
    qint64 v;
    return readNumber(s, 16, &v);
}

bool isDec(QString s)
{
    qint64 v;
    return readNumber(s, 10, &v);
}

QString decToHex(QString s)
{
    qint64 v;
    if (!readNumber(s, 10, &v))
        return QString("");
    return writeHex(quint64(v));
}

int hexToInt(QString s)
{
    qint64 v;
    if (!readNumber(s, 16, &v))
        return 0;
    return int(quint32(quint64(v)));
}

bool fileExists(QString path)
{
    QFileInfo info(path);
    return info.exists() && info.isFile();
}
