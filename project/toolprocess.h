#ifndef TOOLPROCESS_H
#define TOOLPROCESS_H

// A tool run (a build step, a preprocessor run): in a process group of its
// own, so that ending it ends what it started too (the compiler driver's
// cc1); with nothing on its standard input; with a bounded address space, so
// that a source that makes the tool grow ends it instead of the machine's
// memory.

#include <QProcess>

class ToolProcess : public QProcess
{
public:
    // The address space a tool may take.
    static constexpr qint64 addressSpaceLimit = qint64(512) << 20;

    explicit ToolProcess(QObject* parent = nullptr);
    // Ends the tool with every process of its group.
    void endGroup();

protected:
    void setupChildProcess() override;
};

#endif // TOOLPROCESS_H
