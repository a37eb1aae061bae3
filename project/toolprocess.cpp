#include "toolprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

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

// A descriptor that is readable once process pid has ended; -1 where the
// system has none.
int processDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid)
    return -1;
#endif
}

// What posix_spawn is handed, freed however the start goes.
struct SpawnSetup
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    std::vector<int> closeAfter;   // the child's ends, closed here once it runs
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        for (int fd : closeAfter)
            ::close(fd);
    }
};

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

ToolProcess::ToolProcess(QObject* parent) : QObject(parent) {}

ToolProcess::~ToolProcess()
{
    // Its end is heard by no one now.
    blockSignals(true);
    endGroup();
    closeChannel(out);
    closeChannel(err);
    if (endFd >= 0)
        ::close(endFd);
}

void ToolProcess::start(const QString& program, const QStringList& arguments)
{
    const QString tool = runnable(program, folder);
    if (tool.isEmpty()) {
        failToStart(program + ": " + QString::fromLocal8Bit(::strerror(ENOENT)));
        return;
    }
    const QString keeper = keeperProgram();
    if (!spawn(keeper, tool, arguments, false))
        failToStart(errorText);
}

bool ToolProcess::startHeld(const QString& program, const QStringList& arguments)
{
    const QString keeper = keeperProgram();
    const QString tool = runnable(program, folder);
    if (keeper.isEmpty() || tool.isEmpty())
        return false;
    return spawn(keeper, tool, arguments, true);
}

void ToolProcess::failToStart(const QString& why)
{
    runState = QProcess::NotRunning;
    lastError = QProcess::FailedToStart;
    errorText = why;
    // As QProcess says it: from the event loop, never within start().
    QMetaObject::invokeMethod(this, [this] { emit errorOccurred(QProcess::FailedToStart); }, Qt::QueuedConnection);
}

bool ToolProcess::spawn(const QString& keeper, const QString& tool, const QStringList& arguments, bool held)
{
    kept = !keeper.isEmpty();
    heldStart = held && kept;
    const qint64 bound = memoryLimit();
    QList<QByteArray> words;
    if (kept) {
        words << QFile::encodeName(keeper);
        if (heldStart)
            words << "--held";
        // The keeper watches this process: it ends its tool when this one
        // is gone, however it ended.
        words << "--starter" << QByteArray::number(qint64(::getpid())) << QByteArray::number(bound);
    }
    words << QFile::encodeName(tool);
    for (const QString& argument : arguments)
        words << argument.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    const auto fail = [this](const QString& what, int problem) {
        closeChannel(out);
        closeChannel(err);
        lastError = QProcess::FailedToStart;
        errorText = what + ": " + QString::fromLocal8Bit(::strerror(problem));
        return false;
    };
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    // The pipes' ends kept here do not reach the child (close-on-exec); its
    // own are put in place of its standard output and error.
    const auto pipeTo = [&](Channel& channel, int target) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        // Only this side reads without blocking.
        ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);
        channel.fd = ends[0];
        setup.closeAfter.push_back(ends[1]);
        posix_spawn_file_actions_adddup2(&setup.actions, ends[1], target);
        return true;
    };
    if (!outputFile.isEmpty()) {
        const int file = ::open(QFile::encodeName(outputFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (file < 0)
            return fail(outputFile, errno);
        setup.closeAfter.push_back(file);
        posix_spawn_file_actions_adddup2(&setup.actions, file, 1);
    } else if (!pipeTo(out, 1)) {
        return fail("pipe", errno);
    }
    if (!pipeTo(err, 2))
        return fail("pipe", errno);
    // Nothing else this process holds reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    const QByteArray where = QFile::encodeName(folder);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, where.constData());

    // A group of its own; every signal at its default; none blocked but the
    // go of a held keeper, which waits from its first instruction on.
    sigset_t mask, defaults;
    sigemptyset(&mask);
    if (heldStart)
        sigaddset(&mask, SIGUSR2);
    sigfillset(&defaults);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigmask(&setup.attributes, &mask);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int problem = ::posix_spawn(&child, argv.front(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (problem != 0)
        return fail(QString::fromLocal8Bit(words.front()), problem);
    pid = child;
    group = child;
    runState = QProcess::Running;
    lastError = QProcess::UnknownError;
    errorText.clear();
    if (!kept) {
        // Without the keeper the tool is bounded itself, from now on; the C
        // library's own two signals stay ignored in it as posix_spawn leaves
        // them (the keeper puts them back to their defaults for its tool).
        struct rlimit limit;
        limit.rlim_cur = rlim_t(bound);
        limit.rlim_max = rlim_t(bound);
        ::prlimit(child, RLIMIT_DATA, &limit, nullptr);
    }
    for (Channel* channel : {&out, &err}) {
        if (channel->fd < 0)
            continue;
        channel->notifier = new QSocketNotifier(channel->fd, QSocketNotifier::Read, this);
        connect(channel->notifier, &QSocketNotifier::activated, this, [this, channel] {
            if (!readChannel(*channel))
                return;
            if (channel == &out)
                emit readyReadStandardOutput();
            else
                emit readyReadStandardError();
        });
    }
    endFd = processDescriptor(child);
    if (endFd >= 0) {
        endNotifier = new QSocketNotifier(endFd, QSocketNotifier::Read, this);
        connect(endNotifier, &QSocketNotifier::activated, this, [this] { reap(); });
    } else {
        endPoll = new QTimer(this);
        connect(endPoll, &QTimer::timeout, this, [this] { reap(); });
        endPoll->start(10);
    }
    return true;
}

bool ToolProcess::readChannel(Channel& channel)
{
    bool got = false;
    char piece[65536];
    while (channel.fd >= 0) {
        const ssize_t n = ::read(channel.fd, piece, sizeof piece);
        if (n > 0) {
            channel.buffer.append(piece, int(n));
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN)
            closeChannel(channel);
        break;
    }
    return got;
}

void ToolProcess::closeChannel(Channel& channel)
{
    delete channel.notifier;
    channel.notifier = nullptr;
    if (channel.fd >= 0)
        ::close(channel.fd);
    channel.fd = -1;
}

bool ToolProcess::reap()
{
    // Ending: what is said of the end may end the run again (a read that
    // passes its bound): that is its end too.
    if (runState == QProcess::NotRunning || pid <= 0 || ending)
        return true;
    int how = 0;
    pid_t ended;
    while ((ended = ::waitpid(pid, &how, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (ended == 0)
        return false;
    ending = true;
    delete endNotifier;
    endNotifier = nullptr;
    delete endPoll;
    endPoll = nullptr;
    if (endFd >= 0)
        ::close(endFd);
    endFd = -1;
    if (ended < 0)
        how = 255 << 8;   // reaped elsewhere: its status is not known
    // What it wrote before its end is taken first.
    QPointer<ToolProcess> alive(this);
    const bool gotOut = readChannel(out);
    const bool gotErr = readChannel(err);
    if (gotOut)
        emit readyReadStandardOutput();
    if (alive && gotErr)
        emit readyReadStandardError();
    if (!alive)
        return true;
    closeChannel(out);
    closeChannel(err);
    const bool crashed = WIFSIGNALED(how);
    code = crashed ? WTERMSIG(how) : WIFEXITED(how) ? WEXITSTATUS(how) : 255;
    status = crashed ? QProcess::CrashExit : QProcess::NormalExit;
    if (crashed) {
        lastError = QProcess::Crashed;
        errorText = "Process crashed";
        emit errorOccurred(QProcess::Crashed);
        if (!alive)
            return true;
    }
    runState = QProcess::NotRunning;
    ending = false;
    // The group is gone before anyone hears of the end.
    signalGroup();
    emit finished(code, status);
    return true;
}

bool ToolProcess::waitForEnd(int msec)
{
    QElapsedTimer clock;
    clock.start();
    while (runState != QProcess::NotRunning) {
        if (reap())
            return true;
        const int left = int(msec - clock.elapsed());
        if (left <= 0)
            return false;
        if (endFd >= 0) {
            struct pollfd end = {endFd, POLLIN, 0};
            ::poll(&end, 1, left);
        } else {
            const struct timespec pause = {0, 5 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }
    return true;
}

QByteArray ToolProcess::readAllStandardOutput()
{
    return std::exchange(out.buffer, QByteArray());
}

QByteArray ToolProcess::readAllStandardError()
{
    return std::exchange(err.buffer, QByteArray());
}

void ToolProcess::go()
{
    // The keeper was started with the signal blocked: it waits for the
    // keeper however far its start has come.
    if (kept && heldStart && runState == QProcess::Running && pid > 0)
        ::kill(pid, SIGUSR2);
}

void ToolProcess::signalGroup()
{
    if (group <= 0 && processId() > 0)
        group = processId();
    if (group > 0) {
        // What left the group is still below the keeper while it runs.
        if (runState != QProcess::NotRunning) {
            for (qint64 below : descendants(group))
                ::kill(pid_t(below), SIGKILL);
        }
        ::kill(-pid_t(group), SIGKILL);
    }
    // Once the tool itself has ended, the id may be given to another group
    // after this: it is signalled once only.
    if (runState == QProcess::NotRunning)
        group = 0;
}

void ToolProcess::endGroup()
{
    if (ending)
        return;   // reaped: its end is being said
    if (runState == QProcess::NotRunning) {
        signalGroup();
        return;
    }
    // The keeper ends every descendant, again until none is left, and then
    // itself; only a keeper that does not end in time is ended from here.
    if (kept && pid > 0) {
        ::kill(pid, SIGTERM);
        if (waitForEnd(10000))
            return;
    }
    signalGroup();
    if (runState != QProcess::NotRunning && pid > 0) {
        ::kill(pid, SIGKILL);
        waitForEnd(1000);
    }
}
