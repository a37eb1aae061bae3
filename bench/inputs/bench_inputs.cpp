// Readers of outside input on hostile inputs of growing size. Each benchmark
// takes a size n and reports us_per_kb: flat across n when the reader's time
// grows in proportion to its input (a quadratic reader doubles it with n).
//   BM_NestedBodies/n       a struct whose bodies nest n levels (refused past the depth bound)
//   BM_Dimensions/n         a typedef with n array dimensions
//   BM_Attributes/n         a declarator followed by n attribute groups
//   BM_ChipChain/n          a chip file of n blocks whose functions each include the one before
//   BM_RegenerateNesting/n  a design file with braces nested n levels
//   BM_ConvertNames/n       an ELF of n sections whose names never end
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstring>

#include "elfimage.h"
#include "fakehost.h"
#include "ktchipview.h"
#include "ktcodegenerator.h"
#include "ktproject.h"
#include "prompts.h"

namespace {

QTemporaryDir* workDir = nullptr;

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

void perKb(benchmark::State& state, qint64 bytes)
{
    const double kb = double(bytes) / 1024;
    state.counters["kb"] = kb;
    // time / (kb / 1e6): microseconds per KB of input
    state.counters["us_per_kb"] = benchmark::Counter(double(state.iterations()) * kb / 1e6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Types of one C source, as a project read does.
void readSource(benchmark::State& state, const QByteArray& source)
{
    const QString path = workDir->path() + "/t.c";
    writeFile(path, source);
    for (auto _ : state) {
        FakeHost host;
        KTProject project(&host);
        project.setPath(workDir->path());
        project.includeDirs = {workDir->path() + "/"};
        project.baseTypes();
        QStringList visited;
        project.parseCSource("t.c", visited);
        benchmark::DoNotOptimize(project.types.size());
    }
    perKb(state, source.size());
}

void BM_NestedBodies(benchmark::State& state)
{
    const int n = int(state.range(0));
    readSource(state, "typedef struct {\n" + QByteArray("struct {\n").repeated(n - 1) + "int x;\n"
                          + QByteArray("} m;\n").repeated(n - 1) + "} deep_t;\n");
}

void BM_Dimensions(benchmark::State& state)
{
    readSource(state, "typedef char d_t" + QByteArray("[1]").repeated(int(state.range(0))) + ";\n");
}

void BM_Attributes(benchmark::State& state)
{
    readSource(state, "typedef int a_t" + QByteArray(" __attribute__((aligned(4)))").repeated(int(state.range(0))) + ";\n");
}

void BM_ChipChain(benchmark::State& state)
{
    QByteArray chip = "BLOCK B0\nFUNC f \"F\" c\nENDFUNC\n";
    for (int k = 1; k < state.range(0); ++k)
        chip += "BLOCK B" + QByteArray::number(k) + "\nFUNC f \"F\" c INCLUDE B" + QByteArray::number(k - 1)
                + " f\nENDFUNC\n";
    const QString path = workDir->path() + "/chain.chip";
    writeFile(path, chip);
    PromptRecorder prompts;
    for (auto _ : state) {
        KTChipView view;
        view.readChipInfo(path);
        benchmark::DoNotOptimize(view.getBlocks().size());
    }
    perKb(state, chip.size());
}

void BM_RegenerateNesting(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QByteArray design = QByteArray("{\n").repeated(n) + QByteArray("}\n").repeated(n);
    const QString path = workDir->path() + "/deep.tvd";
    writeFile(path, design);
    PromptRecorder prompts;
    KTChipView view;
    FakeHost host;
    KTProject project(&host);
    project.setPath(workDir->path());
    for (auto _ : state)
        KTCodeGenerator().regenerateSources(path, &project, &view);
    perKb(state, design.size());
}

void BM_ConvertNames(benchmark::State& state)
{
    // Sections 1..n name offset 1 of a table that is "x" to its end.
    const int n = int(state.range(0));
    const size_t table = 64, tableSize = 60000, headers = table + tableSize;
    std::vector<uint8_t> elf(headers + size_t(n + 2) * 40, 0);
    const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
    std::memcpy(elf.data(), ident, sizeof ident);
    const auto put = [&elf](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            elf[at + i] = uint8_t(v >> (8 * i));
    };
    put(32, uint32_t(headers), 4);
    put(46, 40, 2);
    put(48, uint32_t(n + 2), 2);
    put(50, 1, 2);
    std::memset(elf.data() + table + 1, 'x', tableSize - 1);
    put(headers + 40 + 16, uint32_t(table), 4);
    put(headers + 40 + 20, uint32_t(tableSize), 4);
    for (int s = 2; s < n + 2; ++s)
        put(headers + size_t(s) * 40, 1, 4);
    elfimage::Options options;
    options.program = "bench.elf";
    for (auto _ : state) {
        elfimage::Image image;
        std::string error;
        benchmark::DoNotOptimize(elfimage::buildImage(elf, options, image, error));
    }
    perKb(state, qint64(elf.size()));
}

} // namespace

BENCHMARK(BM_NestedBodies)->Arg(16)->Arg(64)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dimensions)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Attributes)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChipChain)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegenerateNesting)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertNames)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    workDir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
