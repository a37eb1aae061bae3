#ifndef BUILDPARSE_H
#define BUILDPARSE_H

// Entry points of the debug-information parsers that the build queue calls
// after each tool step with the tool output collected so far. They fill the
// project's debug tables; a false result fails the step.

#include <QString>

class KTProject;

bool parseBuildListing(KTProject* project, const QString& file, const QString& output);
bool parseBuildFrames(KTProject* project, const QString& file, const QString& output);
bool parseBuildMap(KTProject* project, const QString& output);

#endif // BUILDPARSE_H
