#ifndef PROJECTFILES_H
#define PROJECTFILES_H

// Small file helpers of the project tests.

#include <QtTest>

// Writes a file, creating its folder.
inline void writeFile(const QString& path, const QByteArray& text = QByteArray())
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(text);
}

// The bytes of a file, "<missing>" when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

#endif // PROJECTFILES_H
