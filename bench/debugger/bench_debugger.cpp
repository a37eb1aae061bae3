// Step Over and the halt refresh against the simulated debug monitor at
// 921600 baud, the step planned through the same interface the program's own
// debug tables answer. Reported per operation: link round trips (commands that await
// an answer) against the protocol's sequence, bytes on the wire both ways,
// wall time, and the program's CPU time (goal: under 5 ms a step). The peer
// runs in the same thread, so its CPU time is counted too.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>

#include <ctime>
#include <functional>

#include "../common/measuredrows.h"
#include "fakequeries.h"
#include "ktserialport.h"
#include "mcupeer.h"
#include "persona_debug.h"
#include "prompts.h"
#include "roundtrips.h"
#include "tarvik.h"
#include "tarvikform.h"

namespace {

const int Rate = 921600;
const int Steps = 50;
const quint32 Line1 = 0x10000040;
const quint32 Line2 = 0x10000050;
const quint32 Decide = 8;  // a line's deciding word, from its start
const int Variables = 4;

struct Session
{
    PromptRecorder prompts;
    McuPeer peer;
    DebugMonitorPersona mcu;
    PlanningQueries tables;
    Tarvik w{qApp};

    // staged: each step halts first at a word of its line that decides
    // the way on, then at the next line.
    explicit Session(bool withVariables, bool logPane, bool staged = false)
    {
        w.debugQueries = &tables;
        w.setRamRange(0x01000000, 0x2000);
        w.setBreakpointRegisters("1f800c04", "1f800c05");
        w.serialPort->setSettings(peer.slavePath(), Rate, QSerialPort::Data8, QSerialPort::NoParity,
                                  QSerialPort::OneStop, QSerialPort::NoFlowControl);
        w.serialPort->openPort();
        QObject::connect(w.serialPort, &KTSerialPort::gdbReady, &w, &Tarvik::updateDebugData,
                         Qt::QueuedConnection);
        peer.setPersona(&mcu);
        w.setMCUState(3);
        w.debugMonitorActive = true;
        w.setDebugHaltedActions();
        if (!logPane)
            w.disableLogOutput();
        mcu.write(DebugMonitorPersona::SystemWord, 3);
        // The program alternates between two lines; each step goes to the
        // other, staged ones by way of the deciding word.
        QVector<quint32> walk;
        for (int i = 0; i < 2 * Steps + 4; ++i) {
            const quint32 line = i % 2 ? Line2 : Line1;
            walk << line;
            if (staged)
                walk << line + Decide;
        }
        mcu.setWalk(walk);
        BreakpointRecord bp;
        bp.file = "main.c";
        bp.line = 1;
        bp.enabled = true;
        bp.address = QString::number(Line1 + 0xc, 16);
        w.breakpoints.append(bp);
        tables.functions = {{Line1, Line2 + 0x10}};
        for (quint32 pc : {Line1, Line2}) {
            const QString here = QString::number(pc, 16);
            const quint32 next = pc == Line1 ? Line2 : Line1;
            if (staged) {
                tables.targets[here + " over"] = {{pc + Decide, StepSession::Decide}};
                tables.targets[QString::number(pc + Decide, 16) + " on"] = {{next}};
            } else {
                tables.targets[here + " over"] = {{next}};
            }
            BreakpointRecord stop = bp;
            stop.line = pc == Line1 ? 1 : 2;
            tables.stops[here] = stop;
        }
        if (withVariables) {
            for (int i = 0; i < Variables; ++i)
                tables.locals << VariableRecord(QString::number(8 + 4 * i, 16), "v" + QString::number(i), "main.c",
                                                "main", 0, 0xffffffffu, 0);
            mcu.setSavedRegister(21, 0x1001d00);
        }
        w.stopLocation.address = QString::number(Line1, 16);
        w.brk0 = bp.address;
        w.brk1 = "1FFFFFFF";
        mcu.write(0x1f800c04, Line1 + 0xc);
        w.ui->actionContinue->trigger();  // halts at the first line
        halted = waitHalted();
    }

    bool halted = false;  // at the first line

    bool waitHalted()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (w.ui->actionStep_Over->isEnabled() && w.busy.debugOps == 0 && w.mcuState == 3)
                return true;
        }
        return false;
    }
};

struct Totals
{
    qint64 trips = 0;
    qint64 wire = 0;
    double wallMs = 0;
    double cpuMs = 0;
    int n = 0;
    bool ok = true;

    // Runs the operation Steps times on a fresh session and adds up its cost.
    void measure(bool withVariables, bool logPane, const std::function<bool(Session&)>& operation,
                 bool staged = false)
    {
        Session s(withVariables, logPane, staged);
        ok = s.halted && ok;
        s.peer.waitForSent();
        s.peer.clearReceived();
        const qint64 before = s.peer.sentCount();
        QElapsedTimer wall;
        wall.start();
        const std::clock_t start = std::clock();
        for (int i = 0; i < Steps; ++i)
            ok = operation(s) && ok;
        cpuMs += 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC;
        wallMs += wall.elapsed();
        trips += roundTrips(s.peer.received());
        wire += s.peer.received().size() + (s.peer.sentCount() - before);
        n += Steps;
    }

    void report(benchmark::State& state, int protocolTrips) const
    {
        if (!measured(state, ok && n > 0 && trips > 0, "an operation did not reach its halt"))
            return;
        state.counters["round_trips"] = double(trips) / n;
        state.counters["protocol_round_trips"] = protocolTrips;
        state.counters["wire_bytes"] = double(wire) / n;
        state.counters["wall_ms"] = wallMs / n;
        state.counters["cpu_ms"] = cpuMs / n;
    }
};

// One Step Over and its halt, as the program plans its steps: the halted
// program read (nesting count, context pointer, the 22 context words, the
// code word), the three acknowledged writes and go; at the halt the halted
// program again (the step's frame check) and the saved program counter;
// with variables the nesting count, the context pointer, the frame base and
// one read of the neighbouring variable words. A staged halt adds the
// halted program and the three writes.
void stepOver(benchmark::State& state, bool withVariables, bool logPane, bool staged = false)
{
    Totals totals;
    for (auto _ : state) {
        totals.measure(
            withVariables, logPane,
            [](Session& s) {
                s.w.ui->actionStep_Over->trigger();
                return s.waitHalted();
            },
            staged);
    }
    totals.report(state, 12 + (withVariables ? 4 : 0) + (staged ? 7 : 0));
}

// The halt refresh alone, as a halt report runs it.
void haltRefresh(benchmark::State& state)
{
    Totals totals;
    for (auto _ : state)
        totals.measure(true, true, [](Session& s) { return s.w.updateDebugView() == 0; });
    totals.report(state, 5);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("Step Over", [](benchmark::State& s) { stepOver(s, false, true); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Step Over with 4 variables", [](benchmark::State& s) { stepOver(s, true, true); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Step Over with a staged halt",
                                 [](benchmark::State& s) { stepOver(s, false, true, true); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    // The log pane's echo of every byte is most of the program's own cost.
    benchmark::RegisterBenchmark("Step Over with 4 variables, log pane off",
                                 [](benchmark::State& s) { stepOver(s, true, false); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("halt refresh with 4 variables", haltRefresh)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    return runRows();
}
