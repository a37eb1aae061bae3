// The output pane and a tool's long output:
//   BM_FullPaneLines   1000 lines printed one at a time into an output pane
//                      that holds its 10000 lines already
// and a tool that prints megabytes (1, 8 and 100 MB) as warning lines on its
// standard error (stream 0), as lines on its standard output (1), or as one
// warning line without a break on its standard error (2):
//   BM_StepOutput      one build step through the queue, its output shown in
//                      an output pane as the window shows its own
//   BM_OpenRunOutput   a project read whose preprocessor run prints that much
//                      on its standard error, then gives its output
//   BM_WindowBuild     a plain Build (debug 0) or Build Debug (debug 1) in the
//                      main window of a project as New Project writes it,
//                      whose compiler prints that much, then compiles
// Counters: answer_ms, the longest the event loop went without answering a
// 10 ms timer; peak_mb, the peak resident memory while it ran, and base_mb,
// the resident memory before (run one size a process for a clean figure:
// --benchmark_filter=StepOutput/100); lines, what the pane holds at the end.
// Goals: answer_ms within 100 ms in every row on a quiet machine; peak_mb
// minus base_mb about the same at 1, 8 and 100 MB.
#include "fakehost.h"
#include "../common/benchinstall.h"
#include "../common/measuredrows.h"
#include "globals.h"
#include "ktproject.h"
#include "panewriter.h"
#include "processthread.h"
#include "projdialog.h"
#include "tarvik.h"
#include "tarvikform.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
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
    KTOutputPane pane;
    QStringList errors;
    PaneHost() { limitPaneLines(&pane, 10000); }
    QObject* project() override { return nullptr; }
    void printOutput(const QString& t) override { pane.print({{t + "\n", "black"}}); }
    void printError(const QString& t) override
    {
        errors << t.left(200);
        pane.print({{"ERR: " + t + "\n", "red"}});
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

// A shell command that prints megabytes on the stream (see the top).
QString printer(qint64 megabytes, int stream = 0)
{
    const qint64 bytes = megabytes << 20;
    if (stream == 1)
        return QString("yes \"%1\" | head -c %2").arg(warningLine).arg(bytes);
    if (stream == 2)
        return QString("{ printf 'main.c:1:1: warning: '; head -c %1 /dev/zero | tr '\\0' x; echo; } >&2").arg(bytes);
    return QString("yes \"%1\" | head -c %2 >&2").arg(warningLine).arg(bytes);
}

void BM_StepOutput(benchmark::State& state)
{
    const qint64 megabytes = state.range(0);
    const int stream = int(state.range(1));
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
        step.arguments = QStringList{"-c", printer(megabytes, stream)};
        step.kind = Archive;
        q.addCommand(step);
        const qint64 before = resetPeak();
        AnswerWatch watch;
        q.run();
        if (!runUntil([&q, &host] { return !q.isBusy() && !host.pane.hasWaiting(); }))
            state.SkipWithError("the step did not end");
        QCoreApplication::processEvents();
        answer = qMax(answer, watch.longest);
        peak = qMax(peak, statusKb("VmHWM:"));
        base = before;
        lines = host.pane.document()->blockCount();
        // A standard output too large to read is said, and only that.
        const bool refused = stream == 1 && host.errors.size() == 1 && megabytes > 4;
        if (!host.errors.isEmpty() && !refused)
            state.SkipWithError(qPrintable(host.errors.join('|')));
        else
            measured(state, refused || host.pane.toPlainText().contains("warning"),
                     "the pane showed none of the step's output");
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
            else
                measured(state, !p.record().declarations.isEmpty(), "the read gave no declaration");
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

void BM_WindowBuild(benchmark::State& state)
{
    const qint64 megabytes = state.range(0);
    const int stream = int(state.range(1));
    const bool debug = state.range(2) != 0;
    const QString cc = workDir->path() + "/printcc";
    writeFile(cc, ("#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = -E ] && exec mipsel-linux-gnu-gcc \"$@\"; done\n"
                   + printer(megabytes, stream) + "\nexec mipsel-linux-gnu-gcc \"$@\"\n").toUtf8(),
              true);
    qputenv("MIPS_ELF_CC", QFile::encodeName(cc));
    qint64 answer = 0, peak = 0, base = 0;
    static int made = 0;
    for (auto _ : state) {
        QDir::setCurrent(installDir + "/bin");
        Tarvik w(qApp);
        w.resize(1000, 700);
        w.show();
        // New Project, as a user fills it in.
        projDialog* d = w.getProjDialog();
        d->dirEdit->setText(workDir->path() + "/window " + QString::number(++made));
        d->nameEdit->setText("built");
        d->techButtons.at(d->techNames.indexOf("T4"))->setChecked(true);
        d->okButton->click();
        if (!w.project) {
            state.SkipWithError("New Project made no project");
            break;
        }
        writeFile(w.project->getPath() + "/main.c", "int counter;\nint main(void)\n{\n    return counter;\n}\n");
        runUntil([&w] { return !w.project->isReading() && !w.ui->textBrowser->hasWaiting(); });
        w.ui->textBrowser->clear();
        const qint64 before = resetPeak();
        AnswerWatch watch;
        (debug ? w.ui->actionBuild_Debug : w.ui->actionBuild)->trigger();
        if (!runUntil([&w] { return !w.project->buildQueue->isBusy() && !w.ui->textBrowser->hasWaiting(); }))
            state.SkipWithError("the build did not end");
        answer = qMax(answer, watch.longest);
        peak = qMax(peak, statusKb("VmHWM:"));
        base = before;
        if (!w.ui->textBrowser->toPlainText().contains("Executable file size "))
            state.SkipWithError(qPrintable(w.ui->textBrowser->toPlainText().right(300)));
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
    // Full, a tenth is cut at a time.
    if (!measured(state, pane.document()->blockCount() >= 9000, "the pane did not hold its lines"))
        return;
    state.counters["lines"] = pane.document()->blockCount();
}

} // namespace

BENCHMARK(BM_FullPaneLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepOutput)
    ->ArgNames({"mb", "stream"})
    ->ArgsProduct({{1, 8, 100}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_OpenRunOutput)->Arg(1)->Arg(8)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WindowBuild)
    ->ArgNames({"mb", "stream", "debug"})
    ->ArgsProduct({{1, 8, 100}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    useBenchInstallation();
    gccPath = toolchainDir + "/mips-elf-gcc";
    QTemporaryDir dir;
    workDir = &dir;
    benchmark::Initialize(&argc, argv);
    return runRows();
}
