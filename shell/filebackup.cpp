#include "filebackup.h"

#include <cerrno>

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
    return who != Writer::Project || changedElsewhere || !anyBackup(path);
}

QString nameFor(const QString& path)
{
    bool kept = false;
    return findBackup(path, &kept);
}

bool keep(const QString& path, Writer who, bool changedElsewhere, QString* error, int* osError)
{
    if (osError)
        *osError = 0;
    remember(path, QString());
    if (!needed(who, path, changedElsewhere))
        return true;
    QString problem;
    QByteArray bytes;
    if (!UserFiles::read(path, &bytes, &problem)) {
        if (error)
            *error = "its version on disk could not be read to be kept as " + nameFor(path)
                     + (problem.isEmpty() ? QString() : " (" + problem + ")");
        return false;
    }
    // A new file of the file's own folder: a name taken meanwhile (a link
    // planted there included) is passed over for the next free one.
    for (int attempt = 0; attempt < 16; ++attempt) {
        bool kept = false;
        const QString backup = findBackup(path, &kept);
        if (kept) {
            remember(path, backup);
            return true;
        }
        bool taken = false;
        if (UserFiles::createNew(backup, bytes, &problem, &taken)) {
            remember(path, backup);
            return true;
        }
        if (!taken) {
            if (osError)
                *osError = UserFiles::lastWriteError();
            if (error)
                *error = "its version on disk could not be kept as " + backup + " (" + problem + ")";
            return false;
        }
    }
    if (error)
        *error = "its version on disk could not be kept: every backup name was taken while it was made";
    return false;
}

QString advice(int osError)
{
    switch (osError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "free some space or save the text under another name with Save As";
    case EACCES:
    case EPERM:
    case EROFS:
        return "the folder may not be written: save the text with Save As in a folder you may write to";
    default:
        return "remove what stands in the backup's place or save the text under another name with Save As";
    }
}

QString lastKept(const QString& path)
{
    QMutexLocker lock(&keptMutex);
    return keptNames.value(QFileInfo(path).absoluteFilePath());
}

} // namespace FileBackup
