// Readers of outside input on hostile inputs of growing size. Each benchmark
// takes a size n and reports us_per_kb: flat across n when the reader's time
// grows in proportion to its input (a quadratic reader doubles it with n).
// Every reader runs at sizes at least 4x apart, and the run ends with a
// verdict per reader: "linear" when us_per_kb at the largest size is less
// than twice that at the smallest, otherwise "NOT linear" and exit status 1.
//   BM_NestedBodies/n       a struct whose bodies nest n levels (refused past the depth bound)
//   BM_Dimensions/n         a typedef with n array dimensions
//   BM_Attributes/n         a declarator followed by n attribute groups
//   BM_ConstantTerms/n      an array dimension of n terms "1+1+...+1"
//   BM_ChipChain/n          a chip file of n blocks whose functions each include the one before
//   BM_ChipBlocks/n         a chip file of n blocks of one function each
//   BM_RegenerateNesting/n  a design file with braces nested n levels
//   BM_ConvertNames/n       an ELF of n sections whose names never end
//   BM_SplitTable/n         the statement splitter on an initialised table of n lines
//   BM_SplitStruct/n        the statement splitter on a typedef struct of n members
//   BM_SplitAttributes/n    the statement splitter on a declaration of n attribute lines
//   BM_ExpressionParens/n   a constant expression nested in n parentheses (console index)
//   BM_MemberSelectors/n    a variable expression of n ".m" member selectors
//   BM_ProjectSources/n     a project text whose C_SOURCES lists n names
//   BM_StatementExprs/n     a function whose statement expressions "({ ... })" nest n levels
//   BM_JumpTables/n         a listing of n jumps through one table of n entries
// One row reports the window's waits rather than us_per_kb (no verdict):
//   BM_BreakpointMove/MB    a C source of MB megabytes shown in the main window's
//                           tab, a breakpoint in its middle; another program adds
//                           two lines on top and edits its last function; the
//                           tab is caught up with as Build Debug does. "wait_ms":
//                           the window's longest wait (a 10 ms timer) from the
//                           catch-up until the tab holds the new text, coloured,
//                           and the breakpoint stands on its line moved down,
//                           which it does after "moved_ms"; "plain_wait_ms": the same
//                           catch-up of the file without a breakpoint; "diff_ms":
//                           the line diff alone, which runs beside the window
// Through the shown window (TARVIK_INSTALL=build/tarvik, the installation's
// toolchain), a project as New Project writes it whose main.c includes a
// header of K thousand #defines, built once with Build Debug, opened in a new
// window; each gives "wait_ms", the window's longest wait (a 10 ms timer) from
// Open Project until the project read and the action have ended, and
// "ping_ms", the longest a socket's data waited for the window (goal: at most
// 100 ms each on a quiet machine); a row that read nothing or whose action
// did not happen fails:
//   BM_OpenBuiltProject/K       Open Project alone
//   BM_UploadDuringRead/K       the simulated MCU connected, Upload pressed at once
//   BM_DebuggerDuringRead/K     the simulated MCU connected, Tool > Debugger pressed at once
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "../common/measuredrows.h"
#include "../common/builtproject.h"
#include "../common/socketwaits.h"
#include "../common/timerwaits.h"
#include "cdeclparse.h"
#include "elfimage.h"
#include "fakehost.h"
#include "kteditor.h"
#include "linefollow.h"
#include "ktchipview.h"
#include "ktcodegenerator.h"
#include "ktproject.h"
#include "prompts.h"
#include "qcodeeditor.h"
#include "qstylesyntaxhighlighter.h"
#include "releasebeside.h"
#include "simroad.h"
#include "statementsplitter.h"
#include "tarvik.h"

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

// Types of one C source, as a project read does; with its declarations too.
void readSource(benchmark::State& state, const QByteArray& source, bool declarations = false)
{
    const QString path = workDir->path() + "/t.c";
    writeFile(path, source);
    if (!measured(state, QFileInfo(path).size() == source.size(), "the source was not written"))
        return;
    for (auto _ : state) {
        FakeHost host;
        KTProject project(&host);
        project.setPath(workDir->path());
        project.includeDirs = {workDir->path() + "/"};
        project.baseTypes();
        QStringList visited;
        project.parseCSource("t.c", visited);
        if (declarations) {
            visited.clear();
            project.parseDeclarations("t.c", visited);
        }
        benchmark::DoNotOptimize(project.record().types.size());
    }
    perKb(state, source.size());
}

void BM_StatementExprs(benchmark::State& state)
{
    const int n = int(state.range(0));
    readSource(state,
               "int f(void)\n{\n    int v = " + QByteArray("({ int a = 1; ").repeated(n) + "a;"
                   + QByteArray(" })").repeated(n) + ";\n    return v;\n}\n",
               true);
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

void BM_ConstantTerms(benchmark::State& state)
{
    readSource(state, "typedef char c_t[1" + QByteArray("+1").repeated(int(state.range(0)) - 1) + "];\n");
}

void readChip(benchmark::State& state, const QByteArray& chip)
{
    const QString path = workDir->path() + "/t.chip";
    writeFile(path, chip);
    PromptRecorder prompts;
    for (auto _ : state) {
        KTChipView view;
        view.readChipInfo(path);
        benchmark::DoNotOptimize(view.getBlocks().size());
        if (!measured(state, !view.getBlocks().isEmpty(), "the chip file gave no block"))
            break;
        // What the event loop does next (each new widget asks to be polished).
        QCoreApplication::sendPostedEvents();
    }
    perKb(state, chip.size());
}

void BM_ChipChain(benchmark::State& state)
{
    QByteArray chip = "BLOCK B0\nFUNC f \"F\" c\nENDFUNC\n";
    for (int k = 1; k < state.range(0); ++k)
        chip += "BLOCK B" + QByteArray::number(k) + "\nFUNC f \"F\" c INCLUDE B" + QByteArray::number(k - 1)
                + " f\nENDFUNC\n";
    readChip(state, chip);
}

void BM_ChipBlocks(benchmark::State& state)
{
    QByteArray chip;
    for (int k = 0; k < state.range(0); ++k)
        chip += "BLOCK B" + QByteArray::number(k) + "\nFUNC f \"F\" c\nENDFUNC\n";
    readChip(state, chip);
}

void split(benchmark::State& state, const QString& source)
{
    const QStringList lines = source.split('\n');
    for (auto _ : state) {
        const int statements = StatementSplitter::split(lines).size();
        if (!measured(state, statements > 0, "the splitter gave no statement"))
            break;
    }
    perKb(state, source.toUtf8().size());
}

void BM_SplitTable(benchmark::State& state)
{
    // A font or lookup table: one row of bytes a line.
    QString table = "static const unsigned char font[] = {\n";
    for (int k = 0; k < state.range(0); ++k)
        table += "    0x00, 0x3c, 0x42, 0x42, 0x7e, 0x42, 0x42, 0x00, /* " + QString::number(k) + " */\n";
    split(state, table + "};\n");
}

void BM_SplitStruct(benchmark::State& state)
{
    QString text = "typedef struct {\n";
    for (int k = 0; k < state.range(0); ++k)
        text += "    unsigned short m" + QString::number(k) + ";\n";
    split(state, text + "} big_t;\n");
}

void BM_SplitAttributes(benchmark::State& state)
{
    split(state, "static int table\n" + QString("__attribute__((used))\n").repeated(int(state.range(0))) + ";\n");
}

void BM_ExpressionParens(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QString text = QString(n, '(') + "1" + QString(n, ')');
    for (auto _ : state) {
        qint64 value = 0;
        benchmark::DoNotOptimize(CDecl::evalConstant(text, nullptr, &value));
    }
    perKb(state, text.size());
}

void BM_MemberSelectors(benchmark::State& state)
{
    const QString expression = "cfg" + QString(".m").repeated(int(state.range(0)));
    FakeHost host;
    KTProject project(&host);
    for (auto _ : state) {
        benchmark::DoNotOptimize(project.findVariable(QString(), QString(), expression).size());
        host.errors.clear();
    }
    perKb(state, expression.size());
}

void BM_ProjectSources(benchmark::State& state)
{
    QString text = "TECH = T4\nTARGET = big\nC_SOURCES = ";
    for (int k = 0; k < state.range(0); ++k)
        text += "s" + QString::number(k) + ".c" + (k % 4 == 3 ? " \\\n\t\t" : " ");
    text += "\n";
    const QString dir = workDir->path() + "/project";
    QDir().mkpath(dir);
    PromptRecorder prompts;
    for (auto _ : state) {
        FakeHost host;
        KTProject project(&host);
        project.setPath(dir);
        project.parseText(text);
        if (!measured(state, project.cSources.size() == state.range(0), "the project's C_SOURCES were not read"))
            break;
    }
    perKb(state, text.toUtf8().size());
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

// A C source of about megabytes MB: blocks of seven lines (a comment, a
// table, a function of four lines, a blank line), so that many lines
// ("{", "}", the blank one) stand in every block.
QByteArray tableFunctions(int megabytes, int* blocks)
{
    QByteArray text;
    for (*blocks = 0; text.size() < megabytes * 1024 * 1024; ++*blocks) {
        const QByteArray k = QByteArray::number(*blocks);
        text += "/* row " + k + " */\nstatic const int row_" + k + "[] = {1, 2, 3, 4, 5, 6, 7, " + k
                + "};\nint f_" + k + "(int v)\n{\n    return v * row_" + k + "[v & 7];\n}\n\n";
    }
    return text;
}

void BM_BreakpointMove(benchmark::State& state)
{
    int blocks = 0;
    const QByteArray text = tableFunctions(int(state.range(0)), &blocks);
    const QString path = workDir->path() + "/moves" + QString::number(state.range(0)) + ".c";
    const int line = 7 * (blocks / 2) + 5;   // the return line of the middle block
    // Version n: 2n lines more on top, the return line of the last block edited.
    const auto version = [&](int n) {
        const QByteArray returned = "    return v * row_" + QByteArray::number(blocks - 1) + "[v & 7]";
        return QByteArray("/* regenerated */\n").repeated(2 * n)
               + QByteArray(text).replace(returned + ";\n", returned + " + " + QByteArray::number(n) + ";\n");
    };
    const auto runUntil = [](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    // All of the text in, coloured.
    const auto settled = [](KTEditor* tab) {
        auto* shown = tab->findChild<QCodeEditor*>();
        return !tab->isLoadDeferred() && !tab->isFilling() && !tab->isReadingInBackground() && shown
               && !(shown->highlighter() && shown->highlighter()->isHighlightingInSlices());
    };
    PromptRecorder prompts;
    if (!qEnvironmentVariableIsEmpty("TARVIK_INSTALL"))
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    for (auto _ : state) {
        writeFile(path, version(0));
        auto w = std::make_unique<Tarvik>(qApp);
        w->resize(1000, 700);
        w->show();
        w->openFileInEditor(path, true);
        KTEditor* tab = w->findEditor(path);
        w->showEditor(tab);
        runUntil([&] { return settled(tab); });
        tab->setDebuggable(true);
        // Version 1 without a breakpoint, then version 2 with one.
        for (const int n : {1, 2}) {
            if (n == 2) {
                BreakpointRecord bp;
                bp.file = path;
                bp.line = line + 2;
                bp.enabled = true;
                bp.address = "10000048";
                w->breakpoints.append(bp);
            }
            writeFile(path, version(n));   // another program
            TimerWaits waits;
            QElapsedTimer clock;
            waits.start();
            clock.start();
            KTEditor::catchUpWithDisk(w->editors);
            qint64 movedMs = -1;
            runUntil([&] {
                if (movedMs < 0 && w->breakpoints.value(1).line == line + 4)
                    movedMs = clock.elapsed();
                // (or it was dropped: a failure, said below)
                return settled(tab) && (n == 1 || movedMs >= 0 || w->breakpoints.size() < 2);
            });
            state.counters[n == 2 ? "wait_ms" : "plain_wait_ms"] = double(waits.stop());
            if (tab->text() != QString::fromLatin1(version(n)))
                state.SkipWithError("the tab did not take the file written anew");
            if (n == 2) {
                state.counters["moved_ms"] = double(movedMs);
                if (movedMs < 0 || tab->getBreakpointLines() != QVector<int>{line + 4})
                    state.SkipWithError("the breakpoint did not follow its line");
            }
        }
        w.reset();
        while (ReleaseBeside::pending() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The diff alone, as it runs beside the window.
        const PackedLines before = PackedLines::ofText(QString::fromLatin1(version(1)));
        const PackedLines after = PackedLines::ofText(QString::fromLatin1(version(2)));
        QElapsedTimer diff;
        diff.start();
        const QVector<int> to = followLines(before, after);
        state.counters["diff_ms"] = double(diff.elapsed());
        if (to.value(line + 2) != line + 4)
            state.SkipWithError("the diff lost the line");
    }
    state.counters["file_mb"] = text.size() / 1048576.0;
}

BENCHMARK(BM_NestedBodies)->Arg(16)->Arg(64)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dimensions)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Attributes)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstantTerms)->Arg(12500)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChipChain)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChipBlocks)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegenerateNesting)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertNames)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitTable)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitStruct)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitAttributes)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpressionParens)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemberSelectors)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectSources)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatementExprs)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BreakpointMove)->Arg(38)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Open Project of the built project in a new window, and action pressed at
// once (none: the open alone); the row's figures and failures as above.
// action returns what went wrong, or empty; done tells when it has ended.
void duringRead(benchmark::State& state, const std::function<QString(Tarvik&, McuPeer&, SimMcuPersona&)>& action,
                const std::function<bool(Tarvik&)>& done)
{
    static int made = 0;
    PromptRecorder prompts;
    for (auto _ : state) {
        QString error;
        const QString projectFile = builtproject::make(
            workDir->path() + "/read" + QString::number(++made), int(state.range(0)), &error);
        if (projectFile.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        std::unique_ptr<Tarvik> w = builtproject::shownWindow();
        McuPeer peer;
        SimMcuPersona mcu(0, 3);
        mcu.rom.setGreeting("\r\nready\r\n");
        TimerWaits waits;
        waits.start();
        SocketWaits pings;
        pings.start();
        w->openProject(projectFile);
        const bool reading = w->project && w->project->isReading();
        const QString failed = action ? action(*w, peer, mcu) : QString();
        const bool pressedDuringRead = w->project && w->project->isReading();
        builtproject::runUntil([&] { return builtproject::readDone(*w) && (!done || done(*w)); });
        state.counters["wait_ms"] = double(waits.stop());
        const qint64 pingMs = pings.stop();
        state.counters["ping_ms"] = double(pingMs);
        // 1: the action returned with the read still under way (it did not wait for it).
        if (action)
            state.counters["beside_read"] = pressedDuringRead ? 1 : 0;
        if (!reading)
            state.SkipWithError("Open Project started no project read");
        else if (!failed.isEmpty())
            state.SkipWithError(qPrintable(failed));
        else if (done && !done(*w))
            state.SkipWithError(qPrintable("the action did not end: " + w->ui->textBrowser->toPlainText().right(300)));
        else if (pingMs < 0)
            state.SkipWithError("no socket data reached the window");
        w->on_actionDisconnect_triggered();
        builtproject::closeWindow(std::move(w));
    }
    if (!prompts.records.isEmpty())
        state.SkipWithError(qPrintable(prompts.texts().join("|")));
}

void BM_OpenBuiltProject(benchmark::State& state)
{
    duringRead(state, nullptr, nullptr);
}

void BM_UploadDuringRead(benchmark::State& state)
{
    duringRead(
        state,
        [](Tarvik& w, McuPeer& peer, SimMcuPersona& mcu) {
            const QString image = QDir(w.project->getPath()).filePath(w.project->getBinaryPath());
            return simroad::uploadThroughTheBootRom(w, peer, mcu, image)
                ? QString()
                : "Upload: " + w.ui->textBrowser->toPlainText().right(300);
        },
        // The load has ended (its record is taken, or said too large to take).
        [](Tarvik& w) { return w.ui->textBrowser->toPlainText().contains(" line code to 10000000"); });
}

void BM_DebuggerDuringRead(benchmark::State& state)
{
    duringRead(
        state,
        [](Tarvik& w, McuPeer& peer, SimMcuPersona& mcu) {
            if (!simroad::connectToSim(w, peer, mcu))
                return QString("the simulated MCU's port did not open");
            w.ui->textBrowser->clear();
            if (!w.ui->menuDebug->isEnabled())
                w.ui->actionDebugger->trigger();
            return w.mcuState == 3 ? QString() : "Tool > Debugger: the MCU did not enter debugging";
        },
        [](Tarvik& w) { return w.ui->textBrowser->toPlainText().contains("Debugger on: "); });
}

BENCHMARK(BM_OpenBuiltProject)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UploadDuringRead)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DebuggerDuringRead)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reports as the console does and keeps us_per_kb per reader and size.
class LinearityReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            const auto counter = run.counters.find("us_per_kb");
            if (run.error_occurred)
                failed.push_back(run.benchmark_name() + ": " + run.error_message);
            if (!run.error_occurred && counter != run.counters.end())
                figures[run.run_name.function_name][std::stol(run.run_name.args)] = counter->second.value;
        }
    }

    // One line per reader; false when one grows faster than its input.
    bool verdict() const
    {
        bool linear = true;
        std::printf("\nus_per_kb from the smallest to the largest size:\n");
        for (const auto& [name, bySize] : figures) {
            if (bySize.size() < 2)
                continue;
            const auto smallest = bySize.begin();
            const auto largest = std::prev(bySize.end());
            const double growth = largest->second / std::max(smallest->second, 1e-9);
            const bool ok = largest->first >= 4 * smallest->first && growth < 2.0;
            linear = linear && ok;
            std::printf("  %-24s %8.1f -> %8.1f over %ldx input: %s\n", name.c_str(), smallest->second,
                        largest->second, largest->first / std::max(smallest->first, 1L), ok ? "linear" : "NOT linear");
        }
        // A row that measured nothing fails the run.
        for (const std::string& row : failed)
            std::printf("FAILED %s\n", row.c_str());
        return linear && failed.empty();
    }

private:
    std::map<std::string, std::map<long, double>> figures;
    std::vector<std::string> failed;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A project opened makes its folder the current one: the installation
    // is taken from where the run began.
    const QString install = qEnvironmentVariable("TARVIK_INSTALL");
    if (!install.isEmpty())
        qputenv("TARVIK_INSTALL", QFileInfo(install).absoluteFilePath().toLocal8Bit());
    QTemporaryDir dir;
    workDir = &dir;
    benchmark::Initialize(&argc, argv);
    LinearityReporter reporter;
    const int failed = runRows(&reporter);
    return reporter.verdict() && failed == 0 ? 0 : 1;
}
