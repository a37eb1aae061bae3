// The main window connected to a program that prints: the GUI thread's CPU
// time per KB of UART text, read at the line's pace, shown in the terminal
// pane and echoed to the log pane, both in view. Goal: the cost follows the
// bytes: the same per KB once the panes hold their most lines as while they
// fill, and far below the line time (about 87 ms per KB at 115200 baud).
// The program is a writer thread on a pseudo-terminal, so only the window's
// own work is in the figure. Text without line ends (progress marks, a hex
// dump) costs the same per KB however long its line has grown: compare the
// unbroken rows with and without a long line before the measured stretch.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>

#include <time.h>

#include "ktserialport.h"
#include "../common/measuredrows.h"
#include "ptyprinter.h"
#include "prompts.h"
#include "settingsdialog.h"
#include "tarvik.h"

namespace {

double threadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// state.range(0): lines already in the panes before the measured stretch;
// state.range(1): the log pane's echo on (1) or off (0);
// state.range(2): lines end (0), or the text has no line end at all (1), so
// that range(0) counts 15-byte pieces of one line.
void uartText(benchmark::State& state)
{
    PromptRecorder prompts;
    const int rate = 115200;
    const int bytesPerSecond = rate / 10;
    const int measuredMs = 3000;
    double cpu = 0;
    double bytes = 0;
    for (auto _ : state) {
        PtyPrinter printer;
        if (!printer.isValid()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        Tarvik w(qApp);
        w.show();
        if (state.range(1) == 0)
            w.disableLogOutput();
        QComboBox* port = w.settingsDialog->ui->serialPortInfoListBox;
        port->setCurrentIndex(port->count() - 1); // "Custom"
        port->setEditText(printer.slave);
        w.settingsDialog->setBaudRate(rate);
        w.settingsDialog->updateSettings();
        w.on_actionConnect_triggered();
        if (!w.serialPort->isOpen()) {
            state.SkipWithError("the window did not connect");
            return;
        }
        long long received = 0;
        QObject::connect(w.serialPort, &KTSerialPort::uartReadReady, &w,
                         [&received](const QByteArray& data) { received += data.size(); });
        const char* const format = state.range(2) ? "tick %08llx, " : "tick %08llx\r\n"; // 15 bytes
        const long long filled = state.range(0) * 15LL;
        if (filled > 0) {
            printer.startWriting(0, state.range(0), format);
            while (received < filled)
                runEvents(50);
        }
        printer.startWriting(bytesPerSecond, -1, format);
        runEvents(300); // the pace settles
        const long long before = received;
        const double start = threadCpuSeconds();
        runEvents(measuredMs);
        cpu += threadCpuSeconds() - start;
        bytes += double(received - before);
        printer.stopWriting();
        w.on_actionDisconnect_triggered();
        if (!measured(state, received > before, "the window read no text"))
            return;
    }
    state.counters["KB_per_s"] = bytes / 1024.0 / (measuredMs / 1000.0) / double(state.iterations());
    state.counters["cpu_ms_per_KB"] = 1000.0 * cpu / (bytes / 1024.0);
    state.counters["cpu_pct"] = 100.0 * cpu / (measuredMs / 1000.0) / double(state.iterations());
}

} // namespace

BENCHMARK(uartText)
    ->Args({0, 1, 0})
    ->Args({0, 0, 0})
    ->Args({0, 1, 1})
    ->Args({8000, 1, 1})
    ->ArgNames({"filled", "log", "unbroken"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    return runRows();
}
