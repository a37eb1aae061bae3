// Open Project in the main window, for projects of N two-line sources and for
// one source that includes four large headers of another folder:
//
//   bench_open              (QT_QPA_PLATFORM=offscreen; TARVIK_INSTALL=build/tarvik)
//   bench_open --check      the relative bound below, for CTest
//
// BM_OpenProject/N  "held_ms": how long Open Project holds the window's thread;
//                   "longest_gap_ms": the longest wait of a 10 ms timer after
//                   the open returns, until every listed file and every name
//                   is read and the compiler's read of the sources has ended
//                   ("read_ms");
//                   "open_cpu_us_per_source": the window thread's CPU for the
//                   open itself, per source;
//                   "us_per_source": read_ms per source.
// BM_OpenLargeHeaders/MB  the same for a source that includes four headers of
//                   MB megabytes each; "show_tab_ms": how long the first show
//                   of one header's tab holds the window once the read ended;
//                   "show_tab_cpu_ms": the window thread's CPU in that show;
//                   "after_show_gap_ms": the longest wait after it until the
//                   tab's text is all in and coloured ("show_done_ms" from
//                   the show).
// BM_OpenOneLineHeader/MB  the same for a source that includes one header of
//                   MB megabytes written as one unbroken line (a table of
//                   initialisers); BM_OpenDefinesHeader/K one of K thousand
//                   #defines. Both with "peak_rss_mb" (the process's peak
//                   resident size, from before the open) and "idle_rss_mb"
//                   (resident 1 s after the read ended, the loop idle: the
//                   allocator gives back what the read freed meanwhile).
// Every row: "close_held_ms", how long a second Open Project (of one small
//                   source in another folder) holds the window's thread as it
//                   closes the project read; "close_gap_ms", the longest wait
//                   of the timer from it until the new read has ended and the
//                   closed project's tables are freed (2 s at least).
// BM_OpenFileReload/MB  one header of MB megabytes of #defines outside a
//                   small project's folder, opened through
//                   Tarvik::openFileInEditor (as File > Open and the tree do;
//                   the tab not shown), opened so again, then written anew by
//                   another program and caught up with as a Build does:
//                   "open_gap_ms", "reopen_gap_ms" and "reload_gap_ms", the
//                   longest wait of a 10 ms timer from the call until the tab
//                   holds the file's text and has registered its names;
//                   "open_peak_mb", "reopen_peak_mb" and "reload_peak_mb", the
//                   resident size's rise to its peak over what it was before
//                   the call, beside "file_mb"; "check_ms", a catch-up with
//                   nothing changed (each Build, Upload and halt makes one for
//                   every tab).
// BM_ShownTab/MB   the same header through the shown window: a project made
//                   by New Project is open, File > Open (the dialog answered)
//                   opens the header and shows its tab; another program
//                   writes it anew (a generated header) and Build is pressed.
//                   "open_gap_ms" and "build_gap_ms": the longest wait of a
//                   10 ms timer from the action until the tab holds the whole
//                   text, coloured, its names registered (and the build has
//                   ended); "open_peak_mb", "build_peak_mb": the resident
//                   size's peak from the action, "open_idle_mb",
//                   "build_idle_mb": resident 1 s after, the loop idle;
//                   "base_mb": resident before the open, beside "file_mb";
//                   "unchanged_build_gap_ms": Build pressed once more with
//                   nothing changed (the catch-up finds nothing, the build
//                   nothing to do).
// BM_OpenBuiltDefinesHeader/K  the same project built once with Build Debug,
//                   opened again in a new window: "open_gap_ms" and
//                   "ping_gap_ms", the longest wait of a timer and of a
//                   socket's data until the read has ended (the project of
//                   BM_OpenDefinesHeader lists its source and was never built).
// BM_BuildDuringRead/K  a project as New Project makes it whose main.c
//                   includes a header of K thousand #defines: Open Project
//                   and Build Debug pressed during its read ("build_gap_ms",
//                   "build_peak_mb", "build_idle_mb"), then the project with
//                   the build's debug tables closed by a second Open Project
//                   ("close_held_ms", "close_gap_ms", "close_peak_mb",
//                   "close_idle_mb").
// BM_CloseDuringRead/K  the same project closed 500 ms into its read.
// A row of several iterations gives each wait, hold and peak of its worst
// iteration (the largest); the other figures are its last iteration's.
// Goals: held_ms well under a second (under 100 ms) and longest_gap_ms under
// 100 ms in every row on a quiet machine; us_per_source and
// open_cpu_us_per_source about the same at 50, 250 and 1,000 sources (the
// cost is linear).
// --check: the window thread's CPU per source for the open of 1,000 sources
// is within four times that of 50 sources (the best of three opens each); it
// fails on a cost that grows faster than the number of sources.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTemporaryDir>
#include <QTimer>

#include "../common/measuredrows.h"
#include "../common/builtproject.h"
#include "../common/residentsize.h"
#include "../common/socketwaits.h"
#include "../common/timerwaits.h"
#include "besidewindow.h"
#include "kteditor.h"
#include "ktproject.h"
#include "ktstringtree.h"
#include "processthread.h"
#include "projdialog.h"
#include "prompts.h"
#include "qcodeeditor.h"
#include "qstylesyntaxhighlighter.h"
#include "recordsetup.h"
#include "releasebeside.h"
#include "tarvik.h"
#include "tarvikform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QTemporaryDir* workDir = nullptr;

// Sets the row's figure name to the largest value any of its iterations gave.
void keepWorst(benchmark::State& state, const std::string& name, double value)
{
    const auto given = state.counters.find(name);
    state.counters[name] = given == state.counters.end() ? value : std::max(double(given->second.value), value);
}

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
    // The compiler reads each source beside the window (no include folders in a ROM build).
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

// One source that includes one header of the given text, in the project's folder.
QString oneHeader(const QString& name, const QByteArray& header)
{
    const QString dir = workDir->path() + "/" + name;
    writeFile(dir + "/hostile.h", header);
    writeFile(dir + "/main.c", "#include \"hostile.h\"\nint main(void)\n{\n    return 0;\n}\n");
    writeFile(dir + "/" + name + ".tvk", "TECH = T4\nTARGET = " + name.toUtf8() + "\nBUILD = ROM\nC_SOURCES = main.c\n");
    return dir + "/" + name + ".tvk";
}

// One megabyte of C: macros and small functions named after tag.
QByteArray megabyteOfC(const QByteArray& tag)
{
    QByteArray text;
    for (int i = 0; text.size() < 1024 * 1024; ++i) {
        const QByteArray n = tag + "_" + QByteArray::number(i);
        text += "#define LIMIT_" + n + " (" + QByteArray::number(i % 977) + "u)\n";
        if (i % 4 == 0)
            text += "static inline unsigned scale_" + n + "(unsigned v)\n{\n    return v * LIMIT_" + n + ";\n}\n";
    }
    return text;
}

// A project of `megabytes` sources of a megabyte each.
QString bulkySources(int megabytes)
{
    const QString dir = workDir->path() + "/bulky" + QString::number(megabytes);
    QByteArray list;
    for (int i = 0; i < megabytes; ++i) {
        const QByteArray n = QByteArray::number(i);
        writeFile(dir + "/s" + n + ".c", megabyteOfC("s" + n) + "int f" + n + "(int x)\n{ return x + " + n + "; }\n");
        list += " s" + n + ".c";
    }
    writeFile(dir + "/bulky.tvk", "TECH = T4\nTARGET = bulky\nBUILD = ROM\nC_SOURCES =" + list + "\n");
    return dir + "/bulky.tvk";
}

// One source that includes the first of a chain of `headers` headers of a
// megabyte each, each including the next.
QString headerChain(int headers)
{
    const QString dir = workDir->path() + "/chain" + QString::number(headers);
    for (int h = 0; h < headers; ++h) {
        const QByteArray n = QByteArray::number(h);
        const QByteArray next = h + 1 < headers ? "#include \"h" + QByteArray::number(h + 1) + ".h\"\n" : QByteArray();
        writeFile(dir + "/h" + n + ".h", next + megabyteOfC("h" + n));
    }
    writeFile(dir + "/main.c", "#include \"h0.h\"\nint main(void)\n{\n    return 0;\n}\n");
    writeFile(dir + "/chain.tvk", "TECH = T4\nTARGET = chain\nBUILD = ROM\nC_SOURCES = main.c\n");
    return dir + "/chain.tvk";
}

QString oneLineHeader(int megabytes)
{
    QByteArray text = "static const unsigned table[] = {";
    for (int i = 0; text.size() < megabytes * 1024 * 1024; ++i)
        text += QByteArray::number(i * 7919u % 65536) + ", ";
    text += "0 };\n";
    return oneHeader("oneline" + QString::number(megabytes), text);
}

// A header of `thousands` thousand register #defines.
QByteArray definesText(int thousands)
{
    QByteArray text;
    for (int i = 0; i < thousands * 1000; ++i)
        text += "#define REG_" + QByteArray::number(i) + " (*(volatile unsigned *)0x1f80" + QByteArray::number(i % 4096, 16)
                + ")\n";
    return text;
}

QString definesHeader(int thousands)
{
    return oneHeader("defines" + QString::number(thousands), definesText(thousands));
}

// Everything the open left to the event loop is done.
bool readDone(Tarvik& w)
{
    return w.listedEditors.isEmpty()
           && (!w.project || (!w.project->isReading() && !w.project->hasQueuedDefines()));
}

struct OpenFigures
{
    double heldMs = 0;
    double openCpuMs = 0;
    double readMs = 0;
    qint64 longestGapMs = 0;
    int editors = 0;
    double peakMb = -1;   // resident: the peak from the open to the read's end
    double idleMb = -1;   // and once idle after it
    double showMs = -1;   // the first show of the first large header's tab
    double showCpuMs = -1;  // the window thread's CPU in that show
    qint64 afterShowGapMs = -1;  // the longest wait after it, until all in and coloured
    double showDoneMs = -1;      // from the show until then
    double closeHeldMs = -1;     // a second Open Project that closes this one
    qint64 closeGapMs = -1;      // the longest wait from it until freed
    bool opened = false;         // the window held the project, its files in tabs
};

// untilRead: the event loop turns until the read has ended; else the window
// goes as soon as the open returns.
// closeWith: a project that a second Open Project opens to close this one.
OpenFigures openOnce(const QString& projectFile, bool untilRead = true, const QString* closeWith = nullptr)
{
    OpenFigures figures;
    auto w = std::make_unique<Tarvik>(qApp);
    w->show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer ticks;
    ticks.setInterval(10);
    // BENCH_OPEN_GAPS=1 prints every wait over 100 ms with what was left to
    // do; BENCH_OPEN_GAPS=N (N > 1) every wait over N ms.
    static const int sayGapsOver = qEnvironmentVariableIntValue("BENCH_OPEN_GAPS") > 1
                                       ? qEnvironmentVariableIntValue("BENCH_OPEN_GAPS")
                                       : 100;
    static const bool sayGaps = qEnvironmentVariableIsSet("BENCH_OPEN_GAPS");
    Tarvik* const window = w.get();
    QObject::connect(&ticks, &QTimer::timeout, [&]() {
        const qint64 gap = clock.elapsed() - last;
        figures.longestGapMs = std::max(figures.longestGapMs, gap);
        last = clock.elapsed();
        if (sayGaps && gap > sayGapsOver)
            std::printf("gap %lld ms ending at %lld ms (monotonic %.3f s): %d files to read, names queued %d, "
                        "compiler read %d\n",
                        gap, last, monotonicSeconds(), window->listedEditors.size(),
                        window->project ? int(window->project->hasQueuedDefines()) : -1,
                        window->project ? int(window->project->isReading()) : -1);
    });
    resetPeak();
    clock.start();
    ticks.start();
    const double cpu = threadCpuMs();
    w->openProject(projectFile);
    figures.openCpuMs = threadCpuMs() - cpu;
    figures.heldMs = clock.nsecsElapsed() / 1e6;
    last = clock.elapsed();
    while (untilRead && !readDone(*w))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    figures.longestGapMs = std::max(figures.longestGapMs, clock.elapsed() - last);
    figures.readMs = clock.nsecsElapsed() / 1e6;
    figures.peakMb = residentMb(true);
    // What the read gives back comes back in later turns of the loop, and
    // the allocator gives its holes back a moment after the read went quiet.
    for (QElapsedTimer idle; !idle.isValid() || idle.elapsed() < 1000;) {
        if (!idle.isValid())
            idle.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    figures.idleMb = residentMb(false);
#ifdef __GLIBC__
    if (qEnvironmentVariableIsSet("BENCH_OPEN_XTRIM")) {
        malloc_trim(0);
        std::printf("idle %.0f MB, after another trim %.0f MB\n", figures.idleMb, residentMb(false));
    }
#endif
    // BENCH_OPEN_EXIT_IDLE=1 ends the process here: a heap profiler's list
    // of what was never freed is then what the idle window holds.
    // BENCH_OPEN_EXIT_IDLE=2: at the second open's idle (what the first
    // window left behind counts too).
    static int opens = 0;
    if (qEnvironmentVariableIsSet("BENCH_OPEN_EXIT_IDLE")
        && ++opens >= std::max(1, qEnvironmentVariableIntValue("BENCH_OPEN_EXIT_IDLE"))) {
#ifdef __GLIBC__
        // BENCH_OPEN_MALLOC_INFO=1: the allocator's own account of its arenas.
        if (qEnvironmentVariableIsSet("BENCH_OPEN_MALLOC_INFO"))
            malloc_info(0, stdout);
#endif
        std::exit(0);
    }
    figures.editors = w->editors.size();
    figures.opened = w->project && QDir(w->project->getPath()) == QFileInfo(projectFile).absoluteDir()
                     && figures.editors > 0;
    for (KTEditor* editor : w->editors) {
        if (!editor->getFileName().endsWith("big0.h"))
            continue;
        QElapsedTimer shown;
        shown.start();
        const double showCpu = threadCpuMs();
        w->showEditor(editor);
        figures.showCpuMs = threadCpuMs() - showCpu;
        figures.showMs = shown.nsecsElapsed() / 1e6;
        // The turns after the show, until the tab's text is all in and
        // coloured (codeEditor() would put the rest of the text in at once).
        auto* shownEditor = editor->findChild<QCodeEditor*>();
        QStyleSyntaxHighlighter* colours = shownEditor ? shownEditor->highlighter() : nullptr;
        const qint64 readGapMs = figures.longestGapMs;
        figures.longestGapMs = 0;
        last = clock.elapsed();
        QCoreApplication::processEvents();
        while (editor->isFilling() || (colours && colours->isHighlightingInSlices()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        figures.afterShowGapMs = std::max(figures.longestGapMs, clock.elapsed() - last);
        figures.showDoneMs = shown.nsecsElapsed() / 1e6;
        figures.longestGapMs = readGapMs;
        break;
    }
    // A second Open Project, of a project of one small source in another
    // folder, closes this one: its tabs, names and tables go. The timer is
    // watched until the new read has ended and what the close handed beside
    // the window is freed (at least 2 s).
    if (closeWith) {
        const qint64 readGapMs = figures.longestGapMs;
        figures.longestGapMs = 0;
        last = clock.elapsed();
        QElapsedTimer closed;
        closed.start();
        w->openProject(*closeWith);
        figures.closeHeldMs = closed.nsecsElapsed() / 1e6;
        last = clock.elapsed();
        while (!readDone(*w) || closed.elapsed() < 2000 || ReleaseBeside::pending() > 0
               || KTStringTree::clearsPending() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        figures.closeGapMs = std::max(figures.longestGapMs, clock.elapsed() - last);
        figures.longestGapMs = readGapMs;
    }
    // The next open's window starts as a second Open Project would: without
    // this project (a window lets its project live on).
    w->setProject(nullptr);
    w.reset();
    return figures;
}

void measureOpen(benchmark::State& state, const QString& projectFile, int sources)
{
    const QString install = qEnvironmentVariable("TARVIK_INSTALL");
    const QString small = manySources(1);
    PromptRecorder prompts;
    for (auto _ : state) {
        QDir::setCurrent(install + "/bin");
        const OpenFigures figures = openOnce(projectFile, true, &small);
        if (!measured(state, figures.opened, "Open Project read no project"))
            break;
        keepWorst(state, "held_ms", figures.heldMs);
        state.counters["read_ms"] = figures.readMs;
        keepWorst(state, "longest_gap_ms", double(figures.longestGapMs));
        state.counters["open_cpu_us_per_source"] = figures.openCpuMs * 1000 / sources;
        state.counters["us_per_source"] = figures.readMs * 1000 / sources;
        state.counters["editors"] = figures.editors;
        if (figures.showMs >= 0)
            state.counters["show_tab_ms"] = figures.showMs;
        if (figures.afterShowGapMs >= 0)
            keepWorst(state, "after_show_gap_ms", double(figures.afterShowGapMs));
        if (figures.showCpuMs >= 0)
            state.counters["show_tab_cpu_ms"] = figures.showCpuMs;
        if (figures.showDoneMs >= 0)
            state.counters["show_done_ms"] = figures.showDoneMs;
        keepWorst(state, "close_held_ms", figures.closeHeldMs);
        keepWorst(state, "close_gap_ms", double(figures.closeGapMs));
        keepWorst(state, "peak_rss_mb", figures.peakMb);
        state.counters["idle_rss_mb"] = figures.idleMb;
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
BENCHMARK(BM_OpenLargeHeaders)->Arg(3)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OpenBulkySources(benchmark::State& state)
{
    measureOpen(state, bulkySources(int(state.range(0))), int(state.range(0)));
}
BENCHMARK(BM_OpenBulkySources)->Arg(12)->Arg(48)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OpenHeaderChain(benchmark::State& state)
{
    measureOpen(state, headerChain(int(state.range(0))), 1);
}
BENCHMARK(BM_OpenHeaderChain)->Arg(12)->Arg(48)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OpenOneLineHeader(benchmark::State& state)
{
    measureOpen(state, oneLineHeader(int(state.range(0))), 1);
}
BENCHMARK(BM_OpenOneLineHeader)->Arg(6)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OpenDefinesHeader(benchmark::State& state)
{
    measureOpen(state, definesHeader(int(state.range(0))), 1);
}
BENCHMARK(BM_OpenDefinesHeader)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OpenFileReload(benchmark::State& state)
{
    const int megabytes = int(state.range(0));
    const QString dir = workDir->path() + "/reload" + QString::number(megabytes);
    QByteArray text;
    for (int i = 0; text.size() < megabytes * 1024 * 1024; ++i)
        text += "#define REG_" + QByteArray::number(i) + " (*(volatile unsigned *)0x1f80"
                + QByteArray::number(0x1000 + i % 4096, 16) + ")\n";
    const QString header = workDir->path() + "/outside" + QString::number(megabytes) + "/big.h";
    writeFile(dir + "/main.c", "int main(void)\n{\n    return 0;\n}\n");
    writeFile(dir + "/reload.tvk", "TECH = T4\nTARGET = reload\nBUILD = ROM\nC_SOURCES = main.c\n");
    PromptRecorder prompts;
    for (auto _ : state) {
        writeFile(header, text);
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        auto w = std::make_unique<Tarvik>(qApp);
        w->show();
        w->openProject(dir + "/reload.tvk");
        while (!readDone(*w))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // What the project's read gives back goes back first.
        for (QElapsedTimer idle; !idle.isValid() || idle.elapsed() < 1000;) {
            if (!idle.isValid())
                idle.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        TimerWaits waits;
        const auto untilTaken = [&]() {
            while (!w->findEditor(header) || w->findEditor(header)->isLoadDeferred())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            return waits.stop();
        };
        const auto measure = [&](const std::string& what, const std::function<void()>& road) {
            resetPeak();
            const double before = residentMb(false);
            waits.start();
            road();
            keepWorst(state, what + "_gap_ms", double(untilTaken()));
            keepWorst(state, what + "_peak_mb", residentMb(true) - before);
        };
        measure("open", [&] { w->openFileInEditor(header, true); });
        measure("reopen", [&] { w->openFileInEditor(header, true); });
        KTEditor* tab = w->findEditor(header);
        writeFile(header, text + "#define RELOADED 1\n");   // another program
        measure("reload", [&] { KTEditor::catchUpWithDisk(w->editors); });
        if (tab->symbolLine("RELOADED") < 0 || w->symbolEditor("RELOADED") != tab)
            state.SkipWithError("the tab did not take the file written anew");

        QElapsedTimer check;
        check.start();
        KTEditor::catchUpWithDisk(w->editors);
        state.counters["check_ms"] = check.nsecsElapsed() / 1e6;
        state.counters["file_mb"] = text.size() / 1048576.0;
        w->setProject(nullptr);
        w.reset();
        while (ReleaseBeside::pending() > 0 || KTStringTree::clearsPending() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (!prompts.records.isEmpty())
        state.SkipWithError(qPrintable(prompts.texts().join("|")));
}
BENCHMARK(BM_OpenFileReload)->Arg(3)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(2);

// Turns the event loop until done, at most 10 minutes.
bool runUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// Resident size 1 s after, the loop idle.
double idleResidentMb()
{
    for (QElapsedTimer idle; !idle.isValid() || idle.elapsed() < 1000;) {
        if (!idle.isValid())
            idle.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return residentMb(false);
}

// The tab holds its file's whole text, coloured, its names registered.
bool tabSettled(KTEditor* tab)
{
    if (!tab || tab->isLoadDeferred() || tab->isFilling())
        return false;
    auto* shown = tab->findChild<QCodeEditor*>();
    return shown && !(shown->highlighter() && shown->highlighter()->isHighlightingInSlices());
}

// The window shown, with a project New Project makes as a user fills it in
// (T4, in a folder of its own) whose main.c is then written with source;
// the project file once its read has ended, empty when none was made.
QString shownProject(Tarvik& w, const QString& name, const QByteArray& source)
{
    static int made = 0;
    w.resize(1000, 700);
    w.show();
    projDialog* d = w.getProjDialog();
    d->dirEdit->setText(workDir->path() + "/" + name + " " + QString::number(++made));
    d->nameEdit->setText(name);
    // No technology listed: the window found no installation.
    const int t4 = d->techNames.indexOf("T4");
    if (t4 < 0)
        return QString();
    d->techButtons.at(t4)->setChecked(true);
    d->okButton->click();
    if (!w.project)
        return QString();
    writeFile(w.project->getPath() + "/main.c", source);
    runUntil([&] { return readDone(w) && !w.ui->textBrowser->hasWaiting(); });
    return w.project->getPath() + "/" + w.project->getName() + ".tvk";
}

void BM_ShownTab(benchmark::State& state)
{
    const int megabytes = int(state.range(0));
    QByteArray text;
    for (int i = 0; text.size() < megabytes * 1024 * 1024; ++i)
        text += "#define REG_" + QByteArray::number(i) + " (*(volatile unsigned *)0x1f80"
                + QByteArray::number(0x1000 + i % 4096, 16) + ")\n";
    const QString header = workDir->path() + "/generated" + QString::number(megabytes) + "/big.h";
    PromptRecorder prompts;
    for (auto _ : state) {
        writeFile(header, text);
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        auto w = std::make_unique<Tarvik>(qApp);
        if (shownProject(*w, "shown", "int counter;\nint main(void)\n{\n    return counter;\n}\n").isEmpty()) {
            state.SkipWithError("New Project made no project");
            break;
        }
        state.counters["base_mb"] = idleResidentMb();

        TimerWaits waits;
        resetPeak();
        waits.start();
        prompts.answers << header;
        w->ui->actionOpen_File->trigger();
        runUntil([&] { return tabSettled(w->findEditor(header)); });
        keepWorst(state, "open_gap_ms", double(waits.stop()));
        keepWorst(state, "open_peak_mb", residentMb(true));
        state.counters["open_idle_mb"] = idleResidentMb();
        KTEditor* tab = w->findEditor(header);
        if (w->ui->fileTabs->currentWidget() != tab)
            state.SkipWithError("File > Open showed no tab of the file");

        writeFile(header, text + "#define RELOADED 1\n");   // another program
        resetPeak();
        waits.start();
        w->ui->actionBuild->trigger();
        runUntil([&] {
            return tabSettled(tab) && !w->project->buildQueue->isBusy() && !w->ui->textBrowser->hasWaiting();
        });
        keepWorst(state, "build_gap_ms", double(waits.stop()));
        keepWorst(state, "build_peak_mb", residentMb(true));
        state.counters["build_idle_mb"] = idleResidentMb();
        state.counters["file_mb"] = text.size() / 1048576.0;
        // Build once more with nothing changed.
        waits.start();
        w->ui->actionBuild->trigger();
        runUntil([&] { return !w->project->buildQueue->isBusy() && !w->ui->textBrowser->hasWaiting(); });
        keepWorst(state, "unchanged_build_gap_ms", double(waits.stop()));
        if (tab->symbolLine("RELOADED") < 0 || tab->text() != QString::fromUtf8(text + "#define RELOADED 1\n"))
            state.SkipWithError("the tab did not take the file written anew");
        if (!w->ui->textBrowser->toPlainText().contains("Executable file size "))
            state.SkipWithError(qPrintable(w->ui->textBrowser->toPlainText().right(300)));
        w->setProject(nullptr);
        w.reset();
        while (ReleaseBeside::pending() > 0 || KTStringTree::clearsPending() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    for (const PromptRecord& record : qAsConst(prompts.records)) {
        if (record.kind != PromptRecord::OpenFile)
            state.SkipWithError(qPrintable(prompts.texts().join("|")));
    }
}
BENCHMARK(BM_ShownTab)->Arg(3)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(2);

// Open Project of a small project elsewhere closes the window's project, as
// a user closes one: "close_held_ms", how long it holds the window's thread;
// "close_gap_ms", the longest wait of the timer from it until the new read
// has ended and what the close handed beside the window is freed (2 s at
// least), the reads it let go of ended ("close_left_ms" after it); "close_peak_mb"
// and "close_idle_mb", resident at the peak from it and 1 s after.
void measureClose(benchmark::State& state, Tarvik& w)
{
    static const QString small = manySources(1);
    TimerWaits waits;
    resetPeak();
    waits.start();
    QElapsedTimer closed;
    closed.start();
    w.openProject(small);
    keepWorst(state, "close_held_ms", closed.nsecsElapsed() / 1e6);
    runUntil([&] {
        if (BesideWindow::underWay > 0)
            state.counters["close_left_ms"] = double(closed.elapsed());
        return readDone(w) && closed.elapsed() >= 2000 && ReleaseBeside::pending() == 0
               && KTStringTree::clearsPending() == 0 && BesideWindow::underWay == 0;
    });
    keepWorst(state, "close_gap_ms", double(waits.stop()));
    state.counters["close_peak_mb"] = residentMb(true);
    state.counters["close_idle_mb"] = idleResidentMb();
}

// A window shown with a project New Project makes whose main.c includes
// regs.h, the header given; *projectFile its project file (empty when none
// was made, said as the row's error), "base_mb" resident then.
std::unique_ptr<Tarvik> regsProject(benchmark::State& state, const QByteArray& header, QString* projectFile)
{
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    auto w = std::make_unique<Tarvik>(qApp);
    *projectFile =
        shownProject(*w, "regs", "#include \"regs.h\"\nint counter;\nint main(void)\n{\n    return counter;\n}\n");
    if (projectFile->isEmpty()) {
        state.SkipWithError("New Project made no project");
        return w;
    }
    writeFile(w->project->getPath() + "/regs.h", header);
    state.counters["base_mb"] = idleResidentMb();
    return w;
}

// The window goes without its project, and what that hands beside it is freed.
void closeWindow(std::unique_ptr<Tarvik> w)
{
    w->setProject(nullptr);
    w.reset();
    while (ReleaseBeside::pending() > 0 || KTStringTree::clearsPending() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// A project as New Project makes it whose main.c includes a header of K
// thousand #defines, in the shown window. Open Project reads it beside the
// window and Build Debug is pressed at once, during the read; the build
// waits for the read beside the window, then runs.
//   "build_gap_ms": the window's longest wait (a 10 ms timer) from Open
//   Project until the read and the build have ended and the build's record
//   is written; "build_peak_mb", "build_idle_mb": resident at the peak from
//   the open and 1 s after; "base_mb": resident before the open.
// Then the project, its debug tables those of the build, is closed
// (measureClose).
void BM_BuildDuringRead(benchmark::State& state)
{
    const QByteArray header = definesText(int(state.range(0)));
    PromptRecorder prompts;
    for (auto _ : state) {
        QString projectFile;
        std::unique_ptr<Tarvik> w = regsProject(state, header, &projectFile);
        if (projectFile.isEmpty())
            break;
        TimerWaits waits;
        resetPeak();
        waits.start();
        w->openProject(projectFile);
        const bool reading = w->project && w->project->isReading();
        w->ui->actionBuild_Debug->trigger();
        runUntil([&] {
            return readDone(*w) && !w->project->buildQueue->isBusy() && !RecordSetup::writesRecord(*w->project)
                   && !w->ui->textBrowser->hasWaiting();
        });
        keepWorst(state, "build_gap_ms", double(waits.stop()));
        keepWorst(state, "build_peak_mb", residentMb(true));
        state.counters["build_idle_mb"] = idleResidentMb();
        state.counters["header_mb"] = header.size() / 1048576.0;
        if (!reading)
            state.SkipWithError("the read had ended before Build Debug was pressed");
        else if (!w->project->latestReading().debugTablesValid)
            state.SkipWithError(qPrintable(w->ui->textBrowser->toPlainText().right(300)));
        measureClose(state, *w);
        closeWindow(std::move(w));
    }
    if (!prompts.records.isEmpty())
        state.SkipWithError(qPrintable(prompts.texts().join("|")));
}
BENCHMARK(BM_BuildDuringRead)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same project closed while its read runs: Open Project of it, the
// loop turned 500 ms (the read under way), then closed (measureClose).
void BM_CloseDuringRead(benchmark::State& state)
{
    const QByteArray header = definesText(int(state.range(0)));
    PromptRecorder prompts;
    for (auto _ : state) {
        QString projectFile;
        std::unique_ptr<Tarvik> w = regsProject(state, header, &projectFile);
        if (projectFile.isEmpty())
            break;
        w->openProject(projectFile);
        for (QElapsedTimer t; !t.isValid() || t.elapsed() < 500;) {
            if (!t.isValid())
                t.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        const bool reading = w->project && w->project->isReading();
        measureClose(state, *w);
        state.counters["header_mb"] = header.size() / 1048576.0;
        if (!reading)
            state.SkipWithError("the read had ended before the close");
        closeWindow(std::move(w));
    }
    if (!prompts.records.isEmpty())
        state.SkipWithError(qPrintable(prompts.texts().join("|")));
}
BENCHMARK(BM_CloseDuringRead)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A project as New Project makes it whose main.c includes a header of K
// thousand #defines, built once with Build Debug, its window closed and the
// project opened in a new window (as after a restart): Open Project alone.
//   "open_gap_ms": the window's longest wait (a 10 ms timer) from Open
//   Project until every file and name is read and the compiler's read has
//   ended; "ping_gap_ms": the longest a socket's data waited for the window
//   meanwhile; "read_ms" from the open until then.
// A row whose open started no read, or whose build wrote no image, fails.
void BM_OpenBuiltDefinesHeader(benchmark::State& state)
{
    static int made = 0;
    PromptRecorder prompts;
    for (auto _ : state) {
        QString error;
        const QString projectFile = builtproject::make(
            workDir->path() + "/built" + QString::number(++made), int(state.range(0)), &error);
        if (projectFile.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        std::unique_ptr<Tarvik> w = builtproject::shownWindow();
        if (qEnvironmentVariableIsSet("BENCH_OPEN_GAPS"))
            std::printf("open at monotonic %.3f s\n", monotonicSeconds());
        TimerWaits waits;
        waits.start();
        SocketWaits pings;
        pings.start();
        QElapsedTimer read;
        read.start();
        w->openProject(projectFile);
        const bool reading = w->project && (w->project->isReading() || w->project->hasQueuedDefines());
        builtproject::runUntil([&] { return builtproject::readDone(*w); });
        state.counters["read_ms"] = double(read.elapsed());
        keepWorst(state, "open_gap_ms", double(waits.stop()));
        const qint64 pingMs = pings.stop();
        keepWorst(state, "ping_gap_ms", double(pingMs));
        state.counters["header_mb"] = builtproject::definesText(int(state.range(0))).size() / 1048576.0;
        if (!reading)
            state.SkipWithError("Open Project started no read");
        else if (pingMs < 0)
            state.SkipWithError("no socket data reached the window");
        builtproject::closeWindow(std::move(w));
    }
    if (!prompts.records.isEmpty())
        state.SkipWithError(qPrintable(prompts.texts().join("|")));
}
BENCHMARK(BM_OpenBuiltDefinesHeader)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The best of three opens: the window thread's CPU at the open, per source.
double openCpuPerSource(int sources)
{
    const QString project = manySources(sources);
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        const double perSource = openOnce(project, false).openCpuMs / sources;
        best = best < 0 ? perSource : std::min(best, perSource);
    }
    return best;
}

int check()
{
    PromptRecorder prompts;
    const double few = openCpuPerSource(50);
    const double many = openCpuPerSource(1000);
    std::printf("window thread's CPU at the open, per source: 50 sources %.1f us, 1000 sources %.1f us\n",
                few * 1000, many * 1000);
    if (!prompts.records.isEmpty()) {
        std::printf("FAIL: the open asked: %s\n", qPrintable(prompts.texts().join("|")));
        return 1;
    }
    if (many > 4 * few) {
        std::printf("FAIL: the open's cost per source grows with the number of sources\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Every window takes its installation from the folder it starts in, and
    // a project opened makes its own folder the current one: a relative
    // installation (build/tarvik) is taken from where the run began.
    const QString install = qEnvironmentVariable("TARVIK_INSTALL");
    if (!install.isEmpty())
        qputenv("TARVIK_INSTALL", QFileInfo(install).absoluteFilePath().toLocal8Bit());
    QTemporaryDir dir;
    workDir = &dir;
    if (argc > 1 && std::strcmp(argv[1], "--check") == 0)
        return check();
    benchmark::Initialize(&argc, argv);
    return runRows();
}
