#ifndef RECORDSETUP_H
#define RECORDSETUP_H

// A project's two debug records, as tests set them up by hand: the reading
// that the parsers fill, and the record in use that the lookups read.

#include "ktproject.h"

struct RecordSetup
{
    static DebugRecord& reading(KTProject& p) { return p.reading; }
    static DebugRecord& inUse(KTProject& p) { return p.inUse; }
    // A reading made by hand is finished: an unpinned record in use takes it.
    static void publish(KTProject& p) { p.publishReading(); }
};

#endif // RECORDSETUP_H
