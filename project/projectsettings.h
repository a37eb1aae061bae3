#ifndef PROJECTSETTINGS_H
#define PROJECTSETTINGS_H

#include <QString>

// Program-wide build settings that the project reader sets and the build,
// the project writer and the console read. Flags are 0 or 1.
extern int buildForRom;        // BUILD = ROM
extern int optimizeEnabled;    // cleared by OPTIMIZE = NONE
extern int interruptVectored;  // cleared by INTERRUPT = TABLE
extern int noStdLibrary;       // LIBRARY = NONE

// Completes the six tool paths from toolchainDir and the two converter paths
// from binDir.
void setToolchainPaths();
// Sets the two converter paths below binDir.
void setConverterPaths();

// The real absolute path of a folder (symbolic links resolved), a relative
// name taken from the base folder.
QString realFolder(const QString& folder, const QString& base = QString());
// True when a real folder is the installation's own compiler folder.
bool isInstallationToolchain(const QString& folder);

#endif // PROJECTSETTINGS_H
