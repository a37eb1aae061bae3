#include "processthread.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include "besidewindow.h"
#include "toolprocess.h"
#include "userfiles.h"

processThread::processThread(Tarvik* mainWindow, QObject* parent)
    : QThread(parent), mainWindow(mainWindow), watchdog(new QTimer(this))
{
    watchdog->setSingleShot(true);
    connect(watchdog, &QTimer::timeout, this, [this] { readProcessError(QProcess::Timedout); });
}

processThread::~processThread()
{
    discardAhead();
    if (process) {
        process->disconnect(this);
        process->endGroup();
        delete process;
    }
    delete ownHost;
}

void processThread::setHost(BuildHost* newHost, bool own)
{
    if (ownHost != newHost)
        delete ownHost;
    host = newHost;
    ownHost = own ? newHost : nullptr;
}

void processThread::dropProject()
{
    // The project is gone: end this run without reporting to it.
    BuildHost* gone = host;
    host = nullptr;
    stop();
    if (gone == ownHost) {
        delete ownHost;
        ownHost = nullptr;
    }
}

QString processThread::failedToStartText()
{
    return "Failed to start, please check if the executable exist or is the right format (64bits)";
}

void processThread::addCommand(const BuildStep& step)
{
    if (!step.isEmpty())
        steps.append(step);
}

void processThread::addCommand(const QString& command, bool debug, unsigned kind, const QString& file)
{
    QStringList parts = QProcess::splitCommand(command);
    if (parts.isEmpty())
        return;
    BuildStep step;
    step.program = parts.takeFirst();
    step.arguments = parts;
    step.debug = debug;
    step.kind = kind;
    step.file = file;
    addCommand(step);
}

void processThread::clearCommands()
{
    discardAhead();
    steps.clear();
    stderrText.clear();
    stampPath.clear();
    stampContent.clear();
    keepGoing = true;
}

void processThread::setSuccessStamp(const QString& path, const QByteArray& content)
{
    stampPath = path;
    stampContent = content;
}

void processThread::run()
{
    ++runs;
    builtProject = host ? host->project() : nullptr;
    if (builtProject)
        connect(builtProject, &QObject::destroyed, this, &processThread::dropProject, Qt::UniqueConnection);
    setBusyState(true);
    firstStepWhenWritten(runs);
}

void processThread::firstStepWhenWritten(quint64 run)
{
    if (run != runs || !busy)
        return;  // stopped meanwhile
    // An earlier run, stopped as its image was being written, writes the
    // file this run's converter writes: its write ends first.
    if (imageWrites > 0) {
        QTimer::singleShot(20, this, [this, run] { firstStepWhenWritten(run); });
        return;
    }
    processCmd();
}

void processThread::setBusyState(bool on)
{
    if (busy == on)
        return;
    busy = on;
    if (host)
        host->setBusy(on);
}

void processThread::processStdErr()
{
    if (process)
        stderrText.append(process->readAllStandardError());
}

void processThread::readDebugBuildOutput()
{
    if (!process)
        return;
    const QByteArray data = process->readAllStandardOutput();
    stdoutText.append(data);
    // Held until the step ends, to a bound: what passes it is not read at all.
    if (outputTooLarge)
        return;
    readBytes += data.size();
    if (readBytes > ReadOutputBytes) {
        outputTooLarge = true;
        readOutput = QString();
        return;
    }
    // Decoded a piece at a time: the step's end does not convert it all at once.
    if (!readDecoder)
        readDecoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
    // Every byte is taken: a NUL hides nothing after it.
    readOutput += readDecoder->toUnicode(data).replace(QChar(0), QChar(QChar::ReplacementCharacter));
}

void processThread::startAhead()
{
    // Not a step whose standard output goes to a file: the file is checked
    // and opened as the step starts.
    discardAhead();
    if (steps.isEmpty() || !keepGoing || steps.first().program.isEmpty() || !steps.first().stdoutFile.isEmpty())
        return;
    ahead = new ToolProcess;
    aheadStep = steps.first();
    if (!workingDirectory.isEmpty())
        ahead->setWorkingDirectory(workingDirectory);
    if (!ahead->startHeld(aheadStep.program, aheadStep.arguments)) {
        delete ahead;
        ahead = nullptr;
    }
}

ToolProcess* processThread::takeAhead(const BuildStep& step)
{
    ToolProcess* taken = nullptr;
    if (ahead && ahead->state() != QProcess::NotRunning && ahead->error() == QProcess::UnknownError
        && aheadStep.program == step.program && aheadStep.arguments == step.arguments && step.stdoutFile.isEmpty()
        && ahead->workingDirectory() == workingDirectory)
        std::swap(taken, ahead);
    discardAhead();
    return taken;
}

void processThread::discardAhead()
{
    if (!ahead)
        return;
    // Its tool never started: the keeper ends at once.
    ahead->endGroup();
    ahead->deleteLater();
    ahead = nullptr;
}

void processThread::discardProcess()
{
    watchdog->stop();
    if (!process)
        return;
    process->disconnect(this);
    process->endGroup();
    process->deleteLater();
    process = nullptr;
}

void processThread::readProcessError(QProcess::ProcessError error)
{
    if (!process)
        return;
    if (error != QProcess::FailedToStart) {
        processStdErr();
        readDebugBuildOutput();
    }
    // What the step printed is collected, as for a step that ended.
    if (host && !readOutput.isEmpty())
        host->appendBuildOutput(readOutput);
    readOutput = QString();
    QString text;
    switch (error) {
    case QProcess::FailedToStart: text = failedToStartText(); break;
    case QProcess::Crashed: text = "Process crashed"; break;
    case QProcess::Timedout: text = timedOutText(); break;
    default: text = "Process unknown error"; break;
    }
    if (host) {
        host->printError(text);
        if (!stderrText.isEmpty())
            host->printError(stderrText.shown());
    }
    steps.clear();
    discardAhead();
    discardProcess();
    keepGoing = false;
    stderrText.clear();
    // The build's end (its reading published, what reads it refreshed)
    // waits for the window's exchange with the MCU, as a step's end does.
    endRunWhenFree(runs);
}

void processThread::endRunWhenFree(quint64 run)
{
    if (run != runs || !busy)
        return;  // a later run, or ended meanwhile
    if (host && host->holdSteps()) {
        QTimer::singleShot(20, this, [this, run] { endRunWhenFree(run); });
        return;
    }
    setBusyState(false);
}

QString processThread::stepName() const
{
    static const char* const stepNames[] = {"compile", "assemble", "link", "archive", "conversion", "disassembly",
                                            "preprocessor run"};
    const QString step = currentKind < sizeof stepNames / sizeof *stepNames ? stepNames[currentKind] : "tool";
    return "the " + step + " step" + (currentFile.isEmpty() ? QString() : " of " + currentFile);
}

QString processThread::timedOutText() const
{
    return "Process timedout: " + stepName() + " (" + QFileInfo(currentStep.program).fileName()
           + ") gave no answer within " + QString::number(stepTimeout / 1000.0) + " s and was ended with the "
           "processes it started. It may be reading a pipe or a device that the source includes, or a file too "
           "big to handle.";
}

void processThread::stop(const QString& reason)
{
    const bool wasBusy = busy || process;
    heldForRead = false;
    discardAhead();
    steps.clear();
    discardProcess();
    keepGoing = false;
    if (wasBusy && host && !reason.isEmpty())
        host->printError(reason);
    setBusyState(false);
}

void processThread::finishStep()
{
    processStdErr();
    readDebugBuildOutput();
    bool parsed = true;
    if (host && outputTooLarge) {
        // Said once; the step's other output is judged as usual.
        host->printError("The standard output of " + stepName() + " is "
                         + QString::number(double(stdoutText.size()) / (1 << 20), 'f', 1) + " MB, more than the "
                         + QString::number(ReadOutputBytes >> 20) + " MB that is read: its listing is left out");
    } else if (host) {
        if (!readOutput.isEmpty())
            host->appendBuildOutput(readOutput);
        readOutput = QString();
        switch (currentKind) {
        case Preprocess:
            // The step's own failure is reported below; its output is read only when it ran well.
            if (exitStatus != QProcess::NormalExit || exitCode != 0)
                break;
            parsed = host->parseStep(currentKind, currentFile);
            if (!parsed)
                host->printError(" error: Failed preprocess: the preprocessor output of " + currentFile
                                 + " could not be read");
            break;
        case Compile:
        case Assemble:
        case Link:
            parsed = host->parseStep(currentKind, currentFile);
            if (!parsed)
                host->printError(currentKind == Compile ? " error: Failed compile"
                                 : currentKind == Assemble ? " error: Failed assemble" : " error: Failed link");
            break;
        case Convert:
            if (!stdoutText.isEmpty())
                host->printOutput(stdoutText.shown().trimmed());
            break;
        default:
            break;
        }
    }
    QString exitProblem;
    if (exitStatus == QProcess::CrashExit)
        exitProblem = "Process crashed";
    else if (exitCode != 0)
        exitProblem = QFileInfo(currentStep.program).fileName() + " ended with exit code " + QString::number(exitCode);
    else if (!currentStep.expectedOutput.isEmpty()
             && !QFileInfo(QDir(workingDirectory).filePath(currentStep.expectedOutput)).isFile())
        exitProblem = "The converter wrote no image " + currentStep.expectedOutput;
    // An output written elsewhere than the check saw it is named.
    const QString moved =
        BuildCommands::movedOutputs(workingDirectory, currentStep.writes + QStringList{currentStep.stdoutFile});
    if (!moved.isEmpty())
        exitProblem = moved;
    const bool failed = !parsed || stderrText.reportsError() || !exitProblem.isEmpty();
    if (host) {
        const QString errText = stderrText.shown();
        if (failed) {
            host->printError(errText);
            if (!exitProblem.isEmpty())
                host->printError(exitProblem);
        } else {
            host->printOutput(errText);
        }
    }
    if (failed)
        keepGoing = false;
    discardProcess();
}

void processThread::startStep(const BuildStep& step)
{
    currentStep = step;
    currentKind = step.kind;
    currentFile = step.file;
    exitCode = 0;
    exitStatus = QProcess::NormalExit;
    if (host)
        host->printOutput(step.commandLine());
    // No output goes through a symbolic link: a linked file is replaced, a
    // folder linked out of the project stops the build.
    for (const QString& output : step.writes + QStringList{step.stdoutFile, step.expectedOutput}) {
        const QString problem = BuildCommands::prepareOutput(workingDirectory, output);
        if (!problem.isEmpty()) {
            stop(problem);
            return;
        }
    }
    ToolProcess* const held = takeAhead(step);
    process = held ? held : new ToolProcess;
    ToolProcess* p = process;
    connect(p, &ToolProcess::readyReadStandardError, this, &processThread::processStdErr);
    connect(p, &ToolProcess::readyReadStandardOutput, this, &processThread::readDebugBuildOutput);
    connect(p, &ToolProcess::finished, this,
            [this](int code, QProcess::ExitStatus status) {
                exitCode = code;
                exitStatus = status;
                watchdog->stop();
                stepEnded();
            });
    connect(p, &ToolProcess::errorOccurred, this, &processThread::readProcessError);
    const QDir dir(workingDirectory);
    if (!workingDirectory.isEmpty() && !held)
        p->setWorkingDirectory(workingDirectory);
    if (!step.stdoutFile.isEmpty())
        p->setStandardOutputFile(dir.filePath(step.stdoutFile));
    if (!step.expectedOutput.isEmpty())
        QFile::remove(dir.filePath(step.expectedOutput));
    if (step.program.isEmpty()) {
        readProcessError(QProcess::FailedToStart);
        return;
    }
    watchdog->start(stepTimeout);
    // Not waited for: the window goes on while the keeper starts, and a tool
    // that cannot start is reported through errorOccurred (FailedToStart).
    if (held)
        p->go();
    else
        p->start(step.program, step.arguments);
    // The next step's keeper starts now, while this tool runs.
    startAhead();
}

void processThread::stepEnded()
{
    // The step's output is taken (its tables read) once the window's exchange
    // with the MCU has ended and what its read needs is made (stepEndReady).
    if (!process)
        return;  // stopped meanwhile
    if (host && (host->holdSteps() || !host->stepEndReady(currentKind, currentFile))) {
        QTimer::singleShot(20, this, &processThread::stepEnded);
        return;
    }
    processCmd();
}

void processThread::processCmd()
{
    if (process)
        finishStep();
    stderrText.clear();
    stdoutText.clear();
    readOutput = QString();
    readBytes = 0;
    readDecoder.reset();
    outputTooLarge = false;
    if (!keepGoing) {
        discardAhead();
        setBusyState(false);
        return;
    }
    if (host && !host->isCurrent()) {
        stop("Build stopped: another project was opened");
        return;
    }
    if (!steps.isEmpty()) {
        startStep(steps.takeFirst());
        return;
    }
    endOfQueue();
}

// What the end of a build wrote: the image's size as the converter left it,
// or why it was not written (read is false when the converter's image
// could not be read; why is then said by the read itself).
struct ImageWritten
{
    bool read = false;
    bool written = false;
    qint64 size = 0;
    QString problem;
};

namespace {

// Reads the converter's image, writes it back as the MCU loads it (its
// registers and header in front) and then the stamp: the file work of a
// build's end, done beside the window (each write waits for the disk).
ImageWritten writeImage(const QString& folder, const QString& binary, const QVector<quint32>& registers,
                        int headerWords, const QString& stampPath, const QByteArray& stampContent)
{
    ImageWritten out;
    const QString path = QDir(folder).filePath(binary);
    QByteArray data;
    // A file refused for its kind or size is said once, with its name.
    if (binary.isEmpty() || !UserFiles::read(path, &data))
        return out;
    out.read = true;
    out.size = data.size();
    out.problem = BuildCommands::prepareOutput(folder, binary);
    if (!out.problem.isEmpty())
        return out;
    QString error;
    if (!UserFiles::write(folder, binary, BuildCommands::loadableImage(data, registers, headerWords), &error)) {
        out.problem = "Can not write the image " + path + ": " + error;
        return out;
    }
    out.written = true;
    if (!stampPath.isEmpty() && BuildCommands::prepareOutput(folder, stampPath).isEmpty())
        UserFiles::write(folder, stampPath, stampContent);
    return out;
}

} // namespace

void processThread::endOfQueue()
{
    // The build ends once its image is written or has failed: whoever waits
    // for the end knows then how it went. The queue stays busy meanwhile.
    if (host && !host->libraryBuild()) {
        const quint64 run = runs;
        ++imageWrites;
        QPointer<processThread> self(this);
        BesideWindow::run<ImageWritten>(
            [folder = workingDirectory, binary = host->binaryPath(), registers = host->registerWords(),
             headerWords = host->headerWords(), stampPath = stampPath, stampContent = stampContent] {
                return writeImage(folder, binary, registers, headerWords, stampPath, stampContent);
            },
            [self, run](ImageWritten written) {
                if (!self)
                    return;
                --self->imageWrites;
                // Stopped (or a new run) meanwhile: what was written stays, unsaid.
                if (run == self->runs && self->busy && self->keepGoing)
                    self->imageWritten(written);
            });
        return;
    }
    endBuild();
}

void processThread::imageWritten(const ImageWritten& written)
{
    if (!host) {
        setBusyState(false);
        return;
    }
    if (!written.read) {
        host->printError("Compile failed, target file corrupted\r");
    } else {
        host->printOutput("Executable file size " + QString::number(written.size) + " byte");
        if (!written.written)
            host->printError(written.problem);
    }
    if (!written.written) {
        keepGoing = false;
        setBusyState(false);
        return;
    }
    host->codeImageReady();
    endBuild();
}

void processThread::endBuild()
{
    setBusyState(false);
    if (!host)
        return;
    if (currentKind == Archive || !host->autoload())
        return;
    if (!host->isPortOpen()) {
        host->printOutput("Unable to load the code to MCU, please make connection first");
        return;
    }
    host->uploadProgram(host->macAddress(), host->targetAddress(), host->binaryPath(), 19200);
}
