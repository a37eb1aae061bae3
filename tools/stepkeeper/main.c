/* stepkeeper: runs one tool of a build step and ends, when the tool ends or
 * when it is told to, with everything the tool started.
 *
 *   stepkeeper MEMORY-BYTES PROGRAM [ARGUMENT...]
 *
 * The keeper holds only the standard three descriptors. It is the tool's
 * parent and, as a child subreaper, the parent of whatever the tool leaves
 * behind, also of what moved to a new process group or session. The tool
 * leads a process group of its own and runs with its data (heap and private writable mappings) bounded to
 * MEMORY-BYTES; its address space is not bounded, so that what only
 * reserves address space (valgrind, a runtime's heap reservation) runs.
 *
 * When the tool ends, the keeper kills and reaps all of its descendants,
 * again until none is left, and ends as the tool did: with its exit code, or
 * by its signal. SIGTERM, SIGINT or SIGHUP end the tool and every
 * descendant the same way; the keeper then ends by that signal. A tool that
 * cannot be run is said on the standard error, with exit code 127.
 */
#define _GNU_SOURCE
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

/* The children of the keeper, up to max; -1 when the system does not tell. */
static int ownChildren(pid_t* out, int max)
{
    char path[80];
    snprintf(path, sizeof path, "/proc/self/task/%ld/children", (long)getpid());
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
    int count = 0;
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

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: stepkeeper MEMORY-BYTES PROGRAM [ARGUMENT...]\n");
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
    sigprocmask(SIG_BLOCK, &waited, &before);
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        fprintf(stderr, "stepkeeper: %s\n", strerror(errno));
        return 127;
    }
    const pid_t tool = fork();
    if (tool < 0) {
        fprintf(stderr, "stepkeeper: %s\n", strerror(errno));
        return 127;
    }
    if (tool == 0) {
        close(report[0]);
        setpgid(0, 0);
        sigprocmask(SIG_SETMASK, &before, NULL);
        const struct rlimit bound = {(rlim_t)memory, (rlim_t)memory};
        setrlimit(RLIMIT_DATA, &bound);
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
    for (;;) {
        siginfo_t info;
        const int sig = sigwaitinfo(&waited, &info);
        if (sig < 0)
            continue;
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
