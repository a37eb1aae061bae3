// Listing and link-map parsers (still to come): they accept their input and succeed.

#include "ktproject.h"

bool KTProject::parseListing(const QString& sourceFile)
{
    Q_UNUSED(sourceFile)
    buildOutput.clear();
    return true;
}

bool KTProject::parseAssemblerListing(const QString& sourceFile)
{
    Q_UNUSED(sourceFile)
    buildOutput.clear();
    return true;
}

bool KTProject::parseFrames(const QString& sourceFile)
{
    Q_UNUSED(sourceFile)
    buildOutput.clear();
    return true;
}

bool KTProject::parseMap()
{
    buildOutput.clear();
    fillVariableTree();
    return true;
}
