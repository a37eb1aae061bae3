#pragma once
// The installation a build benchmark runs with: TARVIK_INSTALL when set,
// otherwise the one this build assembled.

#include "globals.h"

#include <QFileInfo>
#include <QString>

inline void useBenchInstallation()
{
    // Absolute: the tools and windows change their current folder.
    installDir = QFileInfo(qEnvironmentVariable("TARVIK_INSTALL", TARVIK_INSTALL_DIR)).absoluteFilePath();
    binDir = installDir + "/bin";
    toolchainDir = defaultToolchainDir = installDir + "/compiler/bin";
}
