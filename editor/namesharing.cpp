#include "namesharing.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QVector>

#include <atomic>

namespace {

struct Offered
{
    const void* owner = nullptr;   // a tab, or a project for its lists
    QString file;
    QHash<QString, int> names;   // a tab's; while pending, the one it offered before
    QStringList list;            // a project's
    bool pending = false;
};

// The readers of a build's output or of a file's names may run beside the
// window: the tables are looked at under the lock.
QMutex lock;
QVector<Offered> tables;
// Nothing offered nor pending: take() and pending() need not lock.
std::atomic<int> entries{0};
int lastHit = 0;   // the table the last name was found in, looked at first

QString fileKey(const QString& file)
{
    return QDir::cleanPath(QFileInfo(file).absoluteFilePath());
}

// Under the lock: takes out the owner's entries (of file, when given).
// They are freed once the lock is let go (a large table only when its tab
// has let go of it too).
QVector<Offered> removeOf(const void* owner, const QString& file = QString())
{
    QVector<Offered> removed;
    for (int i = tables.size() - 1; i >= 0; --i) {
        if (tables.at(i).owner == owner && (file.isNull() || tables.at(i).file == file)) {
            removed.append(std::move(tables[i]));
            tables.removeAt(i);
        }
    }
    entries = tables.size();
    lastHit = 0;
    return removed;
}

} // namespace

namespace NameSharing
{

void expect(const void* tab, const QString& file)
{
    QVector<Offered> freed;
    QMutexLocker locked(&lock);
    freed = removeOf(tab);
    Offered entry;
    entry.owner = tab;
    entry.file = fileKey(file);
    entry.pending = true;
    // A table offered before stays while the file is read again: the new
    // read takes its strings, which the project and the record may hold.
    if (!freed.isEmpty())
        entry.names.swap(freed.first().names);
    tables.append(entry);
    entries = tables.size();
}

void offer(const void* tab, const QString& file, const QHash<QString, int>& names)
{
    QVector<Offered> freed;
    QMutexLocker locked(&lock);
    freed = removeOf(tab);
    if (names.size() < ManyNames)
        return;
    Offered entry;
    entry.owner = tab;
    entry.file = fileKey(file);
    entry.names = names;
    tables.append(entry);
    entries = tables.size();
}

void withdraw(const void* owner)
{
    if (entries == 0)
        return;
    QVector<Offered> freed;
    QMutexLocker locked(&lock);
    freed = removeOf(owner);
}

bool pending(const QString& file)
{
    if (entries == 0)
        return false;
    const QString key = fileKey(file);
    QMutexLocker locked(&lock);
    for (const Offered& entry : qAsConst(tables)) {
        if (entry.pending && entry.file == key)
            return true;
    }
    return false;
}

QString take(const QString& name)
{
    if (entries == 0)
        return name;
    QMutexLocker locked(&lock);
    const int count = tables.size();
    for (int k = 0; k < count; ++k) {
        const int i = (lastHit + k) % count;
        const QHash<QString, int>& names = tables.at(i).names;   // empty for a list
        const auto it = names.constFind(name);
        if (it != names.constEnd()) {
            lastHit = i;
            return it.key();
        }
    }
    return name;
}

void offerList(const void* project, const QString& file, const QStringList& names)
{
    const QString key = fileKey(file);
    QVector<Offered> freed;
    QMutexLocker locked(&lock);
    freed = removeOf(project, key);
    if (names.size() < ManyNames)
        return;
    Offered entry;
    entry.owner = project;
    entry.file = key;
    entry.list = names;
    tables.append(entry);
    entries = tables.size();
}

QStringList listOf(const QString& file)
{
    if (entries == 0)
        return QStringList();
    const QString key = fileKey(file);
    QMutexLocker locked(&lock);
    for (const Offered& entry : qAsConst(tables)) {
        if (!entry.list.isEmpty() && entry.file == key)
            return entry.list;
    }
    return QStringList();
}

} // namespace NameSharing
