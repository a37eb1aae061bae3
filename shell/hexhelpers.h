#ifndef HEXHELPERS_H
#define HEXHELPERS_H

// Text helpers for hexadecimal addresses and values. Texts are read as signed
// 64-bit numbers (base 16 takes an optional sign, "0x" prefix and surrounding
// white space); results are lower-case hexadecimal without prefix. Bad input
// gives an empty string, 0 or false and a false *ok; nothing is printed.

#include <QString>

QString hexAdd(QString a, QString b, bool* ok = nullptr);
int hexAddValue(QString a, QString b, bool* ok = nullptr);
QString hexSub(QString a, QString b, bool* ok = nullptr);   // fails when a - b < 0
int hexSubValue(QString a, QString b, bool* ok = nullptr);  // low 32 bits, may be negative
bool isHex(QString s);
bool isDec(QString s);
QString decToHex(QString s);
int hexToInt(QString s);  // low 32 bits; 0 on bad input
bool fileExists(QString path);

#endif // HEXHELPERS_H
