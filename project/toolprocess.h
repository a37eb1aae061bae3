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

#include <QProcess>

#include <sys/types.h>

class ToolProcess : public QProcess
{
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
    // Starts program with arguments below the keeper (in place of
    // QProcess::start, which is not virtual: call it on a ToolProcess). A
    // program that cannot be found fails to start as with QProcess.
    void start(const QString& program, const QStringList& arguments, OpenMode mode = ReadWrite);
    // Starts only the keeper, which starts the tool at go(): the process
    // is made while another step runs. False, with nothing started, where
    // the tool would run without the keeper.
    bool startHeld(const QString& program, const QStringList& arguments);
    // The held keeper starts its tool.
    void go();
    // Ends the tool with every process it started.
    void endGroup();

protected:
    void setupChildProcess() override;

private:
    // Starts the keeper with the tool (held: waiting for go()); false,
    // nothing started, where the tool runs without it.
    bool startKept(const QString& program, const QStringList& arguments, OpenMode mode, bool held);
    void signalGroup();
    // The process group of the process started (the keeper's, or the
    // tool's when it runs directly), kept from its start: after it has
    // ended its id is gone, while what it started may still run.
    qint64 group = 0;
    // Started through the keeper.
    bool kept = false;
    bool heldStart = false;  // the keeper waits for go()
    qint64 bound = 0;  // memoryLimit(), read before the fork
    pid_t starter = 0;  // the window's process, read before the fork
    bool releaseHeld = false;  // a release beside the window pauses for this start
    void holdRelease(bool hold);
};

#endif // TOOLPROCESS_H
