// Trace samples into a shown plot group, offscreen, as the trace monitor hands
// them over: a trace block of samples per event-loop turn, the plot redrawn
// at most once per millisecond.
//
//   QT_QPA_PLATFORM=offscreen bench_plots
//
// BM_TraceStream reports samples_per_s (goal: at least 100,000), stall_ms, the
// longest CPU time one block kept the event loop after the first (goal:
// under 16 ms; CPU time, so that a loaded machine's preemption is not counted), first_block_ms (the first draw, which lays the plot out), and
// kept_samples after a stream as long as 10 minutes at 100,000 samples/s
// (bounded by KTPlotGroup::MaxSamples).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <ctime>

#include "ktplotgroup.h"

namespace {

// CPU time of this thread: what a block costs, apart from the time the
// machine's other work takes the core away.
qint64 threadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void BM_TraceStream(benchmark::State& state)
{
    const int perBlock = int(state.range(0));
    const qint64 total = 60000000; // 10 minutes at 100,000 samples/s
    double samplesPerS = 0;
    double stallMs = 0;
    double firstMs = 0;
    int kept = 0;
    for (auto _ : state) {
        KTPlotGroup group;
        group.resize(1200, 800);
        group.show();
        group.addPlot("main.c:count", "1000010", "TIME", "count");
        QElapsedTimer clock;
        clock.start();
        qint64 longest = 0;
        qint64 first = 0;
        quint32 value = 0;
        for (qint64 t = 0; t < total;) {
            const bool warmUp = t == 0;
            const qint64 blockStart = threadCpuNs();
            for (int i = 0; i < perBlock; ++i, ++t) {
                // A noisy counter: no stretch folds away.
                value = value * 1103515245u + 12345u;
                group.addSample(double(t), double(qint32(value) >> 20));
            }
            QCoreApplication::processEvents();
            if (warmUp)
                first = threadCpuNs() - blockStart; // the first draw lays the plot out
            else
                longest = std::max(longest, threadCpuNs() - blockStart);
        }
        samplesPerS = double(total) / (double(clock.nsecsElapsed()) / 1e9);
        stallMs = double(longest) / 1e6;
        firstMs = double(first) / 1e6;
        kept = group.keySamples[0].size();
    }
    state.counters["samples_per_s"] = samplesPerS;
    state.counters["stall_ms"] = stallMs;
    state.counters["first_block_ms"] = firstMs;
    state.counters["kept_samples"] = kept;
}
BENCHMARK(BM_TraceStream)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
