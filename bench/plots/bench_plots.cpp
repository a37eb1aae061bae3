// Trace samples into a shown plot group, offscreen, as the trace monitor hands
// them over: a trace block of samples per event-loop turn, the plot redrawn
// at most once per millisecond.
//
//   QT_QPA_PLATFORM=offscreen bench_plots
//
// BM_TraceStreamPaced streams 100,000 samples/s in real time (see below).
// BM_TraceStream reports samples_per_s (goal: at least 100,000), stall_ms, the
// longest CPU time one block kept the event loop after the first (goal:
// under 16 ms; CPU time, so that a loaded machine's preemption is not counted), first_block_ms (the first draw, which lays the plot out), and
// kept_samples after a stream as long as 10 minutes at 100,000 samples/s
// (bounded by KTPlotGroup::MaxSamples). BENCH_PLOTS_BLOCKS=N prints each
// block over N ms of CPU, where in the stream it came and how many refreshes
// it made. A row whose plot drew no sample fails.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

#include "../common/measuredrows.h"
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
    static const int sayBlocksOver = qEnvironmentVariableIntValue("BENCH_PLOTS_BLOCKS");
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
            const int refreshesBefore = group.refreshCount;
            const int keptBefore = group.keySamples[0].size();
            for (int i = 0; i < perBlock; ++i, ++t) {
                // A noisy counter: no stretch folds away.
                value = value * 1103515245u + 12345u;
                group.addSample(double(t), double(qint32(value) >> 20));
            }
            QCoreApplication::processEvents();
            const qint64 spent = threadCpuNs() - blockStart;
            if (warmUp)
                first = spent; // the first draw lays the plot out
            else
                longest = std::max(longest, spent);
            // BENCH_PLOTS_BLOCKS=N: each block over N ms, where in the stream.
            if (sayBlocksOver > 0 && spent > sayBlocksOver * 1000000LL)
                std::printf("block %.1f ms at sample %lld, %d refreshes%s\n", spent / 1e6, t,
                            group.refreshCount - refreshesBefore,
                            group.keySamples[0].size() < keptBefore ? ", the oldest quarter dropped" : "");
        }
        samplesPerS = double(total) / (double(clock.nsecsElapsed()) / 1e9);
        stallMs = double(longest) / 1e6;
        firstMs = double(first) / 1e6;
        kept = group.keySamples[0].size();
        QCPGraph* g = KTPlotGroup::firstGraph(group.plotFor("main.c:count"));
        if (!measured(state, kept > 0 && g && g->dataCount() > 0, "the plot drew no sample"))
            return;
    }
    state.counters["samples_per_s"] = samplesPerS;
    state.counters["stall_ms"] = stallMs;
    state.counters["first_block_ms"] = firstMs;
    state.counters["kept_samples"] = kept;
}
BENCHMARK(BM_TraceStream)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

// The stream as the link delivers it: 100,000 samples/s in real time, a block
// of samples per millisecond, the event loop running between blocks so that
// the pending refresh draws them. stall_ms: the longest CPU time one turn of
// the loop took (a block or a refresh; goal: under 16 ms); refreshes_per_s;
// lag_keys: how far the newest drawn sample was behind the newest stored one
// at the end of the stream's turns, at most (in samples).
void BM_TraceStreamPaced(benchmark::State& state)
{
    const int seconds = int(state.range(0));
    const int rate = 100000;
    const int perBlock = rate / 1000;
    double stallMs = 0;
    double refreshesPerS = 0;
    double lag = 0;
    for (auto _ : state) {
        KTPlotGroup group;
        group.resize(1200, 800);
        group.show();
        QCustomPlot* plot = group.addPlot("main.c:count", "1000010", "TIME", "count");
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        qint64 longest = 0;
        quint32 value = 0;
        qint64 t = 0;
        const qint64 total = qint64(rate) * seconds;
        const int refreshesBefore = group.refreshCount;
        double maxLag = 0;
        // The first draws lay the plot out; the stall is counted after them.
        const qint64 warmUp = rate / 10;
        while (t < total) {
            const qint64 due = t * 1000000000 / rate; // ns since the start
            if (clock.nsecsElapsed() < due) {
                const qint64 turn = threadCpuNs();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                if (t > warmUp)
                    longest = std::max(longest, threadCpuNs() - turn);
                continue;
            }
            const qint64 turn = threadCpuNs();
            for (int i = 0; i < perBlock; ++i, ++t) {
                value = value * 1103515245u + 12345u;
                group.addSample(double(t), double(qint32(value) >> 20));
            }
            if (t > warmUp)
                longest = std::max(longest, threadCpuNs() - turn);
            if (QCPGraph* g = plot->graph(0); g && g->dataCount() > 0)
                maxLag = std::max(maxLag, double(t - 1) - (g->data()->constEnd() - 1)->key);
        }
        stallMs = double(longest) / 1e6;
        refreshesPerS = double(group.refreshCount - refreshesBefore) / seconds;
        lag = maxLag;
        if (!measured(state, plot->graph(0)->dataCount() > 0, "the plot drew no sample"))
            return;
    }
    state.counters["stall_ms"] = stallMs;
    state.counters["refreshes_per_s"] = refreshesPerS;
    state.counters["lag_keys"] = lag;
}
BENCHMARK(BM_TraceStreamPaced)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    return runRows();
}
