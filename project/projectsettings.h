#ifndef PROJECTSETTINGS_H
#define PROJECTSETTINGS_H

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

class QString;
// A tool folder the user chose or allowed: the installation's own, one picked
// in the compiler dialog, or one a project file named and the user confirmed.
bool toolchainDirAllowed(const QString& folder);
void allowToolchainDir(const QString& folder);

#endif // PROJECTSETTINGS_H
