#ifndef TESTSHARD_H
#define TESTSHARD_H

// A slow test program runs as several CTest entries side by side
// (tarvik_add_qtest's SHARDS): with TARVIK_SHARD=i/n in its environment it
// runs only the rows i, i+n, i+2n... of all its functions' rows, counted from
// 1 in the order they run; without it, every row. Each entry still runs
// initTestCase and cleanupTestCase.
//
// The test object's init() starts with TESTSHARD_SKIP_OTHERS().

#include <QByteArray>
#include <QPair>
#include <QVector>
#include <QtTest>

namespace testshard {

// This entry's shard (from 0) and the number of entries; 0 of 1 without
// TARVIK_SHARD.
inline QPair<int, int> shardOf()
{
    const QList<QByteArray> parts = qgetenv("TARVIK_SHARD").split('/');
    bool okShard = false, okShards = false;
    const int i = parts.size() == 2 ? parts[0].toInt(&okShard) : 0;
    const int n = parts.size() == 2 ? parts[1].toInt(&okShards) : 0;
    if (okShard && okShards && n > 0 && i >= 1 && i <= n)
        return {i - 1, n};
    return {0, 1};
}

// Whether the row about to run is this entry's; counts the row.
inline bool runsHere()
{
    static const QPair<int, int> shard = shardOf();
    static int row = 0;
    return row++ % shard.second == shard.first;
}

// The rows of a program whose rows these all are, in the order that gives
// each entry one run of neighbours (rows that share a costly set-up, as a
// window built for them, stay in one entry); as they are without
// TARVIK_SHARD. Entry k runs rows k, k+n, ... of the order returned.
template <typename T>
QVector<T> inRuns(const QVector<T>& rows)
{
    const int n = shardOf().second;
    QVector<T> order = rows;
    int next = 0;
    for (int k = 0; k < n; ++k)
        for (int at = k; at < rows.size(); at += n)
            order[at] = rows.at(next++);
    return order;
}

} // namespace testshard

#define TESTSHARD_SKIP_OTHERS()                 \
    do {                                        \
        if (!testshard::runsHere())             \
            QSKIP("run by another CTest entry"); \
    } while (0)

#endif // TESTSHARD_H
