/* stepkeeper: runs one tool of a build step and ends, when the tool ends or
 * when it is told to, with everything the tool started.
 *
 *   stepkeeper [--held] [--starter PID] MEMORY-BYTES PROGRAM [ARGUMENT...]
 *
 * With --held the keeper starts and waits for SIGUSR2 before it starts the
 * tool: the window starts the next step's keeper while a step runs, and
 * that step's tool starts as soon as it is told, without the window's
 * process being copied between the two. Told to end (or its starter gone)
 * before that, it ends without starting the tool.
 *
 * The keeper holds only the standard three descriptors. It is the tool's
 * parent and, as a child subreaper, the parent of whatever the tool leaves
 * behind, also of what moved to a new process group or session. The tool
 * leads a process group of its own. The data each process below the keeper
 * holds (its private memory in use: resident or swapped out) is bounded to
 * MEMORY-BYTES: one that passes it is killed and said on the standard
 * error, and the tool ends as killed. Its address space is not bounded, so
 * that what only reserves address space (valgrind, a sanitizer's shadow, a
 * runtime's heap reservation) runs.
 *
 * The keeper watches the process that started it: when that one is gone,
 * however it ended (killed, crashed), the tool and every descendant end as
 * when the keeper is told with SIGHUP. With --starter that process is PID,
 * and a keeper whose parent is another one by the time it watches (its
 * starter ended while it started) ends at once, without a tool.
 *
 * When the tool ends, the keeper kills and reaps all of its descendants,
 * again until none is left, and ends as the tool did: with its exit code, or
 * by its signal. SIGTERM, SIGINT or SIGHUP end the tool and every
 * descendant the same way; the keeper then ends by that signal. A tool that
 * cannot be run is said on the standard error, with exit code 127.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void closeInherited(void)
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
#endif
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 1 << 20)
        max = 1 << 20;
    for (long fd = 3; fd < max; ++fd)
        close((int)fd);
}

/* The process ids a /proc children file lists, put after the count already
 * in out, up to max; the new count, or -1 when the file cannot be read. */
static int listedPids(const char* path, pid_t* out, int count, int max)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    static char text[1 << 16];
    size_t size = 0;
    for (;;) {
        const ssize_t got = read(fd, text + size, sizeof text - 1 - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += (size_t)got;
    }
    close(fd);
    text[size] = '\0';
    char* at = text;
    while (count < max) {
        char* end;
        const long value = strtol(at, &end, 10);
        if (end == at)
            break;
        if (value > 0)
            out[count++] = (pid_t)value;
        at = end;
    }
    return count;
}

/* The children of the keeper, up to max; -1 when the system does not tell. */
static int ownChildren(pid_t* out, int max)
{
    char path[80];
    snprintf(path, sizeof path, "/proc/self/task/%ld/children", (long)getpid());
    return listedPids(path, out, 0, max);
}

/* Kills every child, and what comes to the keeper as their parents end,
 * until there is none; reaps them all. The tool's status is kept in
 * *toolStatus when the tool is reaped here. */
static void endDescendants(pid_t tool, int* toolStatus)
{
    static pid_t children[4096];
    for (int unseen = 0;;) {
        /* The tool's group first: what is in it but not yet a child. */
        kill(-tool, SIGKILL);
        const int count = ownChildren(children, 4096);
        for (int i = 0; i < count; ++i)
            kill(children[i], SIGKILL);
        /* All that has ended is reaped at once: a crowd of ended children
         * does not hide one that still runs. */
        int reaped = 0, status = 0;
        pid_t ended;
        while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
            ++reaped;
            if (ended == tool && toolStatus)
                *toolStatus = status;
        }
        if (ended < 0 && errno == ECHILD)
            return;
        if (reaped > 0)
            continue;
        if (count >= 0) {
            ended = waitpid(-1, &status, 0);
            if (ended == tool && toolStatus)
                *toolStatus = status;
            if (ended < 0 && errno == ECHILD)
                return;
            continue;
        }
        /* Not told the children: what is left ends within a few tries. */
        if (++unseen > 100)
            return;
        const struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
}

/* The private memory in use of process pid, in bytes (resident anonymous
 * pages and what is swapped out); 0 when the system does not tell. */
static unsigned long long privateMemory(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/status", (long)pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[4096];
    ssize_t size;
    while ((size = read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (size <= 0)
        return 0;
    text[size] = '\0';
    unsigned long long kb = 0;
    static const char* const fields[] = {"\nRssAnon:", "\nVmSwap:"};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        const char* at = strstr(text, fields[i]);
        if (at)
            kb += strtoull(at + strlen(fields[i]), NULL, 10);
    }
    return kb * 1024;
}

/* The processes below pid (the children of each of its threads, and
 * theirs), up to max after the count already in out. */
static int below(pid_t pid, pid_t* out, int count, int max)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/task", (long)pid);
    DIR* tasks = opendir(path);
    if (!tasks)
        return count;
    const int first = count;
    struct dirent* task;
    while ((task = readdir(tasks)) != NULL && count < max) {
        if (task->d_name[0] < '0' || task->d_name[0] > '9')
            continue;
        char children[96];
        snprintf(children, sizeof children, "%s/%s/children", path, task->d_name);
        const int listed = listedPids(children, out, count, max);
        if (listed > count)
            count = listed;
    }
    closedir(tasks);
    const int last = count;
    for (int i = first; i < last && count < max; ++i)
        count = below(out[i], out, count, max);
    return count;
}

static long long monotonicNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

/* Kills the first process below the keeper whose private memory passes
 * bound, and says so; true when one was killed. */
static int killOverBound(unsigned long long bound, const char* tool)
{
    static pid_t found[1024];
    const int count = below(getpid(), found, 0, 1024);
    for (int i = 0; i < count; ++i) {
        const unsigned long long used = privateMemory(found[i]);
        if (used > bound) {
            kill(found[i], SIGKILL);
            fprintf(stderr, "%s: ended: process %ld used %llu MB of memory, more than its bound of %llu MB\n", tool,
                    (long)found[i], used >> 20, bound >> 20);
            return 1;
        }
    }
    return 0;
}

/* The C library's own signals (below SIGRTMIN), which its posix_spawn
 * leaves ignored in the program it starts (here the keeper), are at their
 * defaults again: the library refuses them to sigaction, so the system is
 * asked directly. */
static void defaultLibrarySignals(void)
{
    struct
    {
        void* handler;
        unsigned long flags;
        void* restorer;
        unsigned long mask;
    } plain = {SIG_DFL, 0, NULL, 0};
    for (int sig = 32; sig < SIGRTMIN; ++sig)
        syscall(SYS_rt_sigaction, sig, &plain, NULL, sizeof plain.mask);
}

/* Ends the keeper as the tool ended (or by the signal it was told with). */
static void endAs(int status, int signalNumber)
{
    if (signalNumber == 0 && WIFSIGNALED(status))
        signalNumber = WTERMSIG(status);
    if (signalNumber != 0) {
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(signalNumber, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signalNumber);
        sigprocmask(SIG_UNBLOCK, &one, NULL);
        raise(signalNumber);
        _exit(128 + signalNumber);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
}

/* A held keeper waits for SIGUSR2, which its starter blocked before the
 * keeper was run, so that one sent early waits; told to end, or its starter
 * gone, it ends as told without a tool. */
static void awaitGo(const sigset_t* waited, pid_t parent)
{
    sigset_t go = *waited;
    sigaddset(&go, SIGUSR2);
    sigprocmask(SIG_BLOCK, &go, NULL);   /* the starter blocked it already */
    const struct timespec watch = {0, 50 * 1000 * 1000};
    for (;;) {
        siginfo_t info;
        const int sig = sigtimedwait(&go, &info, &watch);
        if (getppid() != parent)
            endAs(0, SIGHUP);
        if (sig == SIGUSR2)
            break;
        if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP)
            endAs(0, sig);
    }
    /* SIGUSR2 stays blocked: one sent again waits unseen, and the tool
     * starts with the mask the keeper was started with. */
}

int main(int argc, char** argv)
{
    const int held = argc > 1 && strcmp(argv[1], "--held") == 0;
    if (held) {
        --argc;
        ++argv;
    }
    long starter = 0;
    if (argc > 2 && strcmp(argv[1], "--starter") == 0) {
        char* last = NULL;
        starter = strtol(argv[2], &last, 10);
        if (last == argv[2] || *last != '\0' || starter <= 0) {
            fprintf(stderr, "stepkeeper: not a process id: %s\n", argv[2]);
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: stepkeeper [--held] [--starter PID] MEMORY-BYTES PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    closeInherited();
    char* end = NULL;
    errno = 0;
    const unsigned long long memory = strtoull(argv[1], &end, 10);
    if (errno != 0 || end == argv[1] || *end != '\0' || memory == 0) {
        fprintf(stderr, "stepkeeper: not a memory bound: %s\n", argv[1]);
        return 2;
    }

    /* The signals the keeper waits for are taken in turn, never lost. */
    sigset_t waited, before;
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    sigaddset(&waited, SIGTERM);
    sigaddset(&waited, SIGINT);
    sigaddset(&waited, SIGHUP);
    /* The signal the keeper asks for at its starter's end (also when only
     * the thread that started it ends). */
    sigaddset(&waited, SIGUSR1);
    sigprocmask(SIG_BLOCK, &waited, &before);
    prctl(PR_SET_PDEATHSIG, SIGUSR1, 0, 0, 0);
    /* The process that started the keeper; when another is its parent,
     * that one is gone. */
    const pid_t parent = starter > 0 ? (pid_t)starter : getppid();
    if (getppid() != parent)
        endAs(0, SIGHUP);
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    if (held) {
        awaitGo(&waited, parent);
        sigdelset(&before, SIGUSR2);
    }

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        fprintf(stderr, "stepkeeper: %s\n", strerror(errno));
        return 127;
    }
    const pid_t keeper = getpid();
    const pid_t tool = fork();
    if (tool < 0) {
        fprintf(stderr, "stepkeeper: %s\n", strerror(errno));
        return 127;
    }
    if (tool == 0) {
        close(report[0]);
        setpgid(0, 0);
        defaultLibrarySignals();
        sigprocmask(SIG_SETMASK, &before, NULL);
        /* A keeper killed outright takes its tool with it. */
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (getppid() != keeper)
            _exit(127);
        execvp(argv[2], argv + 2);
        const int problem = errno;
        while (write(report[1], &problem, sizeof problem) < 0 && errno == EINTR) {
        }
        _exit(127);
    }
    close(report[1]);
    int problem = 0;
    ssize_t got;
    while ((got = read(report[0], &problem, sizeof problem)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == (ssize_t)sizeof problem)
        fprintf(stderr, "%s: %s\n", argv[2], strerror(problem));

    int status = 0;
    int told = 0;
    /* The watch of the memory and of the parent, on a beat of its own: the
     * signals that come between (orphans ending, the parent's threads) never
     * put a look at the memory off. */
    const long long beat = 50LL * 1000 * 1000;
    long long nextLook = monotonicNs() + beat;
    for (;;) {
        siginfo_t info;
        long long left = nextLook - monotonicNs();
        if (left < 0)
            left = 0;
        const struct timespec watch = {(time_t)(left / 1000000000LL), (long)(left % 1000000000LL)};
        const int sig = sigtimedwait(&waited, &info, &watch);
        if (getppid() != parent) {
            told = SIGHUP;
            break;
        }
        const long long now = monotonicNs();
        if (now >= nextLook) {
            killOverBound(memory, argv[2]);
            nextLook = now + beat;
        }
        if (sig < 0)
            continue;
        if (sig == SIGUSR1)
            continue;  /* only a thread of the parent ended */
        if (sig != SIGCHLD) {
            told = sig;
            break;
        }
        /* Reaps what has ended: the tool, or what came to the keeper. */
        int ended = 0, one = 0;
        pid_t pid;
        while ((pid = waitpid(-1, &one, WNOHANG)) > 0) {
            if (pid == tool) {
                status = one;
                ended = 1;
            }
        }
        if (ended)
            break;
    }
    endDescendants(tool, &status);
    endAs(status, told);
    return 255;
}
