// The C library's allocator frees small blocks as they are freed (no fast
// bins). With fast bins, the blocks a long parse or a pane's trim frees pile
// up and the next large free or allocation merges them all at once, holding
// the window's thread for tens of milliseconds.

#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>

namespace {
[[maybe_unused]] const int noFastBins = mallopt(M_MXFAST, 0);
} // namespace
#endif
