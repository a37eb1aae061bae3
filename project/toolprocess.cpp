#include "toolprocess.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

ToolProcess::ToolProcess(QObject* parent) : QProcess(parent)
{
    setStandardInputFile(QProcess::nullDevice());
    connect(this, &QProcess::started, this, [this] { group = processId(); });
    // Connected first: the group is gone before anyone hears of the end.
    connect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this] { signalGroup(); });
}

ToolProcess::~ToolProcess()
{
    endGroup();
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

void ToolProcess::signalGroup()
{
    if (group <= 0 && processId() > 0)
        group = processId();
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
    // Once the tool itself has ended, the id may be given to another group
    // after this: it is signalled once only.
    if (state() == QProcess::NotRunning)
        group = 0;
}

void ToolProcess::endGroup()
{
    signalGroup();
    if (state() != QProcess::NotRunning) {
        kill();
        waitForFinished(1000);
    }
}
