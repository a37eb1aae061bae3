// Simulated instructions per second: a tight counting loop in RAM, and the
// real debug monitor answering memory reads (its getnum/xtoa/UART loops).
// Goal: at least 20 million instructions per second.
#include <benchmark/benchmark.h>

#include <cstring>

#include "../common/measuredrows.h"
#include "simmcu.h"

namespace {

void tightLoop(benchmark::State& state)
{
    SimMcu mcu;
    // loop: addiu $2,$2,1 ; bne $2,$3,loop ; nop ; b . ; nop
    const QVector<uint32_t> code{0x24420001u, 0x1443FFFEu, 0u, 0x1000FFFFu, 0u};
    mcu.loadWords(SimMcu::RamBase, code);
    const uint64_t before = mcu.core.executed;
    for (auto _ : state) {
        mcu.start(SimMcu::RamBase);
        mcu.core.setGpr(3, 1000000);
        mcu.run(10000000);
    }
    if (!measured(state, mcu.core.executed > before, "the core ran no instruction"))
        return;
    state.counters["instructions/s"] =
        benchmark::Counter(double(mcu.core.executed - before), benchmark::Counter::kIsRate);
}
BENCHMARK(tightLoop)->Unit(benchmark::kMillisecond);

void monitorReads(benchmark::State& state)
{
    SimMcu mcu;
    QString error;
    if (!mcu.loadElf(KT_MONTEST "montrap", &error)) {
        state.SkipWithError(error.toLocal8Bit().constData());
        return;
    }
    mcu.start(mcu.entry());
    mcu.run();
    // Halt into the monitor through a breakpoint on the program's loop.
    mcu.setReg(SimMcu::SysControl, 3);
    mcu.write(mcu.breakpointRegister(0), 4, mcu.core.pc() + uint32_t(mcu.breakpointOffset()));
    mcu.run(200000);
    mcu.takeTransmitted();
    const uint64_t before = mcu.core.executed;
    long long bytes = 0;
    for (auto _ : state) {
        mcu.receive("r1000000 40\r"); // 64 words of RAM
        mcu.run(10000000);
        bytes += mcu.takeTransmitted().size();
    }
    if (!measured(state, bytes > 0, "the monitor answered no read"))
        return;
    state.counters["instructions/s"] =
        benchmark::Counter(double(mcu.core.executed - before), benchmark::Counter::kIsRate);
    state.counters["reply bytes"] = double(bytes) / double(state.iterations());
}
BENCHMARK(monitorReads)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    return runRows();
}
