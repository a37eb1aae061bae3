#ifndef TOOLPROCESS_H
#define TOOLPROCESS_H

// A tool run (a build step, a preprocessor run): in a process group of its
// own, so that ending it ends what it started too (the compiler driver's
// cc1); with nothing on its standard input; with a bounded address space, so
// that a source that makes the tool grow ends it instead of the machine's
// memory. When the tool ends, however it ends, what it left running in its
// group is ended too. On Linux the process started is a keeper (a child
// subreaper) with the tool below it, so that what the tool moved out of its
// group ends with it as well.

#include <QProcess>

class ToolProcess : public QProcess
{
public:
    // The address space a tool may take.
    static constexpr qint64 addressSpaceLimit = qint64(512) << 20;

    explicit ToolProcess(QObject* parent = nullptr);
    ~ToolProcess() override;
    // Ends the tool with every process of its group.
    void endGroup();

protected:
    void setupChildProcess() override;

private:
    void signalGroup();
    // The tool's process group, kept from its start: after the tool has
    // ended its id is gone, while what it started may still run.
    qint64 group = 0;
};

#endif // TOOLPROCESS_H
