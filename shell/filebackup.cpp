#include "filebackup.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include "userfiles.h"

namespace FileBackup {

namespace {

QMutex keptMutex;
QHash<QString, QString> keptNames;

void remember(const QString& path, const QString& backup)
{
    QMutexLocker lock(&keptMutex);
    keptNames.insert(QFileInfo(path).absoluteFilePath(), backup);
}

bool taken(const QString& name)
{
    const QFileInfo info(name);
    return info.exists() || info.isSymLink();
}

// The backup of this version: the first regular backup of the same size and
// bytes, else the first free name. Only regular files are compared.
QString findBackup(const QString& path, bool* kept)
{
    *kept = false;
    const QFileInfo file(path);
    const bool readable = UserFiles::isRegularFile(path);
    QByteArray current;
    bool currentRead = false;
    QString backup = path + ".backup";
    for (int n = 2; taken(backup); ++n) {
        const QFileInfo info(backup);
        if (readable && !info.isSymLink() && info.isFile() && info.size() == file.size()) {
            if (!currentRead) {
                current = UserFiles::contents(path);
                currentRead = true;
            }
            if (UserFiles::contents(backup) == current) {
                *kept = true;
                return backup;
            }
        }
        backup = path + ".backup" + QString::number(n);
    }
    return backup;
}

bool anyBackup(const QString& path)
{
    return taken(path + ".backup");
}

} // namespace

bool needed(Writer who, const QString& path, bool changedElsewhere)
{
    if (!UserFiles::isRegularFile(path))
        return false;   // nothing, or nothing a backup could hold
    return who == Writer::Generator || changedElsewhere || !anyBackup(path);
}

QString nameFor(const QString& path)
{
    bool kept = false;
    return findBackup(path, &kept);
}

bool keep(const QString& path, Writer who, bool changedElsewhere, QString* error)
{
    remember(path, QString());
    if (!needed(who, path, changedElsewhere))
        return true;
    bool kept = false;
    const QString backup = findBackup(path, &kept);
    if (kept) {
        remember(path, backup);
        return true;
    }
    QString problem;
    QByteArray bytes;
    if (!UserFiles::read(path, &bytes, &problem)) {
        if (error)
            *error = "its version on disk could not be read to be kept as " + backup
                     + (problem.isEmpty() ? QString() : " (" + problem + ")");
        return false;
    }
    // The backup is a new file of the file's own folder.
    if (!UserFiles::write(QString(), backup, bytes, &problem)) {
        if (error)
            *error = "its version on disk could not be kept as " + backup + " (" + problem + ")";
        return false;
    }
    remember(path, backup);
    return true;
}

QString lastKept(const QString& path)
{
    QMutexLocker lock(&keptMutex);
    return keptNames.value(QFileInfo(path).absoluteFilePath());
}

} // namespace FileBackup
