#include "recordrelease.h"

#include "releasebeside.h"

namespace {

// Entries freed between two looks at the clock.
constexpr int entriesPerPiece = 256;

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

} // namespace

void releaseRecord(DebugRecord&& record, bool giveBack)
{
    if (!giveBack && record.defines.size() + record.types.size() <= 4096) {
        record = DebugRecord();   // small: freed at once
        return;
    }
    // On the one release thread, with the tables the window lets go beside
    // it: two frees at once kept the window's allocations waiting on the
    // allocator's lock. The memory is given back once the releases end.
    auto held = std::make_shared<DebugRecord>(std::move(record));
    ReleaseBeside::run([held](const QElapsedTimer& clock) {
        while (clock.elapsed() < ReleaseBeside::pieceMs) {
            int count = entriesPerPiece;
            if (erasePiece(held->defines, count) && erasePiece(held->types, count))
                return true;
        }
        return false;
    });
}
