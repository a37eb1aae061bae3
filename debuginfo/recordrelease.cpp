#include "recordrelease.h"

#include <QThread>
#include <QThreadPool>

#include "allocator.h"

namespace {

// Entries freed in one piece: a few milliseconds.
constexpr int entriesPerPiece = 4096;

// Frees up to count entries of map from its front (count goes down by those
// freed); true once it is empty. One another holder shares is let go at once.
template <typename Map>
bool erasePiece(Map& map, int& count)
{
    if (!map.isDetached())
        map = Map();
    for (; count > 0 && !map.isEmpty(); --count)
        map.erase(map.begin());
    return map.isEmpty();
}

bool erasePiece(DebugRecord& record)
{
    int count = entriesPerPiece;
    return erasePiece(record.defines, count) && erasePiece(record.types, count);
}

} // namespace

void releaseRecord(DebugRecord&& record, bool giveBack)
{
    if (!giveBack && record.defines.size() + record.types.size() <= entriesPerPiece) {
        record = DebugRecord();   // small: freed at once
        return;
    }
    auto* held = new DebugRecord(std::move(record));
    QThreadPool::globalInstance()->start([held, giveBack] {
        while (!erasePiece(*held))
            QThread::msleep(1);
        delete held;
        if (giveBack)
            Allocator::giveBackHere();
    });
}
