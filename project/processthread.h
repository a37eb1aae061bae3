#ifndef PROCESSTHREAD_H
#define PROCESSTHREAD_H

// The build queue: runs the tool steps of a build one after another, each as a
// QProcess started with a program and an argument list, on the GUI thread.
// The QThread is never started: run() performs the first step in the caller's
// thread and every later step is driven by the step process's signals.

#include "buildcommands.h"
#include "tooloutput.h"

#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTextCodec>
#include <QTimer>
#include <QVector>

#include <memory>
#include <utility>

class Tarvik;
class KTProject;
class ToolProcess;
struct ImageWritten;

// What the queue needs of the main window and the open project. The program
// uses the main window's current project; tests install a stand-in.
class BuildHost
{
public:
    virtual ~BuildHost() = default;
    virtual QObject* project() = 0;     // the project being built; null when none
    // False once another project is the open one: the build then stops.
    virtual bool isCurrent() { return true; }
    virtual void printOutput(const QString& text) = 0;
    virtual void printError(const QString& text) = 0;
    virtual void printInfo(const QString& text) = 0;
    virtual void appendBuildOutput(const QString& text) = 0;
    // Hands the collected tool output to the debug-information parser of the step.
    virtual bool parseStep(unsigned kind, const QString& file) = 0;
    virtual QString binaryPath() = 0;
    virtual bool libraryBuild() = 0;
    virtual int headerWords() = 0;
    virtual QVector<quint32> registerWords() = 0;
    virtual void codeImageReady() = 0;
    virtual bool autoload() = 0;
    virtual bool isPortOpen() = 0;
    virtual void uploadProgram(const QString& mac, const QString& address, const QString& file, int speed) = 0;
    virtual QString macAddress() = 0;
    virtual QString targetAddress() = 0;
    // The queue starts or ends: the build actions are disabled while it runs.
    virtual void setBusy(bool busy) = 0;
    // True while the next step must wait (an exchange with the MCU runs).
    virtual bool holdSteps() { return false; }
    // False while what the end of a step of this kind and file reads is
    // made beside the window (asked first, it starts that): the end waits.
    virtual bool stepEndReady(unsigned kind, const QString& file)
    {
        Q_UNUSED(kind) Q_UNUSED(file)
        return true;
    }
};

class processThread : public QThread
{
    Q_OBJECT
public:
    processThread(Tarvik* mainWindow, QObject* parent = nullptr);
    ~processThread() override;

    // Appends one step; an empty step is ignored. The text form splits the
    // command line by the usual rules (blanks separate, double quotes group).
    void addCommand(const BuildStep& step);
    void addCommand(const QString& command, bool debug, unsigned kind, const QString& file);
    void clearCommands();
    // Starts the queue in the caller's thread (the QThread is never started).
    void run() override;
    // Folder the tools run in (the project folder); relative paths resolve there.
    void setWorkingDirectory(const QString& dir) { workingDirectory = dir; }
    // Written after the queue has ended successfully (the link record).
    void setSuccessStamp(const QString& path, const QByteArray& content);

    bool isBusy() const { return busy || heldForRead; }
    // A build waits for the project read beside the window: the queue is
    // busy meanwhile. Ending the hold says whether it was still held (not
    // stopped meanwhile).
    void holdForRead() { heldForRead = true; }
    bool endHoldForRead() { return std::exchange(heldForRead, false); }
    // A step running longer than this is ended as timed out (default 5 minutes).
    void setStepTimeout(int msec) { stepTimeout = msec; }
    // Kills the running step and drops the queue; nothing more of this run happens.
    void stop(const QString& reason = QString());
    const QVector<BuildStep>& queuedSteps() const { return steps; }
    bool isKeepGoing() const { return keepGoing; }
    int lastKind() const { return int(currentKind); }

    // What the queue reports to; owned by the queue when own is true.
    void setHost(BuildHost* host, bool own = false);
    BuildHost* getHost() const { return host; }

    static QString failedToStartText();
    // A step's standard output is read (its listing or link map parsed) up
    // to this size; a larger one is left out with a line that says so.
    static constexpr int ReadOutputBytes = 4 << 20;

private slots:
    void processStdErr();
    void readDebugBuildOutput();
    void readProcessError(QProcess::ProcessError error);
    void processCmd();
    void stepEnded();

private:
    void finishStep();
    void startStep(const BuildStep& step);
    // The end of the last step: the image is written beside the window,
    // then imageWritten ends the build.
    void endOfQueue();
    void imageWritten(const ImageWritten& written);
    void endBuild();
    // Starts run number `run` once no image of an earlier run is being written.
    void firstStepWhenWritten(quint64 run);
    void discardProcess();
    // The next step's keeper, started while a step runs, waiting to start
    // its tool: the step after this one starts without the window's process
    // being copied between the two. Taken by startStep when it is that step.
    void startAhead();
    ToolProcess* takeAhead(const BuildStep& step);
    void discardAhead();
    void setBusyState(bool on);
    // Ends run number `run` once no exchange holds the steps.
    void endRunWhenFree(quint64 run);
    void dropProject();

    // The message of a step ended for running past the time limit.
    QString timedOutText() const;
    QString stepName() const;
    ToolProcess* process = nullptr;
    ToolProcess* ahead = nullptr;
    BuildStep aheadStep;
    unsigned currentKind = 0;
    QString currentFile;
    BuildStep currentStep;
    Tarvik* mainWindow;
    QVector<BuildStep> steps;
    // The step's output as far as it is kept (its error judged on all of it).
    ToolOutput stderrText;
    ToolOutput stdoutText;
    // The step's standard output to be read, decoded as it comes, up to
    // ReadOutputBytes (readBytes so far).
    QString readOutput;
    qint64 readBytes = 0;
    std::unique_ptr<QTextDecoder> readDecoder;
    bool outputTooLarge = false;
    bool keepGoing = true;
    bool busy = false;
    bool heldForRead = false;
    quint64 runs = 0;  // runs started: a deferred end belongs to one
    int imageWrites = 0;   // images being written beside the window
    int exitCode = 0;
    int stepTimeout = 5 * 60 * 1000;
    QTimer* watchdog = nullptr;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QString workingDirectory;
    QString stampPath;
    QByteArray stampContent;
    QPointer<QObject> builtProject;
    BuildHost* host = nullptr;
    BuildHost* ownHost = nullptr;
};

#endif // PROCESSTHREAD_H
