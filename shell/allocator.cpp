// The C library's allocator frees small blocks as they are freed (no fast
// bins). With fast bins, the blocks a long parse or a pane's trim frees pile
// up and the next large free or allocation merges them all at once, holding
// the window's thread for tens of milliseconds.
//
// What a read frees between blocks that stay (the lines of a file whose
// names are kept, a thread's heap pinned by a few small blocks, the large
// blocks the allocator took from its heap once its bound for blocks of
// their own had risen) goes back only through malloc_trim, which takes
// 100 ms and more: it runs on a thread of its own a moment after a project
// read has ended and freed its lines. (A fixed bound for blocks of their
// own would cost a fresh mapping and its page faults for every large block
// a loop makes and frees.) It holds each heap's lock in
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
    if (running) {
        // One at a time: another follows the one under way.
        QTimer::singleShot(quietMs, [] { giveBackNow(); });
        return;
    }
    std::thread([] { Allocator::giveBackHere(); }).detach();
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
