/*
 * Counts the bytes taken per project address against one limit shared by all projects; a mutex
 * guards the counts, while the limit is atomic and read without it.
 */
#include "readbound.h"

#include <QHash>
#include <QMutex>

#include <atomic>

namespace {

std::atomic<qint64> boundSet{0};

struct Tally
{
    qint64 taken = 0;
    bool active = false;
};

QMutex tallyMutex;
QHash<const void*, Tally> tallies;

} // namespace

namespace ReadBound {

qint64 limit()
{
    // Read once, so the test and the result agree even if setLimit runs between them.
    const qint64 set = boundSet;
    return set > 0 ? set : defaultLimit;
}

void setLimit(qint64 bytes)
{
    boundSet = bytes;
}

void start(const void* project)
{
    QMutexLocker lock(&tallyMutex);
    // This also clears active, so setActive(project, true) must come after it.
    tallies[project] = Tally();
}

void setActive(const void* project, bool on)
{
    QMutexLocker lock(&tallyMutex);
    tallies[project].active = on;
}

bool isActive(const void* project)
{
    QMutexLocker lock(&tallyMutex);
    return tallies.value(project).active;
}

bool fits(const void* project, qint64 bytes)
{
    QMutexLocker lock(&tallyMutex);
    return tallies.value(project).taken + bytes <= limit();
}

bool take(const void* project, qint64 bytes)
{
    QMutexLocker lock(&tallyMutex);
    Tally& t = tallies[project];
    // Reaching the limit exactly is allowed: at limit 100 with 60 taken, 40 passes and 41 fails.
    if (t.taken + bytes > limit())
        return false;
    t.taken += bytes;
    return true;
}

void forget(const void* project)
{
    QMutexLocker lock(&tallyMutex);
    tallies.remove(project);
}

QString reason()
{
    // Rounded down to whole megabytes: 134217728 gives 128.
    return "the project read would hold more than " + QString::number(limit() >> 20) + " MB in all";
}

} // namespace ReadBound
