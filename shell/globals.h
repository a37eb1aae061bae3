#ifndef GLOBALS_H
#define GLOBALS_H

// Process-wide start-up values: the baud tables, the installation folders, the
// editor font and the toolchain settings. They live until the program exits and
// are never stored anywhere.

#include <QFont>
#include <QString>
#include <QVector>

// The nine offered baud rates; entry i of one table belongs to entry i of the other.
extern const QVector<QString> baudRateNames;
extern const QVector<int> baudRateValues;

// Installation folders, completed by the main-window constructor.
extern QString installDir;          // the installation folder
extern QString binDir;              // installDir + "/bin": the image converters
extern QString toolchainDir;        // where the cross tools are searched
extern QString defaultToolchainDir; // installDir + "/compiler/bin", never changed later

// Font applied to every editor by the console's font command.
extern QFont editorFont;

// Toolchain settings: tool programs (bare names until the toolchain search
// completes them), their options and the build options.
extern QString gppPath;
extern QString gccPath;
extern QString gccOptions;
extern QString asPath;
extern QString asOptions;
extern QString ldPath;
extern QString ldOptions;
extern QString objdumpPath;
extern QString objdumpOptions;
extern QString arPath;
extern QString arOptions;
extern QString convertPath;
extern QString flashConvertPath;
extern QString optimizeOption;
extern QString debugCompileOptions;
extern QString listingCompileOption;
extern QString listingAsOption;
extern QString mapLinkOption;

// The installation-folder rule: a working directory ending in "/bin" (exact
// case) is the installation's bin folder, any other is the installation folder.
struct InstallFolders
{
    QString binDir;
    QString installDir;
    QString toolchainDir;
};
InstallFolders installFoldersFor(const QString& workingDir);

#endif // GLOBALS_H
