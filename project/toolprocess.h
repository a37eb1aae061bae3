#ifndef TOOLPROCESS_H
#define TOOLPROCESS_H

// A tool run (a build step, a preprocessor run): in a process group of its
// own, so that ending it ends what it started too (the compiler driver's
// cc1); with nothing on its standard input; with its memory bounded, so that
// a source that makes the tool grow ends it instead of the machine's memory.
// When the tool ends, however it ends, what it left running ends too.
//
// The tool is started through the step's keeper, the program stepkeeper
// installed beside tarvik: it holds nothing of the window (only the standard
// three descriptors), is the parent of the tool and, as a child subreaper, of
// whatever the tool leaves behind, also of what moved out of its group or
// session. Ending the run asks the keeper, which kills and reaps every
// descendant until none is left before it ends itself. Where the keeper is
// not found the tool runs directly, in a group of its own.
//
// The process is made with posix_spawn, not a fork: the window's process,
// however large, is neither copied nor shared copy-on-write, and the
// calling thread waits only until the new process runs its program. Its
// end is watched through a process descriptor, its output through the
// pipes' descriptors, all on the event loop of the thread that starts it.
// The signals and accessors are those of QProcess that the build queue and
// the project read use.

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

class ToolProcess : public QObject
{
    Q_OBJECT
public:
    // The least memory bound a tool has.
    static constexpr qint64 leastMemoryLimit = qint64(512) << 20;
    // The tool's data (the private memory each of its processes has in use)
    // is bounded to half the machine's memory, at least leastMemoryLimit.
    // Its address space is not bounded: what only reserves address space
    // (valgrind, a sanitizer's shadow) runs.
    static qint64 memoryLimit();
    // The keeper program; empty when it is not found.
    static QString keeperProgram();

    explicit ToolProcess(QObject* parent = nullptr);
    ~ToolProcess() override;

    // The folder the tool runs in; relative programs are found there.
    void setWorkingDirectory(const QString& dir) { folder = dir; }
    QString workingDirectory() const { return folder; }
    // The tool's standard output goes to this file, made anew, instead of
    // being read; one that cannot be opened fails the start.
    void setStandardOutputFile(const QString& path) { outputFile = path; }

    // Starts program with arguments below the keeper. A program that cannot
    // be run fails to start as with QProcess: errorOccurred(FailedToStart),
    // emitted from the event loop, never from within start.
    void start(const QString& program, const QStringList& arguments);
    // Starts only the keeper, which starts the tool at go(): the process
    // is made while another step runs. False, with nothing started, where
    // the tool would run without the keeper.
    bool startHeld(const QString& program, const QStringList& arguments);
    // The held keeper starts its tool.
    void go();
    // Ends the tool with every process it started.
    void endGroup();

    QProcess::ProcessState state() const { return runState; }
    QProcess::ProcessError error() const { return lastError; }
    QString errorString() const { return errorText; }
    int exitCode() const { return code; }
    QProcess::ExitStatus exitStatus() const { return status; }
    // The process started (the keeper, or the tool without it); 0 when none runs.
    qint64 processId() const { return runState == QProcess::NotRunning ? 0 : pid; }
    // The standard output read and not yet taken.
    qint64 bytesAvailable() const { return out.buffer.size(); }
    QByteArray readAllStandardOutput();
    QByteArray readAllStandardError();

signals:
    // The tool's end: after errorOccurred(Crashed) where it ended by a signal.
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void errorOccurred(QProcess::ProcessError error);
    void readyReadStandardOutput();
    void readyReadStandardError();

private:
    struct Channel
    {
        int fd = -1;
        QSocketNotifier* notifier = nullptr;
        QByteArray buffer;
    };
    // Starts the keeper with the tool (held: waiting for go()), or the tool
    // by itself when keeper is empty; false where it could not be started
    // (lastError and errorText say why).
    bool spawn(const QString& keeper, const QString& tool, const QStringList& arguments, bool held);
    void failToStart(const QString& why);
    // Reads what the channel holds; at the end of its data it is closed.
    // True when something was read.
    bool readChannel(Channel& channel);
    void closeChannel(Channel& channel);
    // Reaps the process once it has ended and says so; false while it runs.
    bool reap();
    // Waits up to msec for the process's end, reaping it.
    bool waitForEnd(int msec);
    void signalGroup();

    QString folder;
    QString outputFile;
    QProcess::ProcessState runState = QProcess::NotRunning;
    QProcess::ProcessError lastError = QProcess::UnknownError;
    QString errorText;
    int code = 0;
    QProcess::ExitStatus status = QProcess::NormalExit;
    pid_t pid = 0;
    int endFd = -1;  // the process's descriptor, readable once it has ended
    QSocketNotifier* endNotifier = nullptr;
    QTimer* endPoll = nullptr;  // where the system gives no process descriptor
    Channel out;
    Channel err;
    // The process group of the process started (the keeper's, or the
    // tool's when it runs directly), kept from its start: after it has
    // ended its id is gone, while what it started may still run.
    qint64 group = 0;
    // Started through the keeper.
    bool kept = false;
    bool heldStart = false;  // the keeper waits for go()
    bool ending = false;  // reaped, its end not yet said
};

#endif // TOOLPROCESS_H
