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
#include <QtTest>

namespace testshard {

// Whether the row about to run is this entry's; counts the row.
inline bool runsHere()
{
    static int shard = 0, shards = 0, row = 0;
    if (shards == 0) {
        shards = 1;
        const QList<QByteArray> parts = qgetenv("TARVIK_SHARD").split('/');
        bool okShard = false, okShards = false;
        const int i = parts.size() == 2 ? parts[0].toInt(&okShard) : 0;
        const int n = parts.size() == 2 ? parts[1].toInt(&okShards) : 0;
        if (okShard && okShards && n > 0 && i >= 1 && i <= n) {
            shard = i - 1;
            shards = n;
        }
    }
    return row++ % shards == shard;
}

} // namespace testshard

#define TESTSHARD_SKIP_OTHERS()                 \
    do {                                        \
        if (!testshard::runsHere())             \
            QSKIP("run by another CTest entry"); \
    } while (0)

#endif // TESTSHARD_H
