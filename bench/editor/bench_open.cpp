// Open Project in the main window, for projects of N two-line sources and for
// one source that includes four large headers of another folder:
//
//   bench_open              (QT_QPA_PLATFORM=offscreen; TARVIK_INSTALL=build/tarvik)
//
// BM_OpenProject/N  "held_ms": how long Open Project holds the window's thread;
//                   "longest_gap_ms": the longest wait of a 10 ms timer from the
//                   open until every listed file is read ("read_ms");
//                   "us_per_source": read_ms per source.
// BM_OpenLargeHeaders/MB  the same for a source that includes four headers of
//                   MB megabytes each.
// Goals: held_ms well under a second (under 100 ms) and longest_gap_ms under
// 100 ms in every row; us_per_source about the same at 50, 250 and 1,000
// sources (the cost is linear). The compiler's own read of the sources runs
// beside the window and is not waited for.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "ktproject.h"
#include "prompts.h"
#include "tarvik.h"

#include <algorithm>
#include <memory>

namespace {

QTemporaryDir* workDir = nullptr;

void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
}

QString manySources(int sources)
{
    const QString dir = workDir->path() + "/many" + QString::number(sources);
    QByteArray list;
    for (int i = 0; i < sources; ++i) {
        const QByteArray n = QByteArray::number(i);
        writeFile(dir + "/s" + n + ".c", "int f" + n + "(int x)\n{ return x + " + n + "; }\n");
        list += " s" + n + ".c";
    }
    // No compiler run: the window's own work is measured.
    writeFile(dir + "/many.tvk", "TECH = T4\nTARGET = many\nBUILD = ROM\nC_SOURCES =" + list + "\n");
    return dir + "/many.tvk";
}

QString largeHeaders(int megabytes)
{
    const QString dir = workDir->path() + "/large" + QString::number(megabytes);
    const QString shared = workDir->path() + "/shared" + QString::number(megabytes);
    QByteArray includes;
    for (int h = 0; h < 4; ++h) {
        QByteArray text;
        for (int i = 0; text.size() < megabytes * 1024 * 1024; ++i)
            text += "#define REG" + QByteArray::number(h) + "_" + QByteArray::number(i) + " (*(volatile unsigned *)0x1f80"
                    + QByteArray::number(0x1000 + i % 4096, 16) + ")\n";
        writeFile(shared + "/big" + QByteArray::number(h) + ".h", text);
        includes += "#include \"big" + QByteArray::number(h) + ".h\"\n";
    }
    writeFile(dir + "/main.c", includes + "int main(void)\n{\n    return 0;\n}\n");
    writeFile(dir + "/large.tvk",
              "TECH = T4\nTARGET = large\nBUILD = ROM\nC_SOURCES = main.c\nINCLUDE_PATH = " + shared.toUtf8() + "\n");
    return dir + "/large.tvk";
}

void measureOpen(benchmark::State& state, const QString& projectFile, int sources)
{
    const QString install = qEnvironmentVariable("TARVIK_INSTALL");
    QDir::setCurrent(install + "/bin");
    PromptRecorder prompts;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<Tarvik>(qApp);
        w->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer ticks;
        ticks.setInterval(10);
        QObject::connect(&ticks, &QTimer::timeout, [&]() {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        ticks.start();
        w->openProject(projectFile);
        const double heldMs = clock.nsecsElapsed() / 1e6;
        while (!w->listedEditors.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        longest = std::max(longest, clock.elapsed() - last);
        const double readMs = clock.nsecsElapsed() / 1e6;
        state.counters["held_ms"] = heldMs;
        state.counters["read_ms"] = readMs;
        state.counters["longest_gap_ms"] = double(longest);
        state.counters["us_per_source"] = readMs * 1000 / sources;
        state.counters["editors"] = w->editors.size();
        state.PauseTiming();
        w.reset();
        QDir::setCurrent(install + "/bin");
        state.ResumeTiming();
    }
    if (!prompts.records.isEmpty())
        state.SkipWithError(qPrintable(prompts.texts().join("|")));
}

void BM_OpenProject(benchmark::State& state)
{
    const int sources = int(state.range(0));
    measureOpen(state, manySources(sources), sources);
}
BENCHMARK(BM_OpenProject)->Arg(50)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenLargeHeaders(benchmark::State& state)
{
    measureOpen(state, largeHeaders(int(state.range(0))), 1);
}
BENCHMARK(BM_OpenLargeHeaders)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    workDir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
