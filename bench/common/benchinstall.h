#pragma once
// The installation a build benchmark runs with: TARVIK_INSTALL when set,
// otherwise the one this build assembled.

#include "globals.h"

#include <QString>

inline void useBenchInstallation()
{
    installDir = qEnvironmentVariable("TARVIK_INSTALL", TARVIK_INSTALL_DIR);
    binDir = installDir + "/bin";
    toolchainDir = defaultToolchainDir = installDir + "/compiler/bin";
}
