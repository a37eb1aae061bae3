#include "filebackup.h"

#include <algorithm>
#include <cerrno>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringList>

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

// The first version's backup, then the latest versions', newest first.
constexpr int latestKept = 3;

QString backupName(const QString& path, int n)
{
    return path + ".backup" + (n > 1 ? QString::number(n) : QString());
}

enum class Kind { Free, Regular, Other };

Kind kindOf(const QString& name)
{
    const QFileInfo info(name);
    if (info.isSymLink())
        return Kind::Other;
    if (!info.exists())
        return Kind::Free;
    return info.isFile() ? Kind::Regular : Kind::Other;
}

// The version on disk, read only when a backup of its size is to be compared.
class Version
{
public:
    Version(const QString& path, const QByteArray* bytes) : path(path), given(bytes) {}
    bool heldBy(const QString& backup)
    {
        const QFileInfo info(backup);
        if (info.isSymLink() || !info.isFile() || info.size() != size())
            return false;
        return UserFiles::contents(backup) == bytes();
    }

private:
    qint64 size() const { return given ? given->size() : QFileInfo(path).size(); }
    const QByteArray& bytes()
    {
        if (given)
            return *given;
        if (!read && UserFiles::isRegularFile(path))
            current = UserFiles::contents(path);
        read = true;
        return current;
    }

    const QString path;
    const QByteArray* given;
    QByteArray current;
    bool read = false;
};

// Where this version goes: name.backup while it is free, else the newest of
// the latest versions' names that is free or a regular file (*latest lists
// them, newest first); *kept when name.backup or the newest backup holds it
// already. Empty when every name is taken by something else.
QString findBackup(const QString& path, Version& version, bool* kept, QStringList* latest)
{
    *kept = false;
    latest->clear();
    const QString first = backupName(path, 1);
    const Kind firstKind = kindOf(first);
    if (firstKind == Kind::Free)
        return first;
    if (firstKind == Kind::Regular && version.heldBy(first)) {
        *kept = true;
        return first;
    }
    for (int n = 2; n <= latestKept + 1; ++n) {
        if (kindOf(backupName(path, n)) != Kind::Other)
            *latest << backupName(path, n);
    }
    if (latest->isEmpty())
        return QString();
    *kept = version.heldBy(latest->first());
    return latest->first();
}

// Makes room at the newest name: the backups move one name on up to the
// first free one, or the oldest goes when none is free.
bool moveOn(const QStringList& latest, QString* problem)
{
    int room = latest.size() - 1;
    for (int i = 0; i < latest.size(); ++i) {
        if (kindOf(latest.at(i)) == Kind::Free) {
            room = i;
            break;
        }
    }
    for (int i = room; i > 0; --i) {
        if (!UserFiles::moveRegular(latest.at(i - 1), latest.at(i), problem))
            return false;
    }
    return true;
}

// Writes the version under a name of its own beside the backups, to take
// its place among them once it is complete; empty when it could not be made
// (*taken when every such name was taken).
QString staged(const QString& path, const QByteArray& bytes, QString* problem, bool* taken)
{
    for (int n = 1; n <= 8; ++n) {
        const QString name = path + ".backup-new" + (n > 1 ? QString::number(n) : QString());
        if (kindOf(name) != Kind::Free)
            continue;
        *taken = false;
        if (UserFiles::createNew(name, bytes, problem, taken))
            return name;
        if (!*taken)
            return QString();
    }
    *taken = true;
    return QString();
}

// Gives the newest backup's name to the staged version; the name was freed
// by moveOn, and what took it meanwhile is not replaced.
bool placeStaged(const QString& staging, const QString& backup, QString* problem)
{
    if (kindOf(backup) != Kind::Free) {
        *problem = backup + " was taken meanwhile";
        return false;
    }
    return UserFiles::moveRegular(staging, backup, problem);
}

bool anyBackup(const QString& path)
{
    return kindOf(backupName(path, 1)) != Kind::Free;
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
    Version version(path, nullptr);
    bool kept = false;
    QStringList latest;
    const QString backup = findBackup(path, version, &kept, &latest);
    return backup.isEmpty() ? backupName(path, 2) : backup;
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
    Version version(path, &bytes);
    for (int attempt = 0; attempt < 16; ++attempt) {
        bool kept = false;
        QStringList latest;
        const QString backup = findBackup(path, version, &kept, &latest);
        if (kept) {
            remember(path, backup);
            return true;
        }
        if (backup.isEmpty()) {
            if (error)
                *error = "its version on disk could not be kept: " + backupName(path, 1) + " to "
                         + backupName(path, latestKept + 1) + " are taken by what is not a regular file";
            return false;
        }
        bool taken = false;
        if (latest.isEmpty()) {
            if (UserFiles::createNew(backup, bytes, &problem, &taken)) {
                remember(path, backup);
                return true;
            }
        } else if (const QString staging = staged(path, bytes, &problem, &taken); !staging.isEmpty()) {
            // The rolling backups move on only once the new one is complete
            // under a name of its own: a write that fails (no room) leaves
            // every backup where it was.
            const bool moved = moveOn(latest, &problem);
            if (moved && placeStaged(staging, backup, &problem)) {
                remember(path, backup);
                return true;
            }
            if (osError)
                *osError = UserFiles::lastWriteError();
            QFile::remove(staging);
            // A name taken meanwhile (by a link): the next free one.
            if ((moved && kindOf(backup) != Kind::Free)
                || std::any_of(latest.cbegin(), latest.cend(), [](const QString& n) { return kindOf(n) == Kind::Other; }))
                continue;
            if (error)
                *error = "its version on disk could not be kept as " + backup + " (" + problem + ")";
            return false;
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
