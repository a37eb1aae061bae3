// The toolchain search: finds the cross tools in the tool folder.

#include <QDir>
#include <QFileInfo>

#include "globals.h"
#include "projectsettings.h"

#ifdef Q_OS_WIN
static const char* const programSuffix = ".exe";
#else
static const char* const programSuffix = "";
#endif

// With toolchainDir empty it returns early, so the tool paths and the converter paths alike keep
// their former values.
void setToolchainPaths()
{
    if (toolchainDir.isEmpty())
        return;
    const QStringList entries =
        QDir(toolchainDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    const struct { const char* tool; QString* setting; } tools[] = {
        {"g++", &gppPath}, {"gcc", &gccPath}, {"as", &asPath},
        {"ld", &ldPath},   {"objdump", &objdumpPath}, {"ar", &arPath}};
    for (const auto& tool : tools) {
        // The whole entry must match: with an empty suffix, sh-elf-gcc fits gcc but sh-elf-gcc-ar
        // does not. The setting is emptied before the search, so a tool that is not found ends
        // with an empty path; of several matches the first by name wins.
        const QRegExp pattern(QString("*-elf-") + tool.tool + programSuffix, Qt::CaseInsensitive,
                              QRegExp::Wildcard);
        *tool.setting = QString();
        for (const QString& entry : entries) {
            if (pattern.exactMatch(entry)) {
                *tool.setting = toolchainDir + "/" + entry;
                break;
            }
        }
    }
    setConverterPaths();
}

QString realFolder(const QString& folder, const QString& base)
{
    const QString absolute =
        QDir::cleanPath(base.isEmpty() ? QDir(folder).absolutePath() : QDir(base).absoluteFilePath(folder));
    // Resolves symbolic links, but is empty for a path that does not exist; the cleaned absolute
    // path is returned then.
    const QString real = QFileInfo(absolute).canonicalFilePath();
    return real.isEmpty() ? absolute : real;
}

bool isInstallationToolchain(const QString& folder)
{
    return realFolder(folder) == realFolder(defaultToolchainDir);
}

void setConverterPaths()
{
    convertPath = binDir + "/convert" + programSuffix;
    flashConvertPath = binDir + "/flashconvert" + programSuffix;
}
