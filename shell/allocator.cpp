// The C library's allocator frees small blocks as they are freed (no fast
// bins). With fast bins, the blocks a long parse or a pane's trim frees pile
// up and the next large free or allocation merges them all at once, holding
// the window's thread for tens of milliseconds.
//
// Large blocks (a file's text, a list's or a table's array) always come from
// the system and go back to it when freed. Left to itself, the allocator
// raises that bound after each such free, up to 32 MB, so that the blocks a
// project read frees later stay in the heap for good. A fixed bound keeps
// them out of it, and the heap's free top goes back beyond a megabyte.
//
// What a read frees between blocks that stay (the lines of a file whose
// names are kept, a thread's heap pinned by a few small blocks) goes back
// only through malloc_trim, which takes 100 ms and more: it runs on a thread
// of its own once the reads have gone quiet. It holds each heap's lock in
// turn; the window's thread uses the main heap, whose part is short (its
// holes are small blocks, which the trim does not walk).

#include "allocator.h"

#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>

namespace {
[[maybe_unused]] const int noFastBins = mallopt(M_MXFAST, 0);
[[maybe_unused]] const int fixedMmapBound = mallopt(M_MMAP_THRESHOLD, 128 * 1024);
[[maybe_unused]] const int fixedTrimBound = mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
} // namespace
#endif

namespace {

// The quiet time after the last request before the memory is given back.
const int quietMs = 300;

unsigned requests = 0;   // on the window's thread
std::atomic<int> started{0};
std::atomic<bool> running{false};

void giveBackNow()
{
#ifdef __GLIBC__
    bool idle = false;
    if (!running.compare_exchange_strong(idle, true)) {
        // One at a time: another follows the one under way.
        QTimer::singleShot(quietMs, [] { giveBackNow(); });
        return;
    }
    ++started;
    std::thread([] {
        malloc_trim(0);
        running = false;
    }).detach();
#endif
}

} // namespace

namespace Allocator {

void giveBackSoon()
{
    const unsigned request = ++requests;
    QTimer::singleShot(quietMs, [request] {
        if (request == requests)
            giveBackNow();
    });
}

void giveBackHere()
{
#ifdef __GLIBC__
    bool idle = false;
    if (!running.compare_exchange_strong(idle, true))
        return;
    ++started;
    malloc_trim(0);
    running = false;
#endif
}

int givenBack()
{
    return started;
}

} // namespace Allocator
