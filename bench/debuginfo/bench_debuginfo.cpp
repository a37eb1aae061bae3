// Debug-information parse time on generated programs of 50 and 200 C sources
// built with the installation's cross toolchain and the build's debug options:
//   BM_ParseDebugInfo/N  every listing and the link map parsed into fresh tables.
//   BM_JumpTables/N      the listing of one function of N switches, each jumping
//                        through a table of its own, and one switch of N cases
//                        (us_per_switch flat when linear).
// Counters: compile_ms (the toolchain's own compile time of the N sources, run
// one after another as the build queue does), parse_pct (parse time as a share
// of it; goal under 5) and us_per_source (flat from 50 to 200 when the parse
// grows linearly).
#include "../common/measuredrows.h"
#include "debugtables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Set in main before the benchmarks run; runTool builds each tool's path from it.
QString installDir;
// Points to a directory object on main's stack, so it is valid only while main runs the
// benchmarks.
QTemporaryDir* workDir = nullptr;

// listings runs parallel to sources: entry i is the assembler listing printed while compiling
// source i. The parse loop relies on that shared index.
struct Program
{
    QVector<QString> sources;
    QVector<QString> listings;
    QString map;
    QString dir;
    double compileMs = 0;
    bool ok = false;
};

// The project's part: the sources' own text read from their folder.
class QuietHost : public DebugInfoHost
{
public:
    // Has to be set before parsing, since sourceLines resolves each name against it.
    QString dir;
    void printError(const QString&) override {}
    bool sourceLines(const QString& name, QStringList* lines) override
    {
        // An unreadable file returns false and leaves the caller's list as it was. Text ending in
        // a newline gives one extra empty line at the end of the list.
        QFile f(dir + "/" + name);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        *lines = QString::fromUtf8(f.readAll()).split('\n');
        return true;
    }
};

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

// One source: globals, a file static, a static helper, a loop and a switch.
QByteArray sourceText(int i)
{
    // The number goes into each global and function name, so that all the sources link into one
    // program without clashing symbols.
    const QByteArray n = QByteArray::number(i);
    return "int value" + n + ";\nint table" + n + "[8] = {1, 2, 3, 4, 5, 6, 7, 8};\nstatic int count" + n
           + ";\n\nstatic int scale" + n + "(int v)\n{\n    int r = v * " + n
           + ";\n    if (r < 0)\n        r = -r;\n    return r;\n}\n\nint step" + n
           + "(int x)\n{\n    int i, s = x;\n    for (i = 0; i < 8; i++) {\n        s += scale" + n + "(table" + n
           + "[i]);\n        count" + n + "++;\n    }\n    switch (s & 7) {\n    case 0: s += 1; break;\n"
             "    case 1: s -= 2; break;\n    case 2: s *= 3; break;\n    case 3: s ^= 4; break;\n"
             "    case 4: s |= 5; break;\n    default: s = 0;\n    }\n    value"
           + n + " = s;\n    return s;\n}\n";
}

// Returns standard output alone, where both the listings and the link map arrive. The exit code is
// not looked at: a tool that cannot start shows up as an empty result, which callers test for.
QByteArray runTool(const QString& tool, const QStringList& args, const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(installDir + "/compiler/bin/" + tool, args);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

// Writes count - 1 generated sources plus main.c, so 50 means s0.c to s48.c and main.c. Assembling
// start.s and linking stay outside the timed part, which leaves compileMs with the compiler runs
// alone.
Program makeProgram(int count)
{
    Program prog;
    const QString dir = workDir->path() + "/p" + QString::number(count);
    prog.dir = dir;
    QDir().mkpath(dir + "/debug");
    writeFile(dir + "/start.s", "\t.text\n\t.globl entry\nentry:\n\tjal main\n\tnop\n1:\tj 1b\n\tnop\n");
    QByteArray mainText = "int main(void)\n{\n    int s = 0;\n";
    for (int i = 0; i < count - 1; ++i) {
        writeFile(dir + "/s" + QString::number(i) + ".c", sourceText(i));
        prog.sources << "s" + QString::number(i) + ".c";
        // Each turn puts a prototype in front of the text and a call behind it, so all
        // declarations end up above main while the calls stay inside its body.
        mainText = "int step" + QByteArray::number(i) + "(int x);\n" + mainText + "    s += step"
                   + QByteArray::number(i) + "(s);\n";
    }
    writeFile(dir + "/main.c", mainText + "    return s;\n}\n");
    prog.sources << "main.c";
    // The -adhls option passed to the assembler prints the listing to standard output, from where
    // runTool returns it.
    const QStringList flags = QProcess::splitCommand(QStringLiteral(
        "-EL -DPRT_UART -msoft-float -march=mips1 -std=gnu99 -G 0 -c -g -Wa,-adhls"));
    // start.o comes first so that the linker places entry at the start of the text section.
    QStringList objects{"debug/start.o"};
    runTool("mips-elf-as", {"-EL", "-msoft-float", "-o", "debug/start.o", "start.s"}, dir);
    QElapsedTimer t;
    t.start();
    for (const QString& s : prog.sources) {
        const QString object = "debug/" + QString(s).replace(".c", ".o");
        prog.listings << QString::fromUtf8(runTool("mips-elf-gcc", flags + QStringList{"-o", object, s}, dir));
        objects << object;
    }
    prog.compileMs = t.nsecsElapsed() / 1e6;
    // The -M option prints the map to standard output. The text address is hexadecimal and must
    // match the one given to parseLinkMap.
    prog.map = QString::fromUtf8(runTool(
        "mips-elf-ld", QStringList{"-EL", "-eentry", "-s", "-N", "-Ttext", "10000000", "-M", "-o", "debug/bench"} + objects,
        dir));
    // A null QString equals an empty one, so a single source without a listing marks the whole
    // program as failed.
    prog.ok = !prog.map.isEmpty() && !prog.listings.contains(QString());
    return prog;
}

// Builds a program on first request and keeps it, so repeated calls for the same count don't
// compile again. Use the reference only until another count is requested, as an insert may move
// the entries.
const Program& program(int count)
{
    static QHash<int, Program> cache;
    if (!cache.contains(count))
        cache.insert(count, makeProgram(count));
    return cache[count];
}

void BM_ParseDebugInfo(benchmark::State& state)
{
    const int count = int(state.range(0));
    const Program& prog = program(count);
    if (!prog.ok) {
        state.SkipWithError("the toolchain did not build the program");
        return;
    }
    QuietHost host;
    host.dir = prog.dir;
    double total = 0;
    for (auto _ : state) {
        // The clock covers filling fresh tables and both parsers. It is read before the tables are
        // destroyed, so their release is not counted.
        QElapsedTimer t;
        t.start();
        DebugTables tables;
        tables.debugSourceFiles = prog.sources;
        for (const QString& s : prog.sources)
            tables.objectSources.insert("debug/" + QString(s).replace(".c", ".o"), s);
        for (int i = 0; i < prog.sources.size(); ++i) {
            // parseCListing gets its text through the tables, so each listing must be put here
            // before its call, and the map likewise before parseLinkMap.
            tables.buildOutput = prog.listings.at(i);
            parseCListing(tables, prog.sources.at(i), host);
        }
        tables.buildOutput = prog.map;
        parseLinkMap(tables, "10000000", host);
        benchmark::DoNotOptimize(tables.codeWords.size());
        total += t.nsecsElapsed() / 1e6;
        if (!measured(state, !tables.fileCodeWords.isEmpty() && !tables.lineAddresses.isEmpty(),
                      "the listings and the map gave no code word or line address"))
            return;
    }
    // Average milliseconds per iteration. With 100 ms for 200 sources compiled in 4000 ms,
    // parse_pct is 2.5 and us_per_source is 500.
    const double parseMs = total / state.iterations();
    state.counters["compile_ms"] = prog.compileMs;
    state.counters["parse_pct"] = 100.0 * parseMs / prog.compileMs;
    state.counters["us_per_source"] = 1000.0 * parseMs / count;
}

} // namespace

BENCHMARK(BM_ParseDebugInfo)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_JumpTables(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QString dir = workDir->path() + "/j" + QString::number(count);
    QDir().mkpath(dir + "/debug");
    QByteArray text = "int pick(int k)\n{\n    int s = 0;\n";
    for (int i = 0; i < count; ++i) {
        // The mask gives 0 to 7: seven values have a case and 7 falls to the default.
        text += "    switch ((k + " + QByteArray::number(i) + ") & 7) {\n";
        for (int c = 0; c < 7; ++c)
            text += "    case " + QByteArray::number(c) + ": s += " + QByteArray::number(c * i + 1) + "; break;\n";
        text += "    default: s = 0;\n    }\n";
    }
    // and one switch of as many cases
    text += "    switch (k) {\n";
    // For N = 250 this adds 250 cases to the 1750 above, so the total stays at 8 cases per unit of
    // N and dividing by N remains a fair measure of linearity.
    for (int c = 0; c < count; ++c)
        text += "    case " + QByteArray::number(c) + ": s += " + QByteArray::number(c) + "; break;\n";
    text += "    default: s = 0;\n    }\n";
    writeFile(dir + "/jumps.c", text + "    return s;\n}\n");
    const QStringList flags = QProcess::splitCommand(QStringLiteral(
        "-EL -DPRT_UART -msoft-float -march=mips1 -std=gnu99 -G 0 -c -g -Wa,-adhls"));
    const QString listing =
        QString::fromUtf8(runTool("mips-elf-gcc", flags + QStringList{"-o", "debug/jumps.o", "jumps.c"}, dir));
    // A failed run leaves the listing empty, so this test stops the benchmark before anything is
    // parsed.
    if (!listing.contains("jr")) {
        state.SkipWithError("the toolchain did not build the program");
        return;
    }
    QuietHost host;
    host.dir = dir;
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        DebugTables tables;
        tables.debugSourceFiles = {"jumps.c"};
        tables.objectSources.insert("debug/jumps.o", "jumps.c");
        tables.buildOutput = listing;
        parseCListing(tables, "jumps.c", host);
        benchmark::DoNotOptimize(tables.codeWords.size());
        total += t.nsecsElapsed() / 1e6;
        if (!measured(state, !tables.fileCodeWords.value("jumps.c").isEmpty(), "the listing gave no code word"))
            return;
    }
    // Milliseconds become microseconds, averaged over the iterations and then divided by N: 50 ms
    // at N = 250 gives 200.
    state.counters["us_per_switch"] = 1000.0 * total / state.iterations() / count;
}

BENCHMARK(BM_JumpTables)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The tools run in the program's folder: a relative installation is taken from here.
    installDir = QFileInfo(qEnvironmentVariable("TARVIK_INSTALL", TARVIK_INSTALL_DIR)).absoluteFilePath();
    // Must outlive runRows, because the programs are generated inside the benchmarks; its
    // destructor then removes the generated files.
    QTemporaryDir dir;
    workDir = &dir;
    benchmark::Initialize(&argc, argv);
    return runRows();
}
