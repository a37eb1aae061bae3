// The steps the program really takes, on the simulated MCU running the real
// monitor code: a program built for debugging by the main window with the
// installation's toolchain, uploaded into the boot ROM and halted at a
// breakpoint. Reported per step: the halts the MCU made (the step's own
// final halt included), link round trips (commands that await an answer),
// bytes on the wire both ways and wall time; for a one-line loop over a
// jump-table switch and over a call through a pointer at 10, 100 and 1000
// turns, and for steps with halts on their way (a call through a pointer
// stepped into, a recursion stepped over); and the refresh of a halt with a
// large static array closed and opened in the Variables view. Goal: a Step
// Over's halts and bytes do not grow with the loop count, a halt's bytes not
// with the static data.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTemporaryDir>

#include "../common/measuredrows.h"
#include "debugqueries.h"
#include "hexhelpers.h"
#include "kteditor.h"
#include "prompts.h"
#include "roundtrips.h"
#include "simroad.h"

namespace {

const char* const Source =
    "volatile int sink;\n"
    "volatile int count = 10;\n"
    "int table[600] = {1, 2, 3};\n"
    "int twice(int v)\n"
    "{\n"
    "    return v * 2;\n"
    "}\n"
    "int (*op)(int) = twice;\n"
    "\n"
    "int fact(int n)\n"
    "{\n"
    "    if (n <= 1)\n"
    "        return 1;\n"
    "    return n * fact(n - 1);\n"
    "}\n"
    "\n"
    "int loop_switch(int n)\n"
    "{\n"
    "    int i, r = 0;\n"
    "    for (i = 0; i < n; i++) switch (i % 6) { case 0: r += 1; break; case 1: r += 3; break; case 2: r ^= 5;"
    " break; case 3: r -= 2; break; case 4: r += 7; break; default: r++; }\n"
    "    return r;\n"
    "}\n"
    "\n"
    "int loop_pointer(int n)\n"
    "{\n"
    "    int i, r = 0;\n"
    "    for (i = 0; i < n; i++) r += op(i);\n"
    "    return r;\n"
    "}\n"
    "\n"
    "int main(void)\n"
    "{\n"
    "    while (1) {\n"
    "        sink = loop_switch(count);\n"
    "        sink = loop_pointer(count);\n"
    "        sink = fact(6);\n"
    "    }\n"
    "}\n";

class Rig
{
public:
    QTemporaryDir tmp;
    PromptRecorder prompts;
    McuPeer peer;
    SimMcuPersona sim{0, 3};
    Tarvik* w = nullptr;
    QString file;
    QString error;
    uint32_t countAddress = 0;   // of the global count, from the tables
    bool started = false;

    int line(const QString& text) const
    {
        const QString s = QString::fromLatin1(Source);
        const int at = s.indexOf(text);
        return at < 0 ? -1 : s.left(at).count('\n') + 1;
    }

    bool waitHalted()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (w->busy.debugOps == 0 && w->ui->actionStep_Over->isEnabled())
                return true;
        }
        return false;
    }

    bool setUp()
    {
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        w = new Tarvik(qApp);
        w->disableLogOutput();
        const QString image = simroad::buildOwnProject(*w, tmp.path(), "steps", QByteArray(Source));
        if (image.isEmpty()) {
            error = "build: " + w->ui->textBrowser->toPlainText().right(1500);
            return false;
        }
        if (!simroad::uploadThroughTheBootRom(*w, peer, sim, image)) {
            error = "upload: " + w->ui->textBrowser->toPlainText().right(1500);
            return false;
        }
        w->ui->actionDebugger->trigger();
        if (!w->ui->menuDebug->isEnabled())
            w->ui->actionDebugger->trigger();
        QElapsedTimer t;
        t.start();
        while (w->mcuState != 3 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const QString path = w->project->getPath() + "/main.c";
        if (!w->findEditor(path))
            w->openFileInEditor(path, true);
        KTEditor* tab = w->findEditor(path);
        if (w->mcuState != 3 || !tab) {
            error = "debugger: " + w->ui->textBrowser->toPlainText().right(1500);
            return false;
        }
        file = tab->getFileName();
        return true;
    }

    // To the breakpoint at a line with the loop count set: Start Debugging
    // or Continue to the line once (the count is read by main before the
    // call), then on to it again.
    bool runTo(const QString& text, int loops)
    {
        w->ui->actionRemove_All_Breakpoints->trigger();
        if (w->addBreakpoint(file, line(text)) != 1)
            return false;
        for (int pass = 0; pass < 2; ++pass) {
            QAction* go = started ? w->ui->actionContinue : w->ui->actionStart_Debugging;
            started = true;
            go->trigger();
            if (!waitHalted() || w->stopLocation.line != line(text))
                return false;
            if (pass == 0 && !setCount(loops))
                return false;
        }
        return true;
    }

    bool setCount(int loops)
    {
        if (countAddress == 0) {
            const QVector<VariableRecord> v = w->debugInfo()->extractVariables(w->stopLocation, "count");
            if (v.isEmpty())
                return false;
            countAddress = uint32_t(hexToInt(v.first().address.toString()));
        }
        sim.mcu.setWord(countAddress, uint32_t(loops));
        return true;
    }
};

Rig* rig = nullptr;

// One step from the breakpoint at `from` (after `before` Step Overs), measured.
void measureStep(benchmark::State& state, const QString& from, int before, QAction* (*action)(Rig&), int loops)
{
    double halts = 0;
    double trips = 0;
    double bytes = 0;
    double wallMs = 0;
    int n = 0;
    bool ok = true;
    for (auto _ : state) {
        ok = rig->runTo(from, loops) && ok;
        for (int k = 0; k < before && ok; ++k) {
            rig->w->ui->actionStep_Over->trigger();
            ok = rig->waitHalted();
        }
        rig->peer.waitForSent();
        rig->peer.clearReceived();
        const qint64 sentBefore = rig->peer.sentCount();
        const int haltsBefore = rig->sim.mcu.debugHalts;
        QElapsedTimer wall;
        wall.start();
        action(*rig)->trigger();
        ok = rig->waitHalted() && ok;
        wallMs += wall.elapsed();
        halts += rig->sim.mcu.debugHalts - haltsBefore;
        trips += roundTrips(rig->peer.received());
        bytes += rig->peer.received().size() + (rig->peer.sentCount() - sentBefore);
        ++n;
    }
    if (!measured(state, ok && halts > 0 && trips > 0, "the step did not reach its halt"))
        return;
    state.counters["halts"] = halts / n;
    state.counters["round_trips"] = trips / n;
    state.counters["wire_bytes"] = bytes / n;
    state.counters["wall_ms"] = wallMs / n;
}

// The refresh a halt makes (stop location, variables), with the program's
// 600-word static array closed in the Variables view or opened.
void haltRefresh(benchmark::State& state, bool opened)
{
    double trips = 0;
    double bytes = 0;
    int n = 0;
    bool ok = rig->runTo("int i, r = 0;", 10);
    if (opened)
        rig->w->openedAggregates.insert("table");
    for (auto _ : state) {
        rig->peer.waitForSent();
        rig->peer.clearReceived();
        const qint64 sentBefore = rig->peer.sentCount();
        ok = rig->w->updateDebugView() == 0 && ok;
        trips += roundTrips(rig->peer.received());
        bytes += rig->peer.received().size() + (rig->peer.sentCount() - sentBefore);
        ++n;
    }
    rig->w->openedAggregates.remove("table");
    if (!measured(state, ok && trips > 0 && !rig->w->varList.isEmpty(), "the halt's refresh read nothing"))
        return;
    state.counters["rows"] = rig->w->varList.size();
    state.counters["round_trips"] = trips / n;
    state.counters["wire_bytes"] = bytes / n;
}

QAction* stepOver(Rig& r)
{
    return r.w->ui->actionStep_Over;
}

QAction* stepIn(Rig& r)
{
    return r.w->ui->actionStep_In;
}

void registerLoop(const char* name, const char* from, int loops)
{
    benchmark::RegisterBenchmark((QString(name) + ", n = " + QString::number(loops)).toLatin1().constData(),
                                 [from, loops](benchmark::State& s) { measureStep(s, from, 1, stepOver, loops); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Rig r;
    rig = &r;
    if (!r.setUp()) {
        fprintf(stderr, "bench_steps: %s\n", qPrintable(r.error));
        return 1;
    }
    benchmark::RegisterBenchmark("Step Over, a plain line",
                                 [](benchmark::State& s) { measureStep(s, "int i, r = 0;", 0, stepOver, 10); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (int loops : {10, 100, 1000})
        registerLoop("Step Over, a one-line loop over a jump-table switch", "int i, r = 0;\n    for (i = 0; i < n; i++) switch", loops);
    for (int loops : {10, 100, 1000})
        registerLoop("Step Over, a one-line loop calling through a pointer", "int i, r = 0;\n    for (i = 0; i < n; i++) r +=", loops);
    benchmark::RegisterBenchmark("Step In, a call through a pointer (a halt on the way)", [](benchmark::State& s) {
        measureStep(s, "int i, r = 0;\n    for (i = 0; i < n; i++) r +=", 1, stepIn, 10);
    })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Step Over, a recursion's deeper calls run through (halts on the way)",
                                 [](benchmark::State& s) { measureStep(s, "return n * fact(n - 1);", 0, stepOver, 10); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("halt refresh, a 600-word static array closed",
                                 [](benchmark::State& s) { haltRefresh(s, false); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("halt refresh, the array opened", [](benchmark::State& s) { haltRefresh(s, true); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    const int failed = runRows();
    r.w->on_actionDisconnect_triggered();
    delete r.w;
    return failed;
}
