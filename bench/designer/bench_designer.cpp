// The chip designer's load of a chip file of N blocks, each with a function
// that needs the system block's, two options and a pin:
//
//   bench_designer          (QT_QPA_PLATFORM=offscreen)
//
// BM_LoadChip/N  the load (read, layout, first fit) of a chip of N blocks;
// "cpu_us_per_block": the window thread's CPU for the load (the best of three
// loads) per block.
// BM_OpenDesigner/N  what the user waits for: the load, the designer window
// shown with the event loop run until idle, then closed and deleted as the
// main window retires it; "load_us_per_block", "show_us_per_block" and
// "teardown_us_per_block": the window thread's CPU of each step (the best of
// three) per block.
// Goal: each figure about the same from 128 to 8,192 blocks (linear in the
// blocks).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include "../common/measuredrows.h"
#include "ktchipview.h"
#include "ktdesign.h"
#include "prompts.h"

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

QTemporaryDir* workDir = nullptr;

// The chip's blocks, SYSTEM and B0 to Bn-1, were read.
bool loaded(benchmark::State& state, KTDesign* design, int blocks)
{
    return measured(state, design->chipView()->getBlocks().size() >= blocks, "the chip's blocks were not read");
}

// The CPU time of the calling thread (the machine may be busy).
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

QString chipOf(int blocks)
{
    const QString path = workDir->filePath("chip" + QString::number(blocks) + ".chip");
    if (QFile::exists(path))
        return path;
    QByteArray text = "BLOCK SYSTEM\nLIB Yes\nFUNC CLOCK \"Clocks\" sys_clock_set\n"
                      "INPUTFIELD - mhz \"System clock (MHz)\" DEFAULT 48\nBODY\nsys_clock_set mhz\nENDBODY\nENDFUNC\n";
    const char* const sides[] = {"T", "R", "B", "L"};
    QByteArray pins;
    for (int b = 0; b < blocks; ++b) {
        const QByteArray n = QByteArray::number(b);
        text += "BLOCK B" + n + "\nFUNC RUN \"Run\" b_set INCLUDE SYSTEM CLOCK\n"
                "RBUTTONGROUP EXCLUSIVE rate \"Rate\" 1 1 2 2 DEFAULT 1\n"
                "CBOXGROUP - irq \"Interrupt\" on \"On\"\nBODY\nb_set " + n + " rate\nENDBODY\n"
                "COMMENT\nB" + n + ": b_get() reads it\nENDCOMMENT\nENDFUNC\n";
        pins += "PIN P" + n + " " + sides[b % 4] + " " + QByteArray::number(b / 4 + 1) + " B" + n + "\n";
    }
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text + pins);
    return path;
}

void BM_LoadChip(benchmark::State& state)
{
    const int blocks = int(state.range(0));
    const QString chip = chipOf(blocks);
    PromptRecorder prompts;
    double best = -1;
    for (auto _ : state) {
        auto design = std::make_unique<KTDesign>();
        const double start = threadCpuMs();
        design->loadChipInfo(chip);
        const double spent = threadCpuMs() - start;
        best = best < 0 ? spent : std::min(best, spent);
        if (!loaded(state, design.get(), blocks))
            break;
        state.PauseTiming();
        design.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_us_per_block"] = best * 1e3 / blocks;
    if (!prompts.records.isEmpty())
        state.SkipWithError(qPrintable(prompts.texts().join("|")));
}
BENCHMARK(BM_LoadChip)->RangeMultiplier(2)->Range(128, 8192)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs the event loop until nothing is left to do.
void runUntilIdle()
{
    for (int k = 0; k < 5; ++k)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_OpenDesigner(benchmark::State& state)
{
    const int blocks = int(state.range(0));
    const QString chip = chipOf(blocks);
    PromptRecorder prompts;
    double best[3] = {-1, -1, -1};
    auto keep = [&](int step, double spent) { best[step] = best[step] < 0 ? spent : std::min(best[step], spent); };
    for (auto _ : state) {
        double start = threadCpuMs();
        auto* design = new KTDesign;
        design->loadChipInfo(chip);
        keep(0, threadCpuMs() - start);
        if (!loaded(state, design, blocks)) {
            delete design;
            break;
        }
        start = threadCpuMs();
        design->show();
        runUntilIdle();
        keep(1, threadCpuMs() - start);
        start = threadCpuMs();
        design->close();
        design->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runUntilIdle();
        keep(2, threadCpuMs() - start);
    }
    state.counters["load_us_per_block"] = best[0] * 1e3 / blocks;
    state.counters["show_us_per_block"] = best[1] * 1e3 / blocks;
    state.counters["teardown_us_per_block"] = best[2] * 1e3 / blocks;
    if (!prompts.records.isEmpty())
        state.SkipWithError(qPrintable(prompts.texts().join("|")));
}
BENCHMARK(BM_OpenDesigner)->RangeMultiplier(2)->Range(128, 8192)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    workDir = &dir;
    benchmark::Initialize(&argc, argv);
    return runRows();
}
