// The toolchain search: finds the cross tools in the tool folder.

#include <QDir>
#include <QSet>

#include "globals.h"
#include "projectsettings.h"

#ifdef Q_OS_WIN
static const char* const programSuffix = ".exe";
#else
static const char* const programSuffix = "";
#endif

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

static QSet<QString>& allowedToolchainDirs()
{
    static QSet<QString> folders;
    return folders;
}

bool toolchainDirAllowed(const QString& folder)
{
    return QDir::cleanPath(folder) == QDir::cleanPath(defaultToolchainDir)
           || allowedToolchainDirs().contains(QDir::cleanPath(folder));
}

void allowToolchainDir(const QString& folder)
{
    allowedToolchainDirs().insert(QDir::cleanPath(folder));
}

void setConverterPaths()
{
    convertPath = binDir + "/convert" + programSuffix;
    flashConvertPath = binDir + "/flashconvert" + programSuffix;
}
