#include "toolprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include "releasebeside.h"

#ifndef STEPKEEPER_BUILT
#define STEPKEEPER_BUILT ""
#endif

namespace {

// Every process below pid, read from /proc (empty where it does not tell).
QList<qint64> descendants(qint64 pid)
{
    QList<qint64> found;
    QList<qint64> open{pid};
    while (!open.isEmpty() && found.size() < 100000) {
        const qint64 parent = open.takeFirst();
        const QString tasks = QString("/proc/%1/task").arg(parent);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks + "/" + task + "/children");
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& word : children.readAll().split(' ')) {
                const qint64 child = word.trimmed().toLongLong();
                if (child > 0 && !found.contains(child)) {
                    found << child;
                    open << child;
                }
            }
        }
    }
    return found;
}

// The program QProcess would run for name in folder: the file itself when
// it is a path, else the first found on PATH. Empty when there is none that
// can be run, so that the start fails as QProcess reports it.
QString runnable(const QString& name, const QString& folder)
{
    if (name.isEmpty())
        return QString();
    if (!name.contains('/'))
        return QStandardPaths::findExecutable(name);
    const QFileInfo file(QDir(folder.isEmpty() ? QDir::currentPath() : folder), name);
    return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
}

} // namespace

qint64 ToolProcess::memoryLimit()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const qint64 half = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize / 2 : 0;
    return std::max(leastMemoryLimit, half);
}

QString ToolProcess::keeperProgram()
{
    // Beside the program in an installation; the one built with the tests.
    const QStringList places{QCoreApplication::applicationDirPath() + "/stepkeeper",
                             QString::fromLocal8Bit(STEPKEEPER_BUILT)};
    for (const QString& place : places) {
        const QFileInfo keeper(place);
        if (!place.isEmpty() && keeper.isFile() && keeper.isExecutable())
            return keeper.absoluteFilePath();
    }
    return QString();
}

ToolProcess::ToolProcess(QObject* parent) : QProcess(parent)
{
    setStandardInputFile(QProcess::nullDevice());
    connect(this, &QProcess::started, this, [this] { group = processId(); });
    // Running: the child runs its own program; not running: it never did.
    connect(this, &QProcess::stateChanged, this, [this](QProcess::ProcessState state) {
        if (state != QProcess::Starting)
            holdRelease(false);
    });
    // Connected first: the group is gone before anyone hears of the end.
    connect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this] { signalGroup(); });
}

ToolProcess::~ToolProcess()
{
    holdRelease(false);
    endGroup();
}

void ToolProcess::holdRelease(bool hold)
{
    if (hold == releaseHeld)
        return;
    releaseHeld = hold;
    if (hold)
        ReleaseBeside::startBegins();
    else
        ReleaseBeside::startEnds();
}

void ToolProcess::start(const QString& program, const QStringList& arguments, OpenMode mode)
{
    if (!startKept(program, arguments, mode, false))
        QProcess::start(program, arguments, mode);
}

bool ToolProcess::startHeld(const QString& program, const QStringList& arguments)
{
    return startKept(program, arguments, ReadWrite, true);
}

bool ToolProcess::startKept(const QString& program, const QStringList& arguments, OpenMode mode, bool held)
{
    bound = memoryLimit();
    starter = ::getpid();
    const QString keeper = keeperProgram();
    const QString tool = runnable(program, workingDirectory());
    // A program that cannot be run fails to start as it would without the keeper.
    kept = !keeper.isEmpty() && !tool.isEmpty();
    if (!kept && held)
        return false;
    holdRelease(true);
    if (!kept)
        return false;
    heldStart = held;
    QStringList words{QString::number(bound), tool};
    if (held)
        words.prepend("--held");
    QProcess::start(keeper, words + arguments, mode);
    return true;
}

void ToolProcess::go()
{
    if (!kept || !heldStart)
        return;
    // Running: the keeper was run with the signal blocked, so it waits for
    // the keeper however far its start has come. Still starting, the child
    // may not have blocked it yet: it is sent once the keeper runs.
    const auto tell = [this] {
        if (processId() > 0)
            ::kill(pid_t(processId()), SIGUSR2);
    };
    if (state() == QProcess::Running)
        tell();
    else if (state() == QProcess::Starting)
        connect(this, &QProcess::started, this, tell);
}

void ToolProcess::setupChildProcess()
{
    // Runs in the child between fork and exec: async-signal-safe calls only.
    ::setpgid(0, 0);
    if (kept) {
        // The keeper is told when the window's process is gone, however it
        // ended, and ends the tool then; it tells apart the end of only the
        // thread that started it.
        ::prctl(PR_SET_PDEATHSIG, SIGUSR1, 0, 0, 0);
        if (::getppid() != starter)
            ::_exit(127);
        if (heldStart) {
            // Blocked from here on, across the exec: the go may come
            // before the keeper waits for it.
            sigset_t go;
            sigemptyset(&go);
            sigaddset(&go, SIGUSR2);
            ::sigprocmask(SIG_BLOCK, &go, nullptr);
        }
        return;  // the keeper bounds the tool
    }
    struct rlimit limit;
    limit.rlim_cur = rlim_t(bound);
    limit.rlim_max = rlim_t(bound);
    ::setrlimit(RLIMIT_DATA, &limit);
}

void ToolProcess::signalGroup()
{
    if (group <= 0 && processId() > 0)
        group = processId();
    if (group > 0) {
        // What left the group is still below the keeper while it runs.
        if (state() != QProcess::NotRunning) {
            for (qint64 pid : descendants(group))
                ::kill(pid_t(pid), SIGKILL);
        }
        ::kill(-pid_t(group), SIGKILL);
    }
    // Once the tool itself has ended, the id may be given to another group
    // after this: it is signalled once only.
    if (state() == QProcess::NotRunning)
        group = 0;
}

void ToolProcess::endGroup()
{
    if (state() == QProcess::NotRunning) {
        signalGroup();
        return;
    }
    // The keeper ends every descendant, again until none is left, and then
    // itself; only a keeper that does not end in time is ended from here.
    if (state() == QProcess::Starting)
        waitForStarted(5000);
    if (kept && state() == QProcess::Running && processId() > 0) {
        ::kill(pid_t(processId()), SIGTERM);
        if (waitForFinished(10000))
            return;
    }
    signalGroup();
    if (state() != QProcess::NotRunning) {
        kill();
        waitForFinished(1000);
    }
}
