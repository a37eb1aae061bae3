// The output pane and a tool's long output:
//   BM_FullPaneLines   1000 lines printed one at a time into an output pane
//                      that holds its 10000 lines already
// and a tool that prints megabytes of warnings (1, 8 and 100 MB):
//   BM_StepOutput      one build step through the queue, its output shown in
//                      an output pane kept as the window keeps its own
//   BM_OpenRunOutput   a project read whose preprocessor run prints that much
//                      on its standard error, then gives its output
// Counters: answer_ms, the longest the event loop went without answering a
// 10 ms timer; peak_mb, the peak resident memory while it ran, and base_mb,
// the resident memory before (run one size a process for a clean figure:
// --benchmark_filter=StepOutput/100); lines, what the pane holds at the end.
#include "fakehost.h"
#include "../common/benchinstall.h"
#include "globals.h"
#include "ktproject.h"
#include "panewriter.h"
#include "processthread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

QTemporaryDir* workDir = nullptr;

void writeFile(const QString& path, const QByteArray& text, bool executable = false)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

qint64 statusKb(const char* key)
{
    QFile f("/proc/self/status");
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    return 0;
}

// The peak resident memory counts from now.
qint64 resetPeak()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
    return statusKb("VmRSS:");
}

// The longest gap between the ticks of a 10 ms timer while it runs.
struct AnswerWatch
{
    QTimer tick;
    QElapsedTimer since;
    qint64 longest = 0;
    AnswerWatch()
    {
        since.start();
        QObject::connect(&tick, &QTimer::timeout, [this] { longest = qMax(longest, since.restart()); });
        tick.start(10);
    }
};

// Runs the event loop until done() holds; false after ten minutes.
template <typename Done>
bool runUntil(Done done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

const char* const warningLine = "main.c:12:9: warning: unused variable 'x' [-Wunused-variable]";

// The step's reports go to a pane as the window's printers put them there.
struct PaneHost : BuildHost
{
    QTextBrowser pane;
    QStringList errors;
    PaneHost() { limitPaneLines(&pane, 10000); }
    QObject* project() override { return nullptr; }
    void printOutput(const QString& t) override { appendToPane(&pane, {{t + "\n", "black"}}); }
    void printError(const QString& t) override
    {
        errors << t.left(200);
        appendToPane(&pane, {{"ERR: " + t + "\n", "red"}});
    }
    void printInfo(const QString&) override {}
    void appendBuildOutput(const QString&) override {}
    bool parseStep(unsigned, const QString&) override { return true; }
    QString binaryPath() override { return QString(); }
    bool libraryBuild() override { return true; }
    int headerWords() override { return 9; }
    QVector<quint32> registerWords() override { return {}; }
    void codeImageReady() override {}
    bool autoload() override { return false; }
    bool isPortOpen() override { return false; }
    void uploadProgram(const QString&, const QString&, const QString&, int) override {}
    QString macAddress() override { return "32"; }
    QString targetAddress() override { return "10000000"; }
    void setBusy(bool) override {}
};

QString printer(qint64 megabytes)
{
    return QString("yes \"%1\" | head -c %2 >&2").arg(warningLine).arg(megabytes << 20);
}

void BM_StepOutput(benchmark::State& state)
{
    const qint64 megabytes = state.range(0);
    qint64 answer = 0, peak = 0, base = 0;
    int lines = 0;
    for (auto _ : state) {
        PaneHost host;
        host.pane.resize(800, 400);
        host.pane.show();
        processThread q(nullptr);
        q.setHost(&host);
        q.setWorkingDirectory(workDir->path());
        q.setStepTimeout(600000);
        q.clearCommands();
        BuildStep step;
        step.program = "/bin/sh";
        step.arguments = QStringList{"-c", printer(megabytes)};
        step.kind = Archive;
        q.addCommand(step);
        const qint64 before = resetPeak();
        AnswerWatch watch;
        q.run();
        if (!runUntil([&q] { return !q.isBusy(); }))
            state.SkipWithError("the step did not end");
        QCoreApplication::processEvents();
        answer = qMax(answer, watch.longest);
        peak = qMax(peak, statusKb("VmHWM:"));
        base = before;
        lines = host.pane.document()->blockCount();
        if (!host.errors.isEmpty())
            state.SkipWithError(qPrintable(host.errors.join('|')));
    }
    state.counters["answer_ms"] = double(answer);
    state.counters["peak_mb"] = double(peak) / 1024;
    state.counters["base_mb"] = double(base) / 1024;
    state.counters["lines"] = lines;
}

void BM_OpenRunOutput(benchmark::State& state)
{
    const qint64 megabytes = state.range(0);
    const QString dir = workDir->path() + "/open " + QString::number(megabytes);
    QDir().mkpath(dir);
    writeFile(dir + "/open.tvk", "TECH = T4\nTARGET = open\nBUILD = ROM\n");
    writeFile(dir + "/main.c", "int counter;\nint main(void)\n{\n    return counter;\n}\n");
    const QString cc = workDir->path() + "/warncc";
    writeFile(cc, ("#!/bin/sh\n" + printer(megabytes) + "\nexec mipsel-linux-gnu-gcc \"$@\"\n").toUtf8(), true);
    qputenv("MIPS_ELF_CC", QFile::encodeName(cc));
    qint64 answer = 0, peak = 0, base = 0;
    for (auto _ : state) {
        FakeHost host;
        const qint64 before = resetPeak();
        AnswerWatch watch;
        {
            KTProject p(&host);
            p.open(dir + "/open.tvk");
            p.awaitRead();
            if (!host.errors.isEmpty())
                state.SkipWithError(qPrintable(host.errors.join('|').left(300)));
        }
        QCoreApplication::processEvents();
        answer = qMax(answer, watch.longest);
        peak = qMax(peak, statusKb("VmHWM:"));
        base = before;
    }
    qunsetenv("MIPS_ELF_CC");
    state.counters["answer_ms"] = double(answer);
    state.counters["peak_mb"] = double(peak) / 1024;
    state.counters["base_mb"] = double(base) / 1024;
}

void BM_FullPaneLines(benchmark::State& state)
{
    QTextBrowser pane;
    limitPaneLines(&pane, 10000);
    pane.resize(800, 400);
    pane.show();
    QString full;
    for (int i = 0; i < 10000; ++i)
        full += QString("%1 %2\n").arg(warningLine).arg(i);
    appendToPane(&pane, {{full, "black"}});
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            appendToPane(&pane, {{QString("%1 %2\n").arg(warningLine).arg(++n), "black"}});
        QCoreApplication::processEvents();
    }
    state.counters["lines"] = pane.document()->blockCount();
}

} // namespace

BENCHMARK(BM_FullPaneLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepOutput)->Arg(1)->Arg(8)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenRunOutput)->Arg(1)->Arg(8)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    useBenchInstallation();
    gccPath = toolchainDir + "/mips-elf-gcc";
    QTemporaryDir dir;
    workDir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
