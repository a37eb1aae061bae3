// Build benchmarks on a 50-source project with the real cross toolchain:
//   BM_FullBuildVsScript  every source compiled, linked, disassembled and converted by the
//                    IDE's queue, against the same commands run from a shell script
//   BM_DebugBuildVsScript  the same for Build Debug (preprocessor outputs, listings, the
//                    debug tables read from them), against its commands from a script
//   BM_NoOpRebuild   a build with nothing out of date (the program's own time)
//   BM_QueueOverhead 50 steps of /bin/true through the queue
//   BM_DebugBuildDefines/K  Build Debug of one source that includes a header
//                    of K thousand #defines: "longest_gap_ms", the longest
//                    wait of a 10 ms timer on the window's thread from the
//                    build's start until the window took the record written
//                    beside the image; "start_gap_ms", the longest of the
//                    waits a tool start fell into, and "tool_starts" (each
//                    start's wait, and any other over 100 ms, printed with
//                    BENCH_BUILD_GAPS=1);
//                    "header_mb"; "start_rss_mb" (resident as the build
//                    starts), "peak_rss_mb"
//                    (the process's peak resident size during the build) and
//                    "idle_rss_mb" (resident once it ended and the loop
//                    idled 2 s: the memory the read freed is given back
//                    beside the window meanwhile)
#include "fakehost.h"
#include "buildplan.h"
#include "../common/benchinstall.h"
#include "../common/measuredrows.h"
#include "../common/residentsize.h"
#include "globals.h"
#include "ktproject.h"
#include "processthread.h"
#include "recordfile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

QTemporaryDir* workDir = nullptr;

QString projectDir()
{
    return workDir->path() + "/bench project";
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
}

void makeProject()
{
    const QString dir = projectDir();
    QDir().mkpath(dir);
    writeFile(dir + "/bench.tvk", "TECH = T4\nTARGET = bench\nBUILD = ROM\nTARGET_ADDRESS = 10000000\n");
    writeFile(dir + "/start.s", "\t.text\n\t.globl entry\nentry:\n\tjal main\n\tnop\n1:\tj 1b\n\tnop\n");
    QByteArray mainText = "#include \"bench.h\"\nint main(void)\n{\n    int s = 0;\n";
    QByteArray header;
    for (int i = 1; i < 50; ++i) {
        const QByteArray n = QByteArray::number(i);
        header += "int work" + n + "(int x);\n";
        mainText += "    s += work" + n + "(s);\n";
        writeFile(dir + "/work" + n + ".c",
                  "#include \"bench.h\"\nstatic int table[16];\nint work" + n
                      + "(int x)\n{\n    int i, s = x;\n    for (i = 0; i < 16; i++) {\n        table[i] = s * " + n
                      + " + i;\n        s += table[i] >> 3;\n    }\n    return s;\n}\n");
    }
    writeFile(dir + "/bench.h", header);
    writeFile(dir + "/main.c", mainText + "    return s;\n}\n");
}

struct QuietHost : FakeHost
{
    // The queue prints each step's command line, its program quoted first,
    // just before it starts the tool: the starts so far and the last one's.
    int toolStarts = 0;
    QString lastTool;
    QElapsedTimer startedAt;   // since the last start's command line
    void printOutput(const QString& text) override
    {
        const QString program = text.section('"', 1, 1);
        if (text.startsWith('"') && QFileInfo(program).isExecutable()) {
            ++toolStarts;
            lastTool = QFileInfo(program).fileName();
            startedAt.start();
        }
    }
};

// Runs the event loop until the queue is idle; false after ten minutes.
bool waitIdle(processThread* q)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!q->isBusy() || t.elapsed() > 600000)
            loop.quit();
    });
    poll.start(2);
    if (q->isBusy())
        loop.exec();
    return !q->isBusy();
}

bool runBuild(KTProject& p, bool debug = false)
{
    if (debug)
        p.buildDebug();
    else
        p.buildRelease();
    return waitIdle(p.buildQueue) && static_cast<QuietHost*>(p.getHost())->errors.isEmpty();
}

QString shellQuote(const QString& s)
{
    QString q = s;
    q.replace("'", "'\\''");
    return "'" + q + "'";
}

// The plan's commands as a shell script run in the project folder.
QString writeScript(const BuildPlan& plan)
{
    QString text = "#!/bin/sh\nset -e\ncd " + shellQuote(projectDir()) + "\n";
    for (const BuildStep& step : plan.steps) {
        text += shellQuote(step.program);
        for (const QString& a : step.arguments)
            text += " " + shellQuote(a);
        text += step.stdoutFile.isEmpty() ? QString(" > /dev/null\n") : " > " + shellQuote(step.stdoutFile) + "\n";
    }
    const QString path = workDir->path() + "/direct.sh";
    writeFile(path, text.toUtf8());
    return path;
}

// The plan of a full build of the project, as the driver makes it.
BuildPlan fullPlan(const KTProject& p, bool debug = false)
{
    ToolchainSettings s = currentToolchain();
    s.buildForRom = true;
    BuildTarget t;
    t.projectPath = projectDir();
    t.techFolder = "T4";
    t.target = "bench";
    t.targetAddress = "10000000";
    t.includeDirs = p.includeDirs;
    BuildSources src;
    src.aSources = p.aSources;
    src.cSources = p.cSources;
    src.builtForDebug = debug;
    QDir(projectDir() + (debug ? "/debug" : "/release")).removeRecursively();
    return BuildPlanner::plan(s, t, src, debug);
}

// Full builds through the IDE, each followed by the same commands from a
// script; the two alternate so that both see the same machine load. The
// iteration time is the IDE build; the counters give both and their ratio.
void buildVsScript(benchmark::State& state, bool debug)
{
    QuietHost host;
    KTProject p(&host);
    p.open(projectDir() + "/bench.tvk");
    const QString out = projectDir() + (debug ? "/debug" : "/release");
    const QString script = writeScript(fullPlan(p, debug));
    double ide = 0, direct = 0;
    for (auto _ : state) {
        QDir(out).removeRecursively();
        QElapsedTimer t;
        t.start();
        if (!runBuild(p, debug) || (debug && !p.isDebugBuild()))
            state.SkipWithError(qPrintable(host.errors.join("\n")));
        else if (!measured(state, QFileInfo::exists(QDir(projectDir()).filePath(p.getBinaryPath())),
                           "the build wrote no image"))
            break;
        const double ideSeconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(ideSeconds);
        ide += ideSeconds;

        QDir(out).removeRecursively();
        QDir().mkpath(out);
        t.restart();
        if (QProcess::execute("/bin/sh", {script}) != 0)
            state.SkipWithError("script failed");
        else if (!measured(state, QDir(out).entryList(QDir::Files).size() > 1, "the script wrote no output"))
            break;
        direct += t.nsecsElapsed() / 1e9;
    }
    state.counters["ide_s"] = ide / state.iterations();
    state.counters["script_s"] = direct / state.iterations();
    state.counters["ratio"] = direct > 0 ? ide / direct : 0;
}

void BM_FullBuildVsScript(benchmark::State& state)
{
    buildVsScript(state, false);
}

void BM_DebugBuildVsScript(benchmark::State& state)
{
    buildVsScript(state, true);
}

void BM_NoOpRebuild(benchmark::State& state)
{
    QuietHost host;
    KTProject p(&host);
    p.open(projectDir() + "/bench.tvk");
    if (!measured(state, runBuild(p), "the first build failed: nothing to find up to date"))
        return;
    for (auto _ : state) {
        p.buildRelease();
        if (p.buildQueue->isBusy())
            state.SkipWithError("something was out of date");
    }
}

// The queue's own cost per step: 50 steps of a program that does nothing.
void BM_QueueOverhead(benchmark::State& state)
{
    QuietHost host;
    KTProject p(&host);
    p.open(projectDir() + "/bench.tvk");
    processThread* q = p.buildQueue;
    for (auto _ : state) {
        q->clearCommands();
        for (int i = 0; i < 50; ++i) {
            BuildStep step;
            step.program = "/bin/true";
            step.kind = Disassemble;
            q->addCommand(step);
        }
        p.libraryBuild = true;
        q->run();
        if (!waitIdle(q))
            state.SkipWithError("the queue did not end");
        else if (!measured(state, q->queuedSteps().isEmpty() && q->isKeepGoing(),
                           "the queue did not run its 50 steps to their end"))
            break;
    }
}

void BM_DebugBuildDefines(benchmark::State& state)
{
    const QString dir = workDir->path() + "/defines" + QString::number(state.range(0));
    QDir().mkpath(dir);
    QByteArray header;
    for (int i = 0; i < state.range(0) * 1000; ++i)
        header += "#define REG_" + QByteArray::number(i) + " 0x" + QByteArray::number(i % 4096, 16) + "\n";
    writeFile(dir + "/regs.h", header);
    writeFile(dir + "/main.c", "#include \"regs.h\"\nint main(void)\n{\n    return 0;\n}\n");
    writeFile(dir + "/start.s", "\t.text\n\t.globl entry\nentry:\n\tjal main\n\tnop\n1:\tj 1b\n\tnop\n");
    writeFile(dir + "/defines.tvk", "TECH = T4\nTARGET = defines\nBUILD = ROM\nTARGET_ADDRESS = 10000000\n");
    QuietHost host;
    KTProject p(&host);
    p.open(dir + "/defines.tvk");
    p.awaitRead();
    for (auto _ : state) {
        state.counters["start_rss_mb"] = residentMb(false);
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0, longestAtStart = 0;
        const int startsBefore = host.toolStarts;
        int startsSeen = startsBefore;
        const bool showGaps = qEnvironmentVariableIntValue("BENCH_BUILD_GAPS") > 0;
        // A wait that a tool start fell into counts as that start's too.
        const auto tick = [&] {
            const qint64 gap = clock.elapsed() - last;
            longest = std::max(longest, gap);
            last = clock.elapsed();
            if (host.toolStarts == startsSeen) {
                if (showGaps && gap > 100)
                    fprintf(stderr, "wait %lld ms, %lld ms into the build\n", gap, last);
                return;
            }
            longestAtStart = std::max(longestAtStart, gap);
            if (showGaps)
                fprintf(stderr, "tool start %d (%s): wait %lld ms, the last %lld ms of it after the start\n",
                        host.toolStarts - startsBefore, qPrintable(host.lastTool), gap, host.startedAt.elapsed());
            startsSeen = host.toolStarts;
        };
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, tick);
        ticks.start(10);
        if (!runBuild(p, true) || !p.isDebugBuild())
            state.SkipWithError(qPrintable(host.errors.join("\n").left(2000)));
        // The record written beside the image after the build's end, and
        // its end taken by the window, count too.
        const QString record = RecordFile::pathFor(QDir(dir).filePath(p.getBinaryPath()));
        for (QElapsedTimer written; !written.isValid() || written.elapsed() < 200;) {
            if (!written.isValid() && (QFileInfo::exists(record) || clock.elapsed() > 120000))
                written.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        tick();
        if (!measured(state, QFileInfo::exists(record), "the build wrote no record beside its image"))
            break;
        state.counters["longest_gap_ms"] = double(longest);
        state.counters["start_gap_ms"] = double(longestAtStart);
        state.counters["tool_starts"] = host.toolStarts - startsBefore;
        state.counters["peak_rss_mb"] = residentMb(true);
        for (QElapsedTimer idle; !idle.isValid() || idle.elapsed() < 2000;) {
            if (!idle.isValid())
                idle.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        state.counters["idle_rss_mb"] = residentMb(false);
    }
    state.counters["header_mb"] = double(header.size()) / (1 << 20);
}

} // namespace

BENCHMARK(BM_DebugBuildDefines)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QueueOverhead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullBuildVsScript)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_DebugBuildVsScript)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_NoOpRebuild)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    useBenchInstallation();
    QTemporaryDir dir;
    workDir = &dir;
    makeProject();
    benchmark::Initialize(&argc, argv);
    return runRows();
}
