// A project read's compiler runs: the preprocessor of every C source whose
// view is not fresh, run on a thread of its own while the window goes on.
// Types, macros and declarations are read from the views once the runs end;
// what needs them first waits (awaitRead).

#include "ktproject.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <algorithm>
#include <memory>
#include <vector>

#include "buildcommands.h"
#include "toolprocess.h"
#include "projecthost.h"
#include "projectsettings.h"

namespace {

// One preprocessor run: its source, when it began, and its output or failure.
struct PreprocessorRun
{
    QString source;
    QStringList arguments;
    QDateTime started;
    QString output;
    QString failure;   // empty: it succeeded
};

} // namespace

// The runs of one read, shared by the window's thread and the runs' thread.
struct KTProject::SourceRead
{
    QVector<QString> sources;   // the C sources the read parses, in order
    QStringList command;        // the compiler and flags the views are kept under
    QString program;
    QString folder;
    int limitMs = 0;
    std::vector<PreprocessorRun> runs;
    quint64 number = 0;         // reads are told apart by their number
    size_t viewsKept = 0;       // runs whose outputs are kept as views
    int parsed = 0;             // type passes, then declaration passes, done
    QStringList visited;
    std::shared_ptr<TypeWalk> typeWalk;   // the type parse of the source under way
    std::shared_ptr<DeclarationWalk> declarationWalk;   // and its declaration scan
    std::atomic<bool> dropped{false};
    std::unique_ptr<QThread> thread;

    // Runs each command in the folder, a few at a time, each ended with its
    // children when the read runs past limitMs (one limit for the whole
    // read, however many batches) or is dropped. Touches nothing but runs.
    void runAll()
    {
        const size_t batch = size_t(qMax(2, QThread::idealThreadCount()));
        QElapsedTimer elapsed;
        elapsed.start();
        for (size_t first = 0; first < runs.size() && !dropped; first += batch) {
            std::vector<std::unique_ptr<ToolProcess>> running;
            const size_t end = std::min(runs.size(), first + batch);
            for (size_t i = first; i < end; ++i) {
                auto process = std::make_unique<ToolProcess>();
                process->setWorkingDirectory(folder);
                process->setProcessChannelMode(QProcess::SeparateChannels);
                runs[i].started = QDateTime::currentDateTime();
                process->start(program, runs[i].arguments);
                running.push_back(std::move(process));
            }
            for (size_t i = first; i < end; ++i)
                finish(*running[i - first], runs[i], elapsed);
        }
    }

    void finish(ToolProcess& process, PreprocessorRun& run, const QElapsedTimer& elapsed)
    {
        while (!process.waitForFinished(50)) {
            if (process.state() == QProcess::NotRunning)
                break;
            if (dropped || elapsed.elapsed() > limitMs) {
                process.endGroup();
                run.failure = dropped ? QString("dropped") : QString("no answer in %1 s").arg(limitMs / 1000.0);
                return;
            }
        }
        if (process.error() == QProcess::FailedToStart) {
            run.failure = process.errorString();
        } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            run.failure = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().section('\n', 0, 0);
            if (run.failure.isEmpty())
                run.failure = QString("exit code %1").arg(process.exitCode());
        } else {
            run.output = QString::fromUtf8(process.readAllStandardOutput());
        }
    }
};

void KTProject::readSources(const QVector<QString>& sources)
{
    const ToolchainSettings s = currentToolchain();
    std::unique_ptr<SourceRead, SourceReadEnd> read(new SourceRead);
    read->sources = sources;
    read->command = preprocessCommand();
    read->folder = path;
    read->limitMs = preprocessorTimeLimitMs;
    if (!path.isEmpty() && QFileInfo(s.gccPath).isExecutable()) {
        const QStringList flags = read->command.mid(1);
        for (const QString& source : sources) {
            if (!source.endsWith(".c") || !QFileInfo::exists(QDir(path).filePath(source))
                || !freshView(source, read->command).isNull())
                continue;
            // An include the compiler would wait on (a pipe, a device): named
            // once, the source is read from its text.
            const QStringList strange = strangeIncludes(source);
            const QString said = "include " + source;
            if (!strange.isEmpty()) {
                if (!failedRunsSaid.contains(said)) {
                    failedRunsSaid.insert(said);
                    for (const QString& include : strange)
                        host->printError(include + ": the compiler's preprocessor does not run on " + source
                                         + "; its types and declarations are read from its text");
                }
                continue;
            }
            failedRunsSaid.remove(said);
            const BuildStep step = BuildCommands::preprocessStep(s, flags, "-", source, source);
            read->program = step.program;
            read->runs.push_back(PreprocessorRun{source, step.arguments, QDateTime(), QString(), QString()});
        }
    }
    // A host without a window to keep answering has the read at once; a
    // window parses the sources in slices, with or without runs.
    if (read->runs.empty() && !host->readsInBackground()) {
        parseSome(*read, -1);
        return;
    }
    preprocessorStarts += int(read->runs.size());

    SourceRead* const started = read.get();
    read->number = ++readsStarted;
    read->thread.reset(QThread::create([started]() { started->runAll(); }));
    connect(read->thread.get(), &QThread::finished, this, [this, number = read->number]() { runsEnded(number); },
            Qt::QueuedConnection);
    pendingRead = std::move(read);
    pendingRead->thread->start();
    // A host without a window to keep answering has the read at once.
    if (!host->readsInBackground())
        awaitRead();
}

bool KTProject::parseSome(SourceRead& read, qint64 sliceMs)
{
    QElapsedTimer slice;
    slice.start();
    keepCompilerViews = true;
    const int count = read.sources.size();
    while (read.parsed < 2 * count) {
        if (sliceMs >= 0 && slice.elapsed() >= sliceMs)
            return false;
        const int item = read.parsed;
        if (item < count) {
            // A source's types are read a slice of lines at a time (a large header).
            if (!read.typeWalk)
                read.typeWalk = startTypeWalk(read.sources.at(item), read.visited);
            if (read.typeWalk && !stepTypeWalk(*read.typeWalk, slice, sliceMs))
                return false;
            read.typeWalk.reset();
            ++read.parsed;
        } else {
            if (!read.declarationWalk) {
                // A list per source spares a search of all earlier ones for each
                // (a project of thousands of sources).
                read.visited.clear();
                read.declarationWalk = startDeclarationWalk(read.sources.at(item - count), read.visited);
            }
            if (read.declarationWalk && !stepDeclarationWalk(*read.declarationWalk, slice, sliceMs))
                return false;
            read.declarationWalk.reset();
            ++read.parsed;
        }
    }
    compilerViews.clear();
    keepCompilerViews = false;
    return true;
}

void KTProject::awaitRead()
{
    if (!pendingRead || completingRead)
        return;
    // A wait the user sees is said: a run may take up to its time limit.
    if (host->readsInBackground() && !pendingRead->thread->isFinished()) {
        host->printOutput("Waiting for the compiler to read the project's sources ...");
        // Printing lets events run: the read may have ended meanwhile.
        if (!pendingRead)
            return;
    }
    // The window keeps painting and answering (no user input) meanwhile;
    // the read's own end waits for this one.
    {
        QEventLoop loop;
        QTimer watch;
        QThread* const thread = pendingRead->thread.get();
        connect(&watch, &QTimer::timeout, &loop, [&loop, thread] {
            if (thread->isFinished())
                loop.quit();
        });
        watch.start(10);
        ++awaitingRead;
        host->readAwaited();
        if (!thread->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        --awaitingRead;
        host->readAwaited();
    }
    // Dropped meanwhile (another project opened, the window closed).
    if (!pendingRead || completingRead)
        return;
    pendingRead->thread->wait();
    completeRead(true);
}

void KTProject::runsEnded(quint64 number)
{
    if (!pendingRead || pendingRead->number != number || completingRead)
        return;
    // Inside another reading (a message printed during a build step), a wait
    // for it or an exchange with the MCU the read goes on a moment later,
    // never in the middle of it; so it does while the window still reads
    // the files it lists (a large one is read beside the window, not here).
    if (readingDepth > 0 || awaitingRead > 0 || host->exchangeRuns() || host->filesToRead()) {
        QTimer::singleShot(20, this, [this, number]() { runsEnded(number); });
        return;
    }
    completeRead(false);
}

void KTProject::completeRead(bool whole)
{
    SourceRead& read = *pendingRead;
    completingRead = true;
    read.thread->wait();
    // The runs' outputs are kept as views, a slice at a time too.
    QElapsedTimer slice;
    slice.start();
    while (read.viewsKept < read.runs.size()) {
        if (!whole && slice.elapsed() >= 30)
            break;
        const PreprocessorRun& run = read.runs[read.viewsKept++];
        const QString key = QDir::cleanPath(QDir(path).absoluteFilePath(run.source));
        if (!run.failure.isEmpty()) {
            views.forget(key);
            if (!failedRunsSaid.contains(run.source)) {
                failedRunsSaid.insert(run.source);
                host->printError(run.source + ": the compiler's preprocessor failed (" + run.failure
                                 + "); its types and declarations are read from its text");
            }
            continue;
        }
        failedRunsSaid.remove(run.source);
        views.keep(key, read.command, run.output, run.started);
    }
    // The window parses in slices and answers between them.
    bool done = false;
    {
        ReadingScope scope(this);
        done = read.viewsKept == read.runs.size()
               && parseSome(read, whole ? -1 : qMax<qint64>(0, 30 - slice.elapsed()));
    }
    completingRead = false;
    if (!done) {
        QTimer::singleShot(0, this, [this, number = read.number]() { runsEnded(number); });
        return;
    }
    pendingRead.reset();
    // The read is finished: an unpinned record in use takes it (inside a
    // scope, that scope's end decides), and a session that began during the
    // read holds it.
    if (readingDepth == 0 && !buildRunning) {
        publishReading();
        if (host->sessionHoldsRecord())
            holdRecordForSession();
    }
}

void KTProject::dropRead()
{
    if (!pendingRead)
        return;
    pendingRead.reset();
    // A read dropped in the middle of its parse leaves no views behind.
    compilerViews.clear();
    keepCompilerViews = false;
}

void KTProject::SourceReadEnd::operator()(SourceRead* read) const
{
    read->dropped = true;
    if (read->thread)
        read->thread->wait();
    delete read;
}
