#include "toolprocess.h"

#include <QDir>
#include <QFile>

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// What follows runs in the forked child before the tool starts, where only
// plain system calls are safe: no allocation, no locks, no stdio.

char* putNumber(char* at, long value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0)
        *at++ = digits[--n];
    return at;
}

char* putText(char* at, const char* text)
{
    while (*text)
        *at++ = *text++;
    return at;
}

// The children of this process (the keeper has one thread), up to max; -1
// when the system does not tell.
int ownChildren(pid_t* out, int max)
{
    char path[80];
    const pid_t self = ::getpid();
    char* at = putText(path, "/proc/");
    at = putNumber(at, self);
    at = putText(at, "/task/");
    at = putNumber(at, self);
    at = putText(at, "/children");
    *at = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[4096];
    ssize_t size = 0;
    for (;;) {
        const ssize_t got = ::read(fd, text + size, sizeof text - 1 - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += got;
    }
    ::close(fd);
    int count = 0;
    long value = -1;
    for (ssize_t i = 0; i <= size && count < max; ++i) {
        const char c = i < size ? text[i] : ' ';
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        } else if (value >= 0) {
            out[count++] = pid_t(value);
            value = -1;
        }
    }
    return count;
}

// Ends every child of the keeper, and what reaches it as their children
// end, until it has none; reaps them all.
void endChildren()
{
    for (;;) {
        pid_t children[256];
        const int count = ownChildren(children, 256);
        if (count < 0) {
            // Not told: only what has ended already is reaped.
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            return;
        }
        for (int i = 0; i < count; ++i)
            ::kill(children[i], SIGKILL);
        if (::waitpid(-1, nullptr, 0) < 0 && errno == ECHILD)
            return;
    }
}

// The keeper: the tool's parent, and the parent of whatever the tool leaves
// behind, also what left the step's process group. When the tool ends, it
// ends the rest and ends as the tool did.
[[noreturn]] void keep(pid_t tool)
{
    // The window learns that the tool started when its start pipe closes:
    // the keeper holds no descriptor but the standard three.
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
    {
        for (int fd = 3; fd < 65536; ++fd)
            ::close(fd);
    }
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &plain, nullptr);
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(tool, &status, 0);
        if (ended == tool)
            break;
        if (ended < 0 && errno != EINTR) {
            status = 255 << 8;
            break;
        }
    }
    endChildren();
    if (WIFSIGNALED(status)) {
        ::sigaction(WTERMSIG(status), &plain, nullptr);
        ::kill(::getpid(), WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
}
#endif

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

} // namespace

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
#ifdef Q_OS_LINUX
    // This child becomes the keeper of the step and the tool runs below it:
    // a process the tool moves out of the group still comes to the keeper
    // when its parent ends. Where that cannot be set up the tool runs here.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
        return;
    const pid_t tool = ::fork();
    if (tool == 0)
        return;  // the tool (the keeper's mark is not inherited)
    if (tool < 0) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
        return;
    }
    keep(tool);
#endif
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
    signalGroup();
    if (state() != QProcess::NotRunning) {
        kill();
        waitForFinished(1000);
    }
}
