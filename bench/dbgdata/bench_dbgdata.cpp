// Type and declaration parsing of a generated program with realistic headers:
//   BM_ParseTypesAndDeclarations/N  types, macros and declarations of N sources
//                                   (statement lines as the editor tabs hold them)
//   BM_CompileShare/N               the same parse as a share of compiling the N sources
//                                   with the cross compiler (counter "percent")
//   BM_CompilerViewShare/N          the debug build's reading of the preprocessor outputs as a
//                                   share of preprocessing and compiling them (counter "percent")
//   BM_OpenShare/N                  opening the project (the installed compiler's preprocessor
//                                   run over every source, its output parsed) as a share of
//                                   compiling the sources (counter "percent")
//   BM_FirstOpen/N                  a first open as the window has it: "held_ms" is how long
//                                   open holds the window's thread, "longest_gap_ms" the longest
//                                   wait of a 10 ms timer until the read ends ("read_ms")
#include "../common/measuredrows.h"
#include "fakehost.h"
#include "recordsetup.h"
#include "globals.h"
#include "ktproject.h"
#include "statementsplitter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Writes C programs of a chosen size into a temporary folder, times KTProject reading them, and
// sets most of those times against the cross compiler's work on the same sources. The folder comes
// from makeProgram, prepare loads the statement lines into a fake host, and the rows then parse,
// compile or open. workDir must be set before a row runs, which main does. Rows with the same
// source count share one folder, so compiled objects, debug outputs and p.tvk land beside the
// sources. Rows check that something was really read, so that an empty parse does not pass as a
// fast one.
QTemporaryDir* workDir = nullptr;

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
}

// A header of register structs, unions, bit fields, enums and macros, and
// sources with globals, statics, arrays of structs and functions with locals.
QString makeProgram(int sources)
{
    const QString dir = workDir->path() + "/p" + QString::number(sources);
    // An existing folder is taken as complete and returned as it is, so several rows asking for 50
    // sources get the same p50 without writing it again. A change to the generated text within one
    // run would need another folder name.
    if (QDir(dir).exists())
        return dir;
    QDir().mkpath(dir);
    QByteArray header = "#ifndef DEV_H\n#define DEV_H\n#define NCH 8\n#define BUF_LEN (NCH * 4)\n"
                        "typedef unsigned char u8;\ntypedef unsigned short u16;\ntypedef unsigned int u32;\n";
    for (int i = 0; i < 40; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The hex offset is pasted behind 0x1f80, which works because it keeps four digits over
        // the whole range: i = 0 gives 0x1f801000 and i = 39 gives 0x1f801270.
        header += "#define REG" + n + "_ADDR 0x1f80" + QByteArray::number(0x1000 + i * 16, 16) + "\n";
        // The three bit fields take 1 + 3 + 4 = 8 bits, and the nested union and the macro-sized
        // array make the parser handle more than plain members.
        header += "typedef struct {\n    u32 ctrl;\n    u16 status;\n    u8 enable : 1;\n    u8 mode : 3;\n"
                  "    u8 level : 4;\n    union {\n        u32 word;\n        u8 bytes[4];\n    } data;\n"
                  "    short gain[NCH];\n} block" + n + "_t;\n";
        header += "enum state" + n + " { S" + n + "_IDLE, S" + n + "_RUN = 4, S" + n + "_STOP };\n";
    }
    header += "#endif\n";
    writeFile(dir + "/dev.h", header);
    for (int s = 0; s < sources; ++s) {
        const QByteArray n = QByteArray::number(s);
        // The header defines 40 block types, so the number wraps: source 40 uses block0_t again.
        // With 200 sources each type serves five of them, while the unit names still differ by
        // source.
        const QByteArray b = QByteArray::number(s % 40);
        QByteArray text = "#include \"dev.h\"\n";
        text += "block" + b + "_t unit" + n + ";\nstatic block" + b + "_t units" + n + "[4];\n";
        // BUF_LEN expands through NCH to (8 * 4), so the size of this array, 32, comes from nested
        // macros in the header.
        text += "static int counter" + n + " = 0, limit" + n + " = 10;\nu8 buffer" + n + "[BUF_LEN];\n";
        text += "static const short table" + n + "[] = {\n    1, 2, 3, 4,\n    5, 6, 7, 8\n};\n";
        for (int f = 0; f < 6; ++f) {
            const QByteArray fn = "f" + n + "_" + QByteArray::number(f);
            text += "int " + fn + "(int x, u8 *p)\n{\n    int i, sum = 0;\n    u16 local[4] = { 1, 2, 3, 4 };\n"
                    "    block" + b + "_t copy = unit" + n + ";\n"
                    "    for (i = 0; i < 4; i++) {\n        short t = table" + n + "[i];\n"
                    "        sum += t * local[i] + p[i] + copy.gain[i];\n    }\n"
                    "    counter" + n + " += sum;\n    return sum + x;\n}\n";
        }
        writeFile(dir + "/s" + n + ".c", text);
    }
    return dir;
}

// Gives the file in the form the host's editor lines take: split at newlines, then regrouped by
// StatementSplitter. Doing this in preparation keeps the splitting out of the measured times.
QStringList statementsOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return StatementSplitter::split(QString::fromUtf8(f.readAll()).split('\n'));
}

// The host is held by value and projects keep a pointer to it, so a Program has to be declared
// before its KTProject and outlive it.
struct Program
{
    QString dir;
    FakeHost host;
    QStringList sources;
};

void prepare(Program& program, int sources)
{
    program.dir = makeProgram(sources);
    // The header is keyed by its full path but the sources by bare name. The header's key equals
    // the include folder set in openIn, with its trailing slash, followed by dev.h.
    program.host.editorLines.insert(program.dir + "/dev.h", statementsOf(program.dir + "/dev.h"));
    for (int s = 0; s < sources; ++s) {
        const QString name = "s" + QString::number(s) + ".c";
        program.sources.append(name);
        program.host.editorLines.insert(name, statementsOf(program.dir + "/" + name));
    }
}

// Sets up the project by hand instead of opening a project file, so no compiler run or file read
// of an open gets into the parse rows.
void openIn(KTProject& project, const Program& program)
{
    project.setPath(program.dir);
    project.includeDirs = {program.dir + "/"};
}

// Two passes over all sources: every parseCSource call comes before the first parseDeclarations
// call. One visited list is shared by the files of a pass and emptied between the passes, so the
// second does not start with the first one's entries.
void parseAll(KTProject& project, const Program& program)
{
    project.baseTypes();
    QStringList visited;
    for (const QString& file : program.sources)
        project.parseCSource(file, visited);
    visited.clear();
    for (const QString& file : program.sources)
        project.parseDeclarations(file, visited);
}

// Something was read: the sources' declarations and the header's macros.
bool parsedAll(KTProject& project)
{
    return !RecordSetup::reading(project).declarations.isEmpty() && project.defineValue("NCH") == "8";
}

// Milliseconds to compile every source with listings, one after another;
// -1 when one did not compile.
double compileAll(const Program& program)
{
    const QString gcc = QString(TARVIK_INSTALL_DIR) + "/compiler/bin/mips-elf-gcc";
    QElapsedTimer compile;
    compile.start();
    for (const QString& file : program.sources) {
        QProcess p;
        p.start(gcc, {"-c", "-g", "-O0", "-Wa,-adhls", "-o", program.dir + "/" + file + ".o", program.dir + "/" + file});
        // A compiler that does not start, runs past a minute, crashes or reports an error ends the
        // whole measurement, since a partial time would make the share look too large.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return -1;
    }
    return compile.nsecsElapsed() / 1e6;
}

void BM_ParseTypesAndDeclarations(benchmark::State& state)
{
    Program program;
    prepare(program, int(state.range(0)));
    KTProject project(&program.host);
    openIn(project, program);
    for (auto _ : state) {
        // Empties the declarations so that they do not pile up over the iterations, and so that
        // parsedAll afterwards speaks for the last parse. The clearing is part of the measured
        // time.
        RecordSetup::reading(project).declarations.clear();
        parseAll(project, program);
    }
    // The host's own message goes first because it says more than the general one.
    if (!program.host.errors.isEmpty())
        state.SkipWithError(program.host.errors.first().toUtf8().constData());
    else
        measured(state, parsedAll(project), "no declaration or macro was read");
    // The source count is the N of the linear fit, which needs both the 50 and the 200 row.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseTypesAndDeclarations)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_CompileShare(benchmark::State& state)
{
    Program program;
    prepare(program, int(state.range(0)));
    KTProject project(&program.host);
    openIn(project, program);
    for (auto _ : state) {
        const double compileMs = compileAll(program);
        // Also catches the -1 of compileAll, before it could be used as a divisor below.
        if (!measured(state, compileMs > 0, "the cross compiler did not compile every source"))
            break;
        QElapsedTimer parse;
        parse.start();
        RecordSetup::reading(project).declarations.clear();
        parseAll(project, program);
        const double parseMs = parse.nsecsElapsed() / 1e6;
        if (!measured(state, parsedAll(project), "no declaration or macro was read"))
            break;
        state.counters["compile_ms"] = compileMs;
        state.counters["parse_ms"] = parseMs;
        // A parse of 40 ms against a compile of 2000 ms gives 2 percent. The row's own time covers
        // both, so the counters are the figures to read.
        state.counters["percent"] = 100.0 * parseMs / compileMs;
    }
}
BENCHMARK(BM_CompileShare)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

// A debug build's reading: the preprocessor output of every source (headers
// included, macros kept) parsed as the compiler's view, against the build's
// preprocessing and compiling of the same sources.
void BM_CompilerViewShare(benchmark::State& state)
{
    Program program;
    prepare(program, int(state.range(0)));
    KTProject project(&program.host);
    openIn(project, program);
    QDir(program.dir).mkpath("debug");
    const QString gcc = QString(TARVIK_INSTALL_DIR) + "/compiler/bin/mips-elf-gcc";
    for (auto _ : state) {
        bool compiled = true;
        QElapsedTimer tools;
        tools.start();
        for (const QString& file : program.sources) {
            // The copy is needed because replace changes its string in place: s0.c becomes
            // debug/s0, the base of both the .i and the .o.
            const QString base = program.dir + "/debug/" + QString(file).replace(".c", "");
            QProcess pre;
            pre.start(gcc, {"-E", "-dD", "-I", program.dir, "-o", base + ".i", program.dir + "/" + file});
            pre.waitForFinished(60000);
            QProcess cc;
            cc.start(gcc, {"-c", "-g", "-O0", "-Wa,-adhls", "-I", program.dir, "-o", base + ".o",
                           program.dir + "/" + file});
            cc.waitForFinished(60000);
            // One failure keeps the flag false for the rest of the loop. An empty .i counts as a
            // failure too, as parsing it would cost next to nothing.
            compiled = compiled && pre.exitCode() == 0 && cc.exitCode() == 0 && QFileInfo(base + ".i").size() > 0;
        }
        const double toolMs = tools.nsecsElapsed() / 1e6;
        if (!measured(state, compiled, "the cross compiler did not preprocess and compile every source"))
            break;
        QElapsedTimer parse;
        parse.start();
        // Inside the measured time, so the tables are rebuilt from nothing.
        project.resetDebugTables();
        int read = 0;
        for (const QString& file : program.sources)
            read += project.parsePreprocessed(file) ? 1 : 0;
        const double parseMs = parse.nsecsElapsed() / 1e6;
        if (!measured(state, read == program.sources.size(), "a preprocessor output was not read"))
            break;
        state.counters["tools_ms"] = toolMs;
        state.counters["parse_ms"] = parseMs;
        state.counters["percent"] = 100.0 * parseMs / toolMs;
    }
    if (!program.host.errors.isEmpty())
        state.SkipWithError(program.host.errors.first().toUtf8().constData());
}
BENCHMARK(BM_CompilerViewShare)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

// Opening the project reads every source as the installed compiler does.
void BM_OpenShare(benchmark::State& state)
{
    Program program;
    prepare(program, int(state.range(0)));
    writeFile(program.dir + "/p.tvk", "TECH = T4\nTARGET = p\nBUILD = ROM\n");
    for (auto _ : state) {
        const double compileMs = compileAll(program);
        if (!measured(state, compileMs > 0, "the cross compiler did not compile every source"))
            break;
        QElapsedTimer open;
        open.start();
        // Building the project object counts as part of opening it, and a new one per iteration
        // keeps an earlier read from helping.
        KTProject project(&program.host);
        project.open(program.dir + "/p.tvk");
        const double openMs = open.nsecsElapsed() / 1e6;
        // Asked straight after open, with no event loop turned in between, so this row relies on
        // open having finished the read with this host.
        if (project.defineValue("NCH") != "8")
            state.SkipWithError("the macros were not read");
        state.counters["compile_ms"] = compileMs;
        state.counters["open_ms"] = openMs;
        state.counters["percent"] = 100.0 * openMs / compileMs;
    }
    if (!program.host.errors.isEmpty())
        state.SkipWithError(program.host.errors.first().toUtf8().constData());
}
BENCHMARK(BM_OpenShare)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

// The window's host: a project read's runs go on after open returns.
class WindowHost : public FakeHost
{
public:
    bool readsInBackground() override { return true; }
};

void BM_FirstOpen(benchmark::State& state)
{
    Program program;
    prepare(program, int(state.range(0)));
    writeFile(program.dir + "/p.tvk", "TECH = T4\nTARGET = p\nBUILD = ROM\n");
    // Program holds a plain FakeHost, so the background host is a separate object that gets a copy
    // of the editor lines. Errors are therefore looked up in this one at the end.
    WindowHost host;
    host.editorLines = program.host.editorLines;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer ticks;
        ticks.setInterval(10);
        // Captures the loop's locals by reference. They are declared before the timer, so they
        // outlive it. An idle thread shows about 10 ms here, not 0.
        QObject::connect(&ticks, &QTimer::timeout, [&]() {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        ticks.start();
        KTProject project(&host);   // a first open: no view kept yet
        project.open(program.dir + "/p.tvk");
        // If open keeps the thread for 80 ms without turning the event loop, no tick comes
        // meanwhile and the first one afterwards records a gap of at least 80.
        const double heldMs = clock.nsecsElapsed() / 1e6;
        // The running timer keeps waking this wait, so the end of the read is noticed soon even
        // when no other event arrives.
        while (project.isReading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Counts the stretch since the last tick, which no later tick will record.
        longest = std::max(longest, clock.elapsed() - last);
        // Assigned, not summed: of the three iterations the table shows the last one's values.
        state.counters["held_ms"] = heldMs;
        state.counters["read_ms"] = clock.nsecsElapsed() / 1e6;
        state.counters["longest_gap_ms"] = double(longest);
        if (project.defineValue("NCH") != "8")
            state.SkipWithError("the macros were not read");
    }
    if (!host.errors.isEmpty())
        state.SkipWithError(host.errors.first().toUtf8().constData());
}
BENCHMARK(BM_FirstOpen)->Arg(50)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The rows need these globals set before they open a project. compileAll takes its compiler
    // from the same built-in folder, so both sides of a share use one toolchain.
    installDir = TARVIK_INSTALL_DIR;
    binDir = installDir + "/bin";
    toolchainDir = defaultToolchainDir = installDir + "/compiler/bin";
    // Lives until main returns, after the rows have run, and then removes the generated programs
    // with everything built in them.
    QTemporaryDir dir;
    workDir = &dir;
    benchmark::Initialize(&argc, argv);
    return runRows();
}
