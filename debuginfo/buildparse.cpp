#include "buildparse.h"

// The listing, frame and map parsers are not in place yet: every step's
// output is accepted as it stands.

bool parseBuildListing(KTProject*, const QString&, const QString&)
{
    return true;
}

bool parseBuildFrames(KTProject*, const QString&, const QString&)
{
    return true;
}

bool parseBuildMap(KTProject*, const QString&)
{
    return true;
}
