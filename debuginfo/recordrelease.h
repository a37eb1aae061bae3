#ifndef RECORDRELEASE_H
#define RECORDRELEASE_H

// Lets go of a debug record that may be large without holding the window.
// A record of a header of a million macros takes more than a second to
// free: a large one is freed beside the window (releasebeside.h), its large
// tables a piece at a time with a pause between pieces, so that the window's
// own allocations wait for the C library's lock no longer than one piece,
// and the memory is then given back to the system.

#include "debugtables.h"

// Releases record as above; with giveBack a small one goes beside the
// window too, so that the memory the C library holds free is given back.
void releaseRecord(DebugRecord&& record, bool giveBack = false);

#endif // RECORDRELEASE_H
