#include "toolprocess.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

ToolProcess::ToolProcess(QObject* parent) : QProcess(parent)
{
    setStandardInputFile(QProcess::nullDevice());
}

void ToolProcess::setupChildProcess()
{
    // Runs in the child between fork and exec: async-signal-safe calls only.
    ::setpgid(0, 0);
    struct rlimit limit;
    limit.rlim_cur = rlim_t(addressSpaceLimit);
    limit.rlim_max = rlim_t(addressSpaceLimit);
    ::setrlimit(RLIMIT_AS, &limit);
}

void ToolProcess::endGroup()
{
    if (processId() > 0)
        ::kill(-pid_t(processId()), SIGKILL);
    if (state() != QProcess::NotRunning) {
        kill();
        waitForFinished(1000);
    }
}
