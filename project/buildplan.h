#ifndef BUILDPLAN_H
#define BUILDPLAN_H

// The steps of one program build, decided from plain inputs and the files on
// disk: which sources are out of date, then link, disassembly and conversion.

#include "buildcommands.h"

#include <QPair>
#include <QSet>

struct BuildSources
{
    QVector<QString> systemSources;       // start-up sources, in the installation's source folder
    QVector<QString> aSources;            // project assembler sources
    QVector<QString> usedSystemCSources;  // system C sources, in the installation's source folder
    QVector<QString> cSources;            // project C sources
    QSet<QString> debugFiles;             // DEBUG, relative to the project folder
    bool builtForDebug = false;
    QStringList linkedBefore;             // the project's sources of the last link (linkedSources)
};

struct BuildPlan
{
    QString outDir;                                 // "release" or "debug"
    QVector<BuildStep> steps;
    QVector<QPair<QString, QString>> objectSources; // object -> source as listed
    QStringList debuggableFiles;                    // full paths whose editors are marked debuggable
    QString stampPath;                              // link record, relative to the project folder
    QByteArray stampContent;
    QString binaryPath;                             // outDir + "/" + target + ".bin"
    QStringList goneSources;                        // project sources no longer on disk: left out of the link
    QStringList refused;                            // why the build cannot run: a source or an include that
                                                    // is a pipe, a device or a link to one
};

namespace BuildPlanner {

// True when the object must be built: it is missing (its folders below the
// project folder are then created), or the source or a header the source
// includes is newer. Paths are relative to the project folder or absolute.
// A source or include that is no regular file is said in *strange.
bool isOutOfDate(const QString& projectPath, const QString& source, const QString& object,
                 const QStringList& includeDirs, QStringList* strange = nullptr);

// The include folders searched for a source's headers.
QStringList dependencyDirs(const ToolchainSettings& s, const BuildTarget& t);

BuildPlan plan(const ToolchainSettings& s, const BuildTarget& t, const BuildSources& sources, bool debug);

// The project's sources that the link of a link record took in (the plan's
// stampContent names them), read before a build empties the output folder.
QStringList linkedSources(const QString& projectPath, const QString& stampPath);

} // namespace BuildPlanner

#endif // BUILDPLAN_H
