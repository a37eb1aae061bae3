#ifndef TIMERWAITS_H
#define TIMERWAITS_H

// The window's longest wait: a 10 ms timer on the window's thread, the
// longest gap between two of its turns since start() (Linux clocks).

#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <ctime>

// The CPU time of the calling thread.
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The system's monotonic clock, as perf record -k CLOCK_MONOTONIC stamps
// its samples: a wait printed can be found among them.
inline double monotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct TimerWaits
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestMs = 0;
    QTimer ticks;
    TimerWaits()
    {
        ticks.setInterval(10);
        QObject::connect(&ticks, &QTimer::timeout, [this]() { note(); });
    }
    double lastCpu = 0;
    void note()
    {
        // BENCH_OPEN_GAPS: each wait over 50 ms with the window thread's CPU in it.
        if (qEnvironmentVariableIsSet("BENCH_OPEN_GAPS") && clock.elapsed() - last > 50)
            std::printf("gap %lld ms (%.0f ms CPU) ending at %lld ms (monotonic %.3f s)\n", clock.elapsed() - last,
                        threadCpuMs() - lastCpu, clock.elapsed(), monotonicSeconds());
        lastCpu = threadCpuMs();
        longestMs = std::max(longestMs, clock.elapsed() - last);
        last = clock.elapsed();
    }
    void start()
    {
        lastCpu = threadCpuMs();
        longestMs = 0;
        clock.start();
        last = 0;
        ticks.start();
    }
    qint64 stop()
    {
        note();
        ticks.stop();
        return longestMs;
    }
};

#endif // TIMERWAITS_H
