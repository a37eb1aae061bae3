// A project read's compiler runs: the preprocessor of every C source whose
// view is not fresh, run on a thread of its own while the window goes on.
// Types, macros and declarations are read from the views once the runs end;
// what needs them first waits (awaitRead).

#include "ktproject.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "allocator.h"
#include "buildcommands.h"
#include "ctypereader.h"
#include "slicedwalk.h"
#include "tooloutput.h"
#include "toolprocess.h"
#include "projecthost.h"
#include "projectsettings.h"
#include "readbound.h"
#include "releasebeside.h"

namespace {

// A source's part of the runs: the source, how the compiler is given it, when
// the run that read it began, and its output or failure.
struct PreprocessorRun
{
    QString source;
    QString argument;
    bool alone = false;   // its name or a computed include keeps it out of a shared run
    // What the source includes that the compiler would wait on (a pipe, a
    // device), found by the runs' thread before any run: such a source is
    // not run, but read from its text.
    QStringList strange;
    QString key;          // the source's absolute path, its view's key
    QDateTime started;
    QString output;
    QString failure;   // empty: it succeeded
    bool done = false;    // output or failure is the source's own
    // A view kept by an earlier read (held) or by the last Build Debug (its
    // output and key in the debug folder) is read by the runs' thread, not
    // the window's: the source is run only when the view no longer holds.
    enum class Kept { None, Held, Built } kept = Kept::None;
    QString builtOutput;
    // Made beside the window from a successful run: the view with its key,
    // and the statement lines the parsers read.
    std::shared_ptr<const CompilerViews::Made> made;
    std::shared_ptr<StatementText> statements;
};

// The first line of a run's output over one source, as the compiler writes
// it for a name that needs no escape: '# 0 "main.c"'.
bool plainMarkerName(const QString& name)
{
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == '"' || c == '\\')
            return false;
    return true;
}

// Frees what held holds a piece at a time in later turns of the event loop,
// a few milliseconds each (held->releasePiece(count), true once it is light;
// then held itself is freed).
template <typename Held>
void releaseInTurns(std::shared_ptr<Held> held)
{
    QTimer::singleShot(0, [held]() {
        QElapsedTimer turn;
        turn.start();
        do {
            int count = 256;
            if (held->releasePiece(count)) {
                // The holes the read left go back to the system beside the window.
                Allocator::giveBackSoon();
                return;
            }
        } while (turn.elapsed() < 5);
        releaseInTurns(held);
    });
}

// What waited for a read that a new read of the project replaced, by
// project, until the new read takes it over (readSources) or none begins.
using ReadWaiters = std::vector<std::function<void(bool, const QString&)>>;
QHash<const void*, ReadWaiters>& carriedWaiters()
{
    static QHash<const void*, ReadWaiters> carried;
    return carried;
}

} // namespace

// The runs of one read, shared by the window's thread and the runs' thread.
struct KTProject::SourceRead
{
    QVector<QString> sources;   // the C sources the read parses, in order
    QStringList command;        // the compiler and flags the views are kept under
    QString program;
    QStringList flags;          // the preprocessor's flags, before the sources
    QString folder;
    QStringList includeDirs;    // where the compiler looks for headers, each ending in "/"
    int limitMs = 0;
    int sourcesPerRun = 0;      // 0: enough runs to keep every core busy, 64 sources at most each
    std::vector<PreprocessorRun> runs;   // one per source
    quint64 number = 0;         // reads are told apart by their number
    size_t viewsKept = 0;       // runs whose outputs are kept as views
    int parsed = 0;             // type passes, then declaration passes, done
    QStringList visited;
    std::shared_ptr<TypeWalk> typeWalk;   // the type parse of the source under way
    std::shared_ptr<DeclarationWalk> declarationWalk;   // and its declaration scan
    const void* owner = nullptr;   // the project, whose read's bound the outputs count against
    std::atomic<bool> dropped{false};
    // Set when the read is dropped before it ended: a wait for it learns so.
    std::shared_ptr<bool> droppedEarly = std::make_shared<bool>(false);
    std::atomic<bool> mayStart{false};   // the window has read the files it lists, or waits for the read
    CompilerViews views;        // the views held as the read began (for the kept ones)
    std::atomic<int> keptRunAgain{0};   // kept views that no longer held: their sources are run
    ReadWaiters queued;   // what runs once the read ends (queueBehindRead)
    std::unique_ptr<QThread> thread;

    // Frees up to count statement lines and runs, from the last run; true
    // once no run is left. Only once the runs' thread has ended.
    bool releasePiece(int& count)
    {
        while (count > 0 && !runs.empty()) {
            PreprocessorRun& run = runs.back();
            if (run.statements && run.statements.use_count() == 1
                && !(::releasePiece(run.statements->lines, count) && ::releasePiece(run.statements->files, count)))
                return false;
            runs.pop_back();
            --count;
        }
        return runs.empty();
    }

    // One compiler process and the sources (indexes into runs) it reads.
    struct Process
    {
        ToolOutput errors;   // its standard error as it comes, kept to a bound; outlives tool
        std::unique_ptr<ToolProcess> tool;
        std::vector<size_t> members;
        bool settled = false;
        bool overBound = false;   // ended: its output would pass the read's bound
    };

    // Runs the compiler in the folder, a few processes at a time, each over
    // one source or several (fewer processes to start); a source whose shared
    // run does not give its output cleanly is run again by itself, so its
    // result and failure are as from a run of its own. Every process is ended
    // with its children when the read runs past limitMs (one limit for the
    // whole read) or is dropped. Touches nothing but runs.
    void runAll()
    {
        takeKeptViews();
        checkIncludes();
        const size_t lanes = size_t(qMax(2, QThread::idealThreadCount()));
        std::deque<std::vector<size_t>> queue = groups(lanes);
        std::vector<std::unique_ptr<Process>> running;
        // The read's time limit counts from the first start.
        QElapsedTimer elapsed;
        const auto spent = [&elapsed]() { return elapsed.isValid() ? elapsed.elapsed() : qint64(0); };
        QEventLoop loop;
        // Looks again, in a while, whether the runs may start.
        QTimer pace;
        pace.setSingleShot(true);
        std::function<void()> startMore = [&]() {
            while (!dropped && spent() <= limitMs && running.size() < lanes && !queue.empty()) {
                if (!mayStart) {
                    if (!pace.isActive())
                        pace.start(20);
                    return;
                }
                if (!elapsed.isValid())
                    elapsed.start();
                auto process = std::make_unique<Process>();
                process->members = queue.front();
                queue.pop_front();
                Process* const p = process.get();
                p->tool = std::make_unique<ToolProcess>();
                ToolProcess* const tool = p->tool.get();
                tool->setWorkingDirectory(folder);
                const auto ended = [&, p]() {
                    if (p->settled)
                        return;
                    p->settled = true;
                    collect(*p, queue);
                    for (size_t i : p->members)
                        prepare(runs[i]);
                    const auto at = std::find_if(running.begin(), running.end(),
                                                 [p](const std::unique_ptr<Process>& r) { return r.get() == p; });
                    p->tool.release()->deleteLater();
                    running.erase(at);
                    startMore();
                };
                QObject::connect(tool, &ToolProcess::readyReadStandardError,
                                 [tool, p]() { p->errors.append(tool->readAllStandardError()); });
                QObject::connect(tool, &ToolProcess::finished, ended);
                // An output that would take the read past its bound ends the run.
                QObject::connect(tool, &ToolProcess::readyReadStandardOutput, [this, p]() {
                    if (!p->overBound && !ReadBound::fits(owner, p->tool->bytesAvailable())) {
                        p->overBound = true;
                        p->tool->endGroup();
                    }
                });
                QObject::connect(tool, &ToolProcess::errorOccurred, [tool, ended](QProcess::ProcessError e) {
                    if (e == QProcess::FailedToStart || tool->state() == QProcess::NotRunning)
                        ended();
                });
                QStringList arguments = flags;
                const QDateTime started = QDateTime::currentDateTime();
                for (size_t i : p->members) {
                    runs[i].started = started;
                    if (p->members.size() == 1)
                        arguments << "-o" << "-";
                    arguments << runs[i].argument;
                }
                running.push_back(std::move(process));
                tool->start(program, arguments);
            }
            if (running.empty() && !pace.isActive())
                loop.quit();
        };
        QObject::connect(&pace, &QTimer::timeout, [&]() { startMore(); });
        // The limit and a drop are looked at now and then.
        const auto why = [&]() {
            return dropped ? QString("dropped") : QString("no answer in %1 s").arg(limitMs / 1000.0);
        };
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&]() {
            if (!dropped && spent() <= limitMs)
                return;
            for (const std::unique_ptr<Process>& p : running) {
                p->settled = true;
                p->tool->endGroup();
                for (size_t i : p->members)
                    runs[i].failure = why();
            }
            loop.quit();
        });
        watch.start(50);
        startMore();
        if (!running.empty() || pace.isActive())
            loop.exec();
        running.clear();
        // What the limit or a drop left unstarted.
        for (const std::vector<size_t>& group : queue)
            for (size_t i : group)
                runs[i].failure = why();
    }

    // The includes of each source and of the headers they include, followed
    // here rather than on the window's thread (each file is read whole: a
    // header of 50 MB takes a tenth of a second): one that names a pipe or a
    // device keeps its source from the runs, and one that names its header by
    // a macro keeps it out of the shared runs.
    void checkIncludes()
    {
        for (PreprocessorRun& run : runs) {
            if (dropped)
                return;
            if (run.done)
                continue;
            bool computed = false;
            BuildCommands::newestDependencyTime(QDir(folder).filePath(run.source), includeDirs, &run.strange,
                                                &computed);
            run.alone = run.alone || computed;
        }
    }

    // The kept views that still hold are the outputs of their sources, split
    // into statement lines here (a header of a million macros gives a view
    // of 50 MB: seconds on the window's thread); a view that no longer holds
    // leaves its source to the runs.
    void takeKeptViews()
    {
        for (PreprocessorRun& run : runs) {
            if (dropped)
                return;
            if (run.kept == PreprocessorRun::Kept::None)
                continue;
            run.started = QDateTime::currentDateTime();
            QString text = views.fresh(run.key, command);
            if (text.isNull() && run.kept == PreprocessorRun::Kept::Built
                && views.load(run.key, run.builtOutput, run.builtOutput + ".key"))
                text = views.fresh(run.key, command);
            if (text.isNull()) {
                run.kept = PreprocessorRun::Kept::None;
                ++keptRunAgain;
                continue;
            }
            run.output = std::move(text);
            run.done = true;
            prepare(run);
        }
    }

    // The sources in order, a process's worth at a time: those kept out of
    // shared runs by themselves, those not run (a strange include) left out.
    std::deque<std::vector<size_t>> groups(size_t lanes) const
    {
        size_t shared = 0;
        for (const PreprocessorRun& run : runs)
            shared += run.alone || !run.strange.isEmpty() || run.done ? 0 : 1;
        const size_t per = sourcesPerRun > 0 ? size_t(sourcesPerRun)
                                             : std::min<size_t>(64, std::max<size_t>(1, (shared + lanes - 1) / lanes));
        std::deque<std::vector<size_t>> queue;
        std::vector<size_t> group;
        for (size_t i = 0; i < runs.size(); ++i) {
            if (!runs[i].strange.isEmpty() || runs[i].done)
                continue;
            if (runs[i].alone) {
                queue.push_back({i});
                continue;
            }
            group.push_back(i);
            if (group.size() == per) {
                queue.push_back(group);
                group.clear();
            }
        }
        if (!group.empty())
            queue.push_back(group);
        return queue;
    }

    // What the window would do with a run's output, done here: its view and
    // key made, its text split into statement lines (a large header's too).
    void prepare(PreprocessorRun& run)
    {
        if (!run.done || !run.failure.isEmpty() || dropped)
            return;
        run.made = CompilerViews::make(run.key, command, run.output, run.started);
        auto statements = std::make_shared<StatementText>();
        KTProject::readPreprocessedText(run.output, folder, statements.get());
        run.statements = statements;
    }

    void collect(Process& p, std::deque<std::vector<size_t>>& queue)
    {
        ToolProcess& tool = *p.tool;
        if (p.overBound && p.members.size() > 1) {
            // Each again by itself: the bound ends only the run that passes it.
            for (auto i = p.members.rbegin(); i != p.members.rend(); ++i)
                queue.push_front({*i});
            return;
        }
        if (p.overBound) {
            for (size_t i : p.members) {
                runs[i].done = true;
                runs[i].failure = "left out: " + ReadBound::reason();
            }
            return;
        }
        const bool failedToStart = tool.error() == QProcess::FailedToStart;
        const bool succeeded = !failedToStart && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
        if (p.members.size() > 1 && !failedToStart) {
            const QByteArray out = succeeded ? tool.readAllStandardOutput() : QByteArray();
            if (succeeded && split(out, p.members)) {
                ReadBound::take(owner, out.size());
            } else {
                // Each again by itself, in order, before the rest.
                for (auto i = p.members.rbegin(); i != p.members.rend(); ++i)
                    queue.push_front({*i});
            }
            return;
        }
        for (size_t i : p.members) {
            PreprocessorRun& run = runs[i];
            run.done = true;
            if (failedToStart) {
                run.failure = tool.errorString();
            } else if (!succeeded) {
                p.errors.append(tool.readAllStandardError());
                run.failure = QString::fromLocal8Bit(p.errors.firstLine()).trimmed();
                if (run.failure.isEmpty())
                    run.failure = QString("exit code %1").arg(tool.exitCode());
            } else {
                const QByteArray out = tool.readAllStandardOutput();
                if (ReadBound::take(owner, out.size()))
                    run.output = QString::fromUtf8(out);
                else
                    run.failure = "left out: " + ReadBound::reason();
            }
        }
    }

    // Cuts the output of a run over several sources into each one's own:
    // each begins with the line that names its source, which must stand
    // exactly once in the output (a source's own text could write such a
    // line too); false when it does not.
    bool split(const QByteArray& out, const std::vector<size_t>& members)
    {
        const int close = out.indexOf("\"\n");
        const QByteArray firstName = runs[members.front()].argument.toUtf8();
        if (!out.startsWith("# ") || close < 0 || out.mid(close - firstName.size(), firstName.size() + 2) != firstName + "\"\n")
            return false;
        // The marker's line number, as this compiler writes it.
        const QByteArray prefix = out.left(close - firstName.size());
        if (prefix.size() < 5 || !prefix.endsWith(" \""))
            return false;
        for (int i = 2; i < prefix.size() - 2; ++i)
            if (prefix.at(i) < '0' || prefix.at(i) > '9')
                return false;
        QHash<QByteArray, size_t> place;
        for (size_t k = 0; k < members.size(); ++k)
            place.insert(runs[members[k]].argument.toUtf8(), k);
        std::vector<int> begins(members.size(), -1);
        for (int at = 0; at >= 0 && at < out.size(); at = out.indexOf("\n" + prefix, at), at = at < 0 ? at : at + 1) {
            const int end = out.indexOf('\n', at);
            const int nameEnd = (end < 0 ? out.size() : end) - 1;
            if (nameEnd < at + prefix.size() || out.at(nameEnd) != '"') {
                if (at == 0)
                    return false;
                continue;
            }
            const auto k = place.constFind(out.mid(at + prefix.size(), nameEnd - at - prefix.size()));
            if (k == place.constEnd())
                continue;
            if (begins[*k] >= 0)
                return false;
            begins[*k] = at;
        }
        for (size_t k = 0; k < members.size(); ++k)
            if (begins[k] < 0 || (k > 0 && begins[k] <= begins[k - 1]) || (k == 0 && begins[k] != 0))
                return false;
        for (size_t k = 0; k < members.size(); ++k) {
            const int to = k + 1 < members.size() ? begins[k + 1] : out.size();
            runs[members[k]].output = QString::fromUtf8(out.constData() + begins[k], to - begins[k]);
            runs[members[k]].done = true;
        }
        return true;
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
    read->owner = this;
    ReadBound::start(this);
    if (!path.isEmpty() && QFileInfo(s.gccPath).isExecutable()) {
        read->program = read->command.first();
        read->flags = BuildCommands::preprocessFlags(read->command.mid(1));
        read->sourcesPerRun = preprocessorRunSources;
        read->includeDirs = dependencyFolders();
        const bool beside = host->readsInBackground();
        int starts = 0;
        for (const QString& source : sources) {
            if (!source.endsWith(".c") || !QFileInfo::exists(QDir(path).filePath(source)))
                continue;
            const QString key = QDir::cleanPath(QDir(path).absoluteFilePath(source));
            const bool held = views.hasFresh(key, read->command);
            // Without a window the kept view is taken here, as the parse takes it.
            if (!beside && (held || !freshView(source, read->command).isNull()))
                continue;
            // Its includes are looked at by the runs' thread (checkIncludes).
            PreprocessorRun run;
            run.source = source;
            run.argument = BuildCommands::fileArgument(source);
            run.key = key;
            run.alone = !plainMarkerName(run.argument);
            run.builtOutput = QDir(path).filePath(BuildCommands::preprocessedName(
                QString(debugDirName) + "/" + BuildCommands::objectName(source, false)));
            if (beside && held)
                run.kept = PreprocessorRun::Kept::Held;
            else if (beside && QFileInfo::exists(run.builtOutput + ".key"))
                run.kept = PreprocessorRun::Kept::Built;
            starts += run.kept == PreprocessorRun::Kept::None ? 1 : 0;
            read->runs.push_back(run);
        }
        read->views = views;
        preprocessorStarts += starts;
    }
    // A host without a window to keep answering has the read at once; a
    // window parses the sources in slices, with or without runs.
    if (read->runs.empty() && !host->readsInBackground()) {
        parseSome(*read, -1);
        return;
    }

    // A read this one replaced was waited for: this one is.
    read->queued = carriedWaiters().take(this);
    if (!read->queued.empty())
        read->mayStart = true;
    SourceRead* const started = read.get();
    read->number = ++readsStarted;
    read->thread.reset(QThread::create([started]() { started->runAll(); }));
    connect(read->thread.get(), &QThread::finished, this, [this, number = read->number]() { runsEnded(number); },
            Qt::QueuedConnection);
    pendingRead = std::move(read);
    pendingRead->thread->start();
    // Starting a process holds the window's thread a moment: the runs start
    // once the open has returned and the window has read the files it lists.
    if (host->readsInBackground())
        QTimer::singleShot(0, this, [this, number = pendingRead->number]() { letRunsStart(number); });
    // A host without a window to keep answering has the read at once.
    if (!host->readsInBackground())
        awaitRead();
}

bool KTProject::parseSome(SourceRead& read, qint64 sliceMs)
{
    // The texts the parse reads count against the read's bound.
    struct Active
    {
        const KTProject* project;
        explicit Active(const KTProject* p) : project(p) { ReadBound::setActive(p, true); }
        ~Active() { ReadBound::setActive(project, false); }
    } active(this);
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

void KTProject::letRunsStart(quint64 number)
{
    if (!pendingRead || pendingRead->number != number)
        return;
    if (host->filesToRead()) {
        QTimer::singleShot(20, this, [this, number]() { letRunsStart(number); });
        return;
    }
    pendingRead->mayStart = true;
}

// On a window, a command that needs the whole read runs once the read beside the window ends
// (then(true)), or learns that the project or its window ended it (then(false, why); why is empty once
// the window is gone); false when no such read runs: the command runs now.
bool KTProject::queueBehindRead(std::function<void(bool, const QString&)> then)
{
    if (!pendingRead || completingRead || awaitingRead > 0 || !host->readsInBackground())
        return false;
    if (pendingRead->queued.empty())
        host->printOutput("Waiting for the compiler to read the project's sources ...");
    pendingRead->mayStart = true;
    pendingRead->queued.push_back(std::move(then));
    return true;
}

bool KTProject::awaitRead()
{
    if (!pendingRead || completingRead)
        return true;
    pendingRead->mayStart = true;
    // A wait the user sees is said: a run may take up to its time limit.
    if (host->readsInBackground() && !pendingRead->thread->isFinished()) {
        host->printOutput("Waiting for the compiler to read the project's sources ...");
    }
    // The window keeps painting and answering (no user input) meanwhile;
    // the read's own end waits for this one. What runs meanwhile (a halt's
    // own wait for this read) may complete and free it: the wait holds its
    // number only and asks for the read by it.
    const quint64 number = pendingRead->number;
    const std::shared_ptr<bool> dropped = pendingRead->droppedEarly;
    const auto ended = [this, number] {
        return !pendingRead || pendingRead->number != number || completingRead || pendingRead->thread->isFinished();
    };
    {
        QEventLoop loop;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &loop, [&loop, &ended] {
            if (ended())
                loop.quit();
        });
        watch.start(10);
        ++awaitingRead;
        host->readAwaited();
        if (!ended())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        --awaitingRead;
        host->readAwaited();
    }
    // Completed meanwhile, or dropped (another project opened, the window closed).
    if (!pendingRead || pendingRead->number != number || completingRead)
        return !*dropped;
    pendingRead->thread->wait();
    completeRead(true);
    return true;
}

void KTProject::runsEnded(quint64 number)
{
    if (!pendingRead || pendingRead->number != number || completingRead)
        return;
    // Inside another reading (a build that waits for the read), a wait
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
    preprocessorStarts += read.keptRunAgain.exchange(0);
    // The runs' outputs are kept as views, a slice at a time too.
    QElapsedTimer slice;
    slice.start();
    while (read.viewsKept < read.runs.size()) {
        if (!whole && slice.elapsed() >= 30)
            break;
        const PreprocessorRun& run = read.runs[read.viewsKept++];
        const QString& key = run.key;
        // An include the compiler would wait on (a pipe, a device): named
        // once, the source is read from its text.
        const QString said = "include " + run.source;
        if (!run.strange.isEmpty()) {
            if (!failedRunsSaid.contains(said)) {
                failedRunsSaid.insert(said);
                for (const QString& include : run.strange)
                    host->printError(include + ": the compiler's preprocessor does not run on " + run.source
                                     + "; its types and declarations are read from its text");
            }
            continue;
        }
        failedRunsSaid.remove(said);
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
        if (!run.made) {
            views.keep(key, read.command, run.output, run.started);
        } else if (views.adopt(*run.made) && run.statements) {
            // The parse takes the lines split beside the window.
            compilerViews.insert(run.source, run.statements);
        }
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
        // The next slice comes from a timer, not a posted call: the event loop
        // lets the timers due in only once after a posted call, so that with
        // posted slices back to back a window's timer waited for two of them.
        QTimer::singleShot(1, this, [this, number = read.number]() { runsEnded(number); });
        return;
    }
    ReadWaiters queued;
    queued.swap(read.queued);
    // The statement lines of a thousand sources, or of a large header, freed
    // at once would hold the window for tens of milliseconds.
    releaseInTurns(std::shared_ptr<SourceRead>(pendingRead.release(), SourceReadEnd()));
    // The read is finished: an unpinned record in use takes it (inside a
    // scope, that scope's end decides), and a session that began during the
    // read holds it.
    if (readingDepth == 0 && !buildRunning) {
        publishReading();
        if (host->sessionHoldsRecord())
            holdRecordForSession();
    }
    // What waited for the read runs in the turns that follow, in order.
    for (ReadWaiters::value_type& then : queued)
        QTimer::singleShot(0, this, [then = std::move(then)]() { then(true, QString()); });
}

// A read under way is dropped, its runs ended: by a new read (replaced), which what waited for the
// dropped one waits for, or by the end of the project or its window (why, as queueBehindRead says).
void KTProject::dropRead(const QString& why, bool replaced)
{
    // What waits for a replaced read that no new read took yet goes too.
    ReadWaiters queued = carriedWaiters().take(this);
    if (pendingRead && !completingRead) {
        *pendingRead->droppedEarly = true;
        std::move(pendingRead->queued.begin(), pendingRead->queued.end(), std::back_inserter(queued));
        pendingRead.reset();
        // A read dropped in the middle of its parse leaves no views behind.
        compilerViews.clear();
        keepCompilerViews = false;
    }
    if (replaced && !queued.empty()) {
        // The new read of the project text takes them over as it begins; a
        // text that begins none (an error in it) lets them run after it.
        carriedWaiters().insert(this, std::move(queued));
        QTimer::singleShot(0, this, [this]() {
            for (const ReadWaiters::value_type& then : carriedWaiters().take(this))
                then(true, QString());
        });
        return;
    }
    for (const ReadWaiters::value_type& then : queued)
        then(false, why);
}

void KTProject::SourceReadEnd::operator()(SourceRead* read) const
{
    read->dropped = true;
    QThread* const thread = read->thread.get();
    // Nothing left to free in turns, or no window to keep answering: at once.
    if (!thread || !QCoreApplication::instance() || (thread->isFinished() && read->runs.empty())) {
        if (thread)
            thread->wait();
        delete read;
        return;
    }
    // A read dropped while its runs' thread still ends its compilers, or in
    // the middle of its parse, is freed a piece at a time once that thread
    // has ended: the window waits for neither.
    ReleaseBeside::whenEnded(thread, [read]() { releaseInTurns(std::shared_ptr<SourceRead>(read, SourceReadEnd())); });
}
