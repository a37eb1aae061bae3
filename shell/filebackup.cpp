#include "filebackup.h"

#include <QFile>

namespace FileBackup {

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The backup of this version: the first that holds it, else the first free name.
QString findBackup(const QString& path, bool* kept)
{
    const QByteArray current = contentsOf(path);
    QString backup = path + ".backup";
    for (int n = 2; QFile::exists(backup); ++n) {
        if (contentsOf(backup) == current) {
            *kept = true;
            return backup;
        }
        backup = path + ".backup" + QString::number(n);
    }
    *kept = false;
    return backup;
}

} // namespace

QString nameFor(const QString& path)
{
    bool kept = false;
    return findBackup(path, &kept);
}

bool keep(const QString& path)
{
    if (!QFile::exists(path))
        return true;
    bool kept = false;
    const QString backup = findBackup(path, &kept);
    return kept || QFile::copy(path, backup);
}

} // namespace FileBackup
