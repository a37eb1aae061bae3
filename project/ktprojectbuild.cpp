// The build driver, the library build and the console's conversion: they
// turn the project into tool steps (buildplan.h) and run them in the queue.

#include "ktproject.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "besidewindow.h"
#include "buildplan.h"
#include "tarvik.h"
#include "globals.h"
#include "preprocessedwalk.h"
#include "processthread.h"
#include "projecthost.h"
#include "projectsettings.h"
#include "projecttext.h"
#include "prompts.h"
#include "releasebeside.h"
#include "sourcedigests.h"

namespace {

// Lets go of a source's compiler lines beside the window: a view of a
// million lines holds the window a second or more when freed at once.
void releaseCompilerLines(CompilerLines&& lines)
{
    auto held = std::make_shared<CompilerLines>(std::move(lines));
    ReleaseBeside::run([held](const QElapsedTimer& clock) {
        while (!held->isEmpty()) {
            QHash<int, QString>& byLine = held->begin().value();
            if (!byLine.isDetached())
                byLine = QHash<int, QString>();   // another holder frees it
            for (auto at = byLine.begin(); at != byLine.end();) {
                if (clock.elapsed() >= ReleaseBeside::pieceMs)
                    return false;
                for (int i = 0; i < 256 && at != byLine.end(); ++i)
                    at = byLine.erase(at);
            }
            held->erase(held->begin());
        }
        return true;
    });
}

// The register table's values as image words.
QVector<quint32> registerImageWords(const KTProject* p)
{
    QVector<quint32> words;
    for (const VariableRecord& r : p->registerTable) {
        const bool text = r.value.type() == QVariant::String;
        words << (text ? BuildCommands::registerWord(r.value.toString(), true) : r.value.toUInt());
    }
    return words;
}

// The queue's view of a project: its tables and its host.
class ProjectBuildHost : public BuildHost
{
public:
    explicit ProjectBuildHost(KTProject* project) : p(project)
    {
        QObject::connect(&slices, &QTimer::timeout, [this] { stepWalk(SliceMs); });
    }
    QObject* project() override { return p; }
    bool isCurrent() override { return !p->mainWindow || p->mainWindow->getProject() == p; }
    void printOutput(const QString& text) override { p->getHost()->printOutput(text); }
    void printError(const QString& text) override { p->getHost()->printError(text); }
    void printInfo(const QString& text) override { p->getHost()->printInfo(text); }
    void appendBuildOutput(const QString& text) override
    {
        KTProject::ReadingScope scope(p);
        p->appendBuildOutput(text);
    }
    bool parseStep(unsigned kind, const QString& file) override
    {
        KTProject::ReadingScope scope(p);
        switch (kind) {
        case Compile: {
            // The lines made beside the window for this step, let go beside it after.
            const std::shared_ptr<CompilerLines> made = lines->file == file ? lines->made : nullptr;
            const bool parsed = p->parseListing(file, made.get());
            if (made)
                dropMadeLines();
            return parsed;
        }
        case Assemble: return p->parseFrames(file);
        case Link: return p->parseMap();
        case Preprocess: return parsePreprocessed(file);
        default: return true;
        }
    }
    QString binaryPath() override { return p->binaryPath; }
    bool libraryBuild() override { return p->libraryBuild; }
    int headerWords() override
    {
        // Over JTAG every load type's image is the converter's flash image
        // with its header, which the flash writer takes.
        const int mode = p->getHost()->getConnectionKind() == 1 ? 1 : p->getHost()->getLoadMode();
        return BuildCommands::headerWordCount(mode, buildForRom);
    }
    QVector<quint32> registerWords() override { return registerImageWords(p); }
    void codeImageReady() override
    {
        imageWritten = true;
        p->getHost()->codeImageReady();
    }
    bool autoload() override { return p->autoload; }
    bool isPortOpen() override { return p->getHost()->isPortOpen(); }
    void uploadProgram(const QString& mac, const QString& address, const QString& file, int speed) override
    {
        p->getHost()->uploadProgram(mac, address, file, speed);
    }
    QString macAddress() override { return QString::number(p->macAddress); }
    QString targetAddress() override { return p->targetAddress; }
    // The next step's end, and the build's, wait for a preprocessor output still being read.
    bool holdSteps() override { return walk || p->getHost()->exchangeRuns(); }
    // A compile step's listing is read with the compiler's lines of its
    // source: those of a large view (a header of a million macros) are made
    // beside the window while the step's end waits.
    bool stepEndReady(unsigned kind, const QString& file) override
    {
        if (lines->making)
            return false;   // one at a time (a stopped step's may still be made)
        if (kind != Compile || (lines->file == file && lines->made))
            return true;
        dropMadeLines();   // another source's, its step stopped
        std::function<CompilerLines()> job = p->compilerLinesJob(file);
        if (!job)
            return true;
        lines->making = true;
        lines->file = file;
        std::weak_ptr<MadeLines> wanted = lines;
        BesideWindow::run<std::shared_ptr<CompilerLines>>(
            [job = std::move(job)] { return std::make_shared<CompilerLines>(job()); },
            [wanted](std::shared_ptr<CompilerLines> made) {
                if (const std::shared_ptr<MadeLines> state = wanted.lock()) {
                    state->making = false;
                    state->made = std::move(made);
                } else {
                    releaseCompilerLines(std::move(*made));
                }
            });
        return false;
    }
    ~ProjectBuildHost() override { dropMadeLines(); }
    void dropMadeLines()
    {
        if (lines->made)
            releaseCompilerLines(std::move(*std::exchange(lines->made, nullptr)));
    }
    void setBusy(bool busy) override
    {
        if (busy) {
            imageWritten = false;
            dropMadeLines();   // those of an earlier run's stopped step are not this run's
            p->buildRunning = true;
        } else {
            // A build that ends well has read every output; a Stop or a failed step drops the read.
            if (walk && p->buildQueue->isKeepGoing())
                stepWalk(-1);
            walk.reset();
            slices.stop();
            // The sources' digests, made beside the window since the build's
            // start, go into the reading (waited for only by a build that
            // ended before they were made).
            if (handOverDigests)
                std::exchange(handOverDigests, nullptr)();
            p->buildFinished(imageWritten);
            p->buildRunning = false;
        }
        p->getHost()->setBuildActionsEnabled(!busy);
    }

    // Makes the digests of the files beside the window's thread; give is
    // called with them as the build ends, before its reading is published.
    void makeDigests(const QString& folder, const QVector<QString>& files,
                     std::function<void(const QHash<QString, QByteArray>&)> give)
    {
        std::packaged_task<QHash<QString, QByteArray>()> task([folder, files] { return SourceDigests::of(folder, files); });
        std::shared_future<QHash<QString, QByteArray>> made = task.get_future().share();
        std::thread(std::move(task)).detach();
        handOverDigests = [made, give] { give(made.get()); };
    }

private:
    // The output is cut into statements beside the window and read in slices
    // of a few milliseconds, so the window answers throughout.
    bool parsePreprocessed(const QString& file)
    {
        if (walk)
            stepWalk(-1);   // one read at a time, in the steps' order
        if (!p->parsePreprocessed(file, &walk))
            return false;
        slices.start(CutPollMs);
        return true;
    }
    void stepWalk(qint64 sliceMs)
    {
        QElapsedTimer clock;
        clock.start();
        if (walk && walk->step(clock, sliceMs))
            walk.reset();
        if (!walk)
            slices.stop();
        else if (!walk->cutting())
            slices.setInterval(0);
    }

    static constexpr qint64 SliceMs = 8;
    static constexpr int CutPollMs = 5;
    // The compiler's lines of a compile step's source, made or being made.
    struct MadeLines
    {
        QString file;
        bool making = false;
        std::shared_ptr<CompilerLines> made;
    };
    std::shared_ptr<MadeLines> lines = std::make_shared<MadeLines>();
    KTProject* p;
    bool imageWritten = false;
    std::shared_ptr<KTProject::PreprocessedWalk> walk;
    QTimer slices;
    std::function<void()> handOverDigests;
};


BuildTarget currentTarget(const KTProject* p)
{
    BuildTarget t;
    t.projectPath = p->path;
    // The technology's folders are matched without regard to case.
    t.techFolder = QFileInfo(findCaseInsensitive(installDir + "/src", p->toolchainTech())).fileName();
    t.techIndex = p->techIndex;
    t.target = p->target;
    t.targetAddress = p->targetAddress;
    t.dataAddress = p->dataAddress;
    t.rodataAddress = p->rodataAddress;
    t.includeDirs = p->includeDirs;
    t.libraries = p->libraries;
    t.customLibraries = p->customLibraries;
    t.xtalFreq = p->xtalFreq;
    t.pllMode = p->pllMode;
    t.pllCode = p->pllCode;
    t.mcuDivider = p->mcuDivider;
    t.connectionKind = p->getHost()->getConnectionKind();
    t.loadMode = p->getHost()->getLoadMode();
    t.masterSlave = p->getHost()->isMasterSlave();
    t.registerWords = registerImageWords(p);
    return t;
}

// Makes the queue report to this project and empties it; false while a
// build still runs (a second build is refused).
bool prepareQueue(KTProject* p)
{
    processThread* q = p->buildQueue;
    if (q->isBusy()) {
        p->getHost()->printError("A build is already running, wait until it has ended");
        return false;
    }
    if (!q->getHost() || q->getHost()->project() != p)
        q->setHost(new ProjectBuildHost(p), true);
    q->setWorkingDirectory(p->path);
    q->clearCommands();
    return true;
}

bool projectTextModified(const KTProject* p)
{
    return p->projectEditor && p->projectEditor->document()->isModified();
}

} // namespace

ToolchainSettings currentToolchain()
{
    ToolchainSettings s;
    s.installDir = installDir;
    s.gccPath = gccPath;
    s.gppPath = gppPath;
    s.asPath = asPath;
    s.ldPath = ldPath;
    s.objdumpPath = objdumpPath;
    s.arPath = arPath;
    s.convertPath = convertPath;
    s.flashConvertPath = flashConvertPath;
    s.gccOptions = gccOptions;
    s.asOptions = asOptions;
    s.ldOptions = ldOptions;
    s.arOptions = arOptions;
    s.optimizeOption = optimizeOption;
    s.debugCompileOptions = debugCompileOptions;
    s.listingCompileOption = listingCompileOption;
    s.listingAsOption = listingAsOption;
    s.mapLinkOption = mapLinkOption;
    s.buildForRom = buildForRom != 0;
    s.optimizeEnabled = optimizeEnabled != 0;
    return s;
}

QStringList KTProject::preprocessCommand() const
{
    const ToolchainSettings s = currentToolchain();
    return QStringList(s.gccPath) + BuildCommands::compilerFlags(s, currentTarget(this), true, false);
}

bool KTProject::isOutOfDate(const QString& source, const QString& object) const
{
    return BuildPlanner::isOutOfDate(path, source, object,
                                     BuildPlanner::dependencyDirs(currentToolchain(), currentTarget(this)));
}

QStringList KTProject::dependencyFolders() const
{
    return BuildPlanner::dependencyDirs(currentToolchain(), currentTarget(this));
}

bool KTProject::isAnyOutOfDate(const QVector<QString>& sources, const QString& target) const
{
    for (const QString& source : sources)
        if (isOutOfDate(source, target))
            return true;
    return false;
}

// A C or assembler source in the project folder that the project does not use yet.
bool KTProject::hasNewSources()
{
    QVector<QString> c, h, a, inc;
    if (!path.isEmpty())
        scanSources(path, c, h, a, inc, QString());
    for (const QString& file : c)
        if (!cSources.contains(file))
            return true;
    for (const QString& file : a)
        if (!aSources.contains(file))
            return true;
    // A source deleted from the folder since the read takes part no more.
    for (const QVector<QString>* list : {&cSources, &aSources}) {
        for (const QString& file : *list)
            if (!path.isEmpty() && !QFileInfo::exists(QDir(path).filePath(file)))
                return true;
    }
    return false;
}

// A build that cannot run says why.
bool KTProject::checkBuildable()
{
    QString problem;
    if (!readComplete)
        problem = "the project text has an error, correct it and build again";
    else if (tech.isEmpty())
        problem = "the project names no technology, add a line TECH = <technology>";
    else if (target.isEmpty())
        problem = "the project names no target, add a line TARGET = <name>";
    if (problem.isEmpty())
        return true;
    host->printError("Build stopped: " + problem + "\n");
    return false;
}

void KTProject::build(bool debug)
{
    if (buildQueue->isBusy()) {
        host->printError("A build is already running, wait until it has ended");
        return;
    }
    // A build reads the project as a whole: a read under way ends first.
    // On a window the build waits for it beside the window, busy meanwhile
    // (behind the read of a project text saved meanwhile); a read dropped
    // with the project or the window ends the build too, said while the
    // window is there.
    if (queueBehindRead([this, debug](bool read, const QString& why) {
            const bool held = buildQueue->endHoldForRead();
            if (!buildQueue->isBusy())
                host->setBuildActionsEnabled(true);
            if (held && read)
                build(debug);
            else if (held && !why.isEmpty())
                host->printError("Build stopped: " + why);
        })) {
        buildQueue->holdForRead();
        host->setBuildActionsEnabled(false);
        return;
    }
    if (!awaitRead())
        return;

    const QStringList modified = modifiedFiles();
    if (!modified.isEmpty()) {
        const QMessageBox::StandardButton answer = Prompts::askToSaveChanges(nullptr, modified);
        if (answer == QMessageBox::Save) {
            // A project text that cannot be read is not saved; the pane keeps it.
            if (projectTextModified(this) && !save()) {
                host->printError("Build stopped: the project text has an error, correct it and build again\n");
                return;
            }
            // The breakpoints and the session stay: they belong to the program on the MCU.
            host->saveAllEditors();
            open(projectFile);
            if (!awaitRead())
                return;
        } else if (answer != QMessageBox::Discard) {
            return;
        }
    }

    if (!prepareQueue(this))
        return;
    // The build's end publishes its reading (buildFinished).
    ReadingScope scope(this, false);
    libraryBuild = false;
    if (debug)
        reading.buildOutput.clear();
    if (projectTextModified(this) || (readComplete && hasNewSources())) {
        // Sources put into the project folder since the last read take part too.
        const bool read = readProjectText(this, projectEditor ? projectEditor->toPlainText() : toText());
        if (!awaitRead())
            return;
        if (!read) {
            host->printError("Build stopped: the project text has an error, correct it and build again\n");
            return;
        }
    }
    if (!checkBuildable())
        return;
    // The folder lib holds what Build Library writes and Clean Library
    // empties: the project's scan passes over it, and the build says so.
    if (!path.isEmpty() && QFileInfo(path + "/" + libDirName).isDir()) {
        QVector<QString> c, h, a, inc;
        scanSources(path + "/" + libDirName, c, h, a, inc, libDirName);
        QStringList names;
        for (const QString& name : c + a)
            if (!cSources.contains(name) && !aSources.contains(name))
                names << name;
        if (!names.isEmpty())
            host->printOutput("Not built: " + names.join(", ") + ": the folder " + libDirName
                              + " holds what Build Library writes, and Clean Library empties it; move the sources "
                                "to another folder of the project");
    }
    const char* const outputFolder = debug ? debugDirName : releaseDirName;
    QString outputProblem = BuildCommands::linkedOutputFolder(path, outputFolder);
    // The last link's sources, before Build Debug empties its folder.
    const QStringList linkedBefore =
        outputProblem.isEmpty() ? BuildPlanner::linkedSources(path, QString(outputFolder) + "/" + target + ".link")
                                : QStringList();
    if (outputProblem.isEmpty() && debug)
        clean();
    if (outputProblem.isEmpty())
        outputProblem = BuildCommands::unwritableOutputFolder(path, outputFolder);
    if (!outputProblem.isEmpty()) {
        host->printError(outputProblem);
        return;
    }

    BuildSources sources;
    sources.systemSources = systemSources;
    sources.aSources = aSources;
    sources.usedSystemCSources = usedSystemCSources;
    sources.cSources = cSources;
    for (auto it = debugFiles.cbegin(); it != debugFiles.cend(); ++it)
        sources.debugFiles.insert(it.key());
    sources.builtForDebug = builtForDebug;
    sources.linkedBefore = linkedBefore;
    const BuildPlan plan = BuildPlanner::plan(currentToolchain(), currentTarget(this), sources, debug);
    if (!plan.refused.isEmpty()) {
        for (const QString& problem : plan.refused)
            host->printError(problem);
        return;
    }
    if (plan.steps.isEmpty()) {
        binaryPath = plan.binaryPath;
        host->printOutput("Nothing to build: " + binaryPath + " is up to date");
        return;
    }

    // The build runs: its reading starts from empty.
    clearDebugTables();
    if (debug) {
        reading.debugBuildStarted = true;
        // The digests are of the text the build compiles: read as its
        // first steps start, handed over before its reading is published.
        if (auto* queueHost = dynamic_cast<ProjectBuildHost*>(buildQueue->getHost()))
            queueHost->makeDigests(path, cSources + aSources + headers,
                                   [this](const QHash<QString, QByteArray>& made) { reading.debugSourceDigests = made; });
        else
            reading.debugSourceDigests = sourceDigests();
    }
    for (const QString& file : plan.goneSources)
        host->printOutput("Left out of the link, the source is gone: " + file);
    for (const QString& file : plan.debuggableFiles)
        host->setEditorDebuggable(file, true);
    // Code of a header (static inline functions) is debugged in the header.
    for (const QString& header : builtForDebug && !plan.debuggableFiles.isEmpty() ? headers : QVector<QString>())
        host->setEditorDebuggable(path + "/" + header, true);
    for (const auto& entry : plan.objectSources)
        reading.objectSources.insert(entry.first, entry.second);
    for (const BuildStep& step : plan.steps)
        buildQueue->addCommand(step);
    binaryPath = plan.binaryPath;
    // A build that does not end well leaves no link record: the next one links again.
    QFile::remove(QDir(path).filePath(plan.stampPath));
    buildQueue->setSuccessStamp(plan.stampPath, plan.stampContent);
    buildQueue->run();
}

void KTProject::buildRelease()
{
    build(false);
}

void KTProject::buildDebug()
{
    builtForDebug = true;
    build(true);
}

void KTProject::buildLibrary()
{
    if (!awaitRead())
        return;
    if (!prepareQueue(this))
        return;
    ReadingScope scope(this);
    parseText(projectEditor ? projectEditor->toPlainText() : toText());
    QString outputProblem = BuildCommands::linkedOutputFolder(path, libDirName);
    if (outputProblem.isEmpty())
        outputProblem = BuildCommands::unwritableOutputFolder(path, libDirName);
    if (!outputProblem.isEmpty()) {
        host->printError(outputProblem);
        return;
    }
    QVector<QPair<QString, QString>> objects;
    const QVector<BuildStep> steps =
        BuildCommands::librarySteps(currentToolchain(), currentTarget(this), aSources, cSources, &objects);
    for (const auto& entry : objects)
        reading.objectSources.insert(entry.first, entry.second);
    for (const BuildStep& step : steps)
        buildQueue->addCommand(step);
    libraryBuild = true;
    buildQueue->run();
}

bool KTProject::runConvert(int option)
{
    if (!prepareQueue(this))
        return false;
    const QString folder = debugFiles.isEmpty() ? "release" : "debug";
    BuildStep step;
    step.program = convertPath;
    step.kind = Convert;
    step.debug = !debugFiles.isEmpty();
    if (host->getLoadMode() == 1) {
        static const char* const options[] = {"-p", "-l", "-i"};
        if (option < 0 || option > 2)
            return false;
        step.arguments << options[option];
    }
    step.arguments << folder + "/" + target;
    step.expectedOutput = folder + "/" + target + ".bin";
    // The image post-processed after the conversion is the one converted.
    binaryPath = step.expectedOutput;
    buildQueue->addCommand(step);
    buildQueue->run();
    return true;
}
