// A long session of UART output: the shown main window reads a program that
// prints count lines ("\n\r" ends, as the runtime's examples do) at the
// line's pace, with the log pane in view and the waveform window sampling
// the lines while the terminal shows them too. Reported per tenth of the
// bytes: the GUI thread's CPU time per KB, the event loop's longest wait (a
// 5 ms timer's lateness) and its longest busy stretch (the GUI thread's own
// CPU time between two turns of that timer, which other programs on a busy
// machine do not lengthen). The timer wakes the thread 200 times a second,
// which costs more than a tenth of what is measured: it runs in the first
// half of each tenth's bytes, and the CPU time per KB is that of the second.
// Goal, on a quiet machine, in the first tenth and the last: at most 5 ms of
// CPU per KB and a longest wait of at most 50 ms, the terminal and the log
// holding their most lines from the start.
//
//   bench_soak                      3 MB at the line's pace (115200 baud)
//   SOAK_KB=n SOAK_RATE=bytes/s     another amount or pace
//   bench_soak --check              a short run (400 KB, the panes filling
//                                   from empty) that fails when the last
//                                   tenth costs much more than the first in
//                                   CPU per KB or in the longest wait; a run
//                                   that fails is tried once more, so that
//                                   a passing spike of a busy machine does not
//                                   fail it; CTest runs this one
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <time.h>

#include "../common/measuredrows.h"
#include "console.h"
#include "ktserialport.h"
#include "ktwaveform.h"
#include "panewriter.h"
#include "prompts.h"
#include "ptyprinter.h"
#include "settingsdialog.h"
#include "tarvik.h"
#include "tarvikform.h"

namespace {

double threadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

struct Tenth
{
    double cpuMsPerKB = 0;
    double longestWaitMs = 0;
    double longestBusyMs = 0;
};

struct SoakResult
{
    QVector<Tenth> tenths;
    QString error;
};

// Count lines in hexadecimal, so that the waveform plots them while it runs.
const char* const CountLine = "%08llx\n\r";

// What the panes hold at most.
const int PaneLines = 10000;

// full: the terminal and the log hold their most lines before the first byte.
SoakResult soak(long long totalBytes, int bytesPerSecond, bool full)
{
    SoakResult result;
    PromptRecorder prompts;
    PtyPrinter printer;
    if (!printer.isValid()) {
        result.error = "no pseudo-terminal";
        return result;
    }
    Tarvik w(qApp);
    w.resize(1400, 900);
    w.show();
    // Everything in view: the terminal's dock, the log pane, the waveform's dock.
    w.ui->dockWidget->show();
    w.ui->dockWidget_3->show();
    w.ui->infoWidget->show();
    w.ui->splitter->setSizes({450, 450});
    for (int i = 0; i < w.ui->tabWidget->count(); ++i)
        if (w.ui->tabWidget->widget(i)->isAncestorOf(w.ui->statusBrowser))
            w.ui->tabWidget->setCurrentIndex(i);
    if (full) {
        for (int i = 0; i < PaneLines; ++i) {
            const QByteArray line = QByteArray::number(i, 16).rightJustified(8, '0') + "\n\r";
            w.sportWindow->putData(line, false);
            w.printLog(QString::fromLatin1(line), "blue");
        }
        w.ui->statusBrowser->flush();
    }

    QComboBox* port = w.settingsDialog->ui->serialPortInfoListBox;
    port->setCurrentIndex(port->count() - 1); // "Custom"
    port->setEditText(printer.slave);
    w.settingsDialog->setBaudRate(115200);
    w.settingsDialog->updateSettings();
    w.on_actionConnect_triggered();
    if (!w.serialPort->isOpen()) {
        result.error = "the window did not connect";
        return result;
    }
    KTWaveform* wave = w.waveformWindow;
    wave->ui->runButton->click(); // samples the open link
    w.enableSportOutput();        // and the terminal shows the lines as well
    {
        // The window's first paint is not the stream's cost.
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }

    long long received = 0;
    const long long tenthBytes = totalBytes / 10;
    long long tenthStartBytes = 0;
    double cpuStart = 0;           // the tenth's second half
    long long cpuStartBytes = 0;
    double longestWait = 0;
    double longestBusy = 0;
    QEventLoop done;

    QElapsedTimer sinceTick;
    sinceTick.start();
    double tickCpu = threadCpuSeconds();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    const int tickMs = 5;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestWait = qMax(longestWait, double(sinceTick.nsecsElapsed()) / 1e6 - tickMs);
        sinceTick.restart();
        const double cpu = threadCpuSeconds();
        longestBusy = qMax(longestBusy, 1000.0 * (cpu - tickCpu));
        tickCpu = cpu;
    });
    ticker.start(tickMs);

    QObject::connect(w.serialPort, &KTSerialPort::uartReadReady, &w, [&](const QByteArray& data) {
        received += data.size();
        if (result.tenths.size() == 10)
            return;
        if (ticker.isActive() && received - tenthStartBytes >= tenthBytes / 2) {
            ticker.stop();
            cpuStart = threadCpuSeconds();
            cpuStartBytes = received;
        }
        if (received - tenthStartBytes < tenthBytes)
            return;
        const double now = threadCpuSeconds();
        Tenth t;
        t.cpuMsPerKB = 1000.0 * (now - cpuStart) / (double(received - cpuStartBytes) / 1024.0);
        t.longestWaitMs = longestWait;
        t.longestBusyMs = longestBusy;
        result.tenths.append(t);
        std::fprintf(stderr,
                     "tenth %2d: %7.3f ms CPU per KB, longest wait %7.1f ms, longest busy %6.1f ms, "
                     "terminal %d lines, log %d lines, waveform %d samples\n",
                     result.tenths.size(), t.cpuMsPerKB, t.longestWaitMs, t.longestBusyMs,
                     w.sportWindow->document()->blockCount(), w.ui->statusBrowser->document()->blockCount(),
                     wave->values.size());
        tenthStartBytes = received;
        longestWait = 0;
        longestBusy = 0;
        if (result.tenths.size() == 10) {
            done.quit();
            return;
        }
        sinceTick.restart();
        tickCpu = threadCpuSeconds();
        ticker.start(tickMs);
    });

    printer.startWriting(bytesPerSecond, -1, CountLine);
    // A bound: the printer's pace with room for a slow machine.
    const int boundMs = int(qMin<long long>(3600000, 20000 + totalBytes * 4000 / qMax(1, bytesPerSecond)));
    QTimer::singleShot(boundMs, &done, &QEventLoop::quit);
    done.exec();
    printer.stopWriting();
    if (wave->isRunning())
        wave->ui->runButton->click();
    w.on_actionDisconnect_triggered();
    if (result.tenths.size() < 10)
        result.error = QString("only %1 of %2 bytes shown in %3 s").arg(received).arg(totalBytes).arg(boundMs / 1000);
    return result;
}

long long envNumber(const char* name, long long fallback)
{
    bool ok = false;
    const long long v = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && v > 0 ? v : fallback;
}

void uartSoak(benchmark::State& state)
{
    const long long total = envNumber("SOAK_KB", 3072) * 1024;
    const int rate = int(envNumber("SOAK_RATE", 11520));
    for (auto _ : state) {
        const SoakResult r = soak(total, rate, true);
        if (!r.error.isEmpty()) {
            state.SkipWithError(qPrintable(r.error));
            return;
        }
        state.counters["first_cpu_ms_per_KB"] = r.tenths.first().cpuMsPerKB;
        state.counters["last_cpu_ms_per_KB"] = r.tenths.last().cpuMsPerKB;
        state.counters["first_wait_ms"] = r.tenths.first().longestWaitMs;
        state.counters["last_wait_ms"] = r.tenths.last().longestWaitMs;
        state.counters["first_busy_ms"] = r.tenths.first().longestBusyMs;
        state.counters["last_busy_ms"] = r.tenths.last().longestBusyMs;
        state.counters["cpu_growth"] = r.tenths.last().cpuMsPerKB / r.tenths.first().cpuMsPerKB;
    }
}

// The short run's verdict: the last tenth against the first, with room for
// a busy machine. Empty when it holds.
QString checkTenths(const SoakResult& r)
{
    if (!r.error.isEmpty())
        return r.error;
    const Tenth& first = r.tenths.first();
    const Tenth& last = r.tenths.last();
    QStringList faults;
    if (last.cpuMsPerKB > first.cpuMsPerKB * 1.5 + 0.5)
        faults << QString("CPU per KB grew from %1 to %2 ms").arg(first.cpuMsPerKB).arg(last.cpuMsPerKB);
    if (last.longestBusyMs > first.longestBusyMs * 2 + 20)
        faults << QString("longest busy stretch grew from %1 to %2 ms").arg(first.longestBusyMs).arg(last.longestBusyMs);
    if (last.longestWaitMs > first.longestWaitMs * 3 + 250)
        faults << QString("longest wait grew from %1 to %2 ms").arg(first.longestWaitMs).arg(last.longestWaitMs);
    return faults.join("; ");
}

} // namespace

BENCHMARK(uartSoak)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--check") == 0) {
        QString fault;
        for (int run = 1; run <= 2; ++run) {
            fault = checkTenths(soak(400 * 1024, 20000, false));
            if (fault.isEmpty())
                return 0;
            std::fprintf(stderr, "run %d: %s\n", run, qPrintable(fault));
        }
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    return runRows();
}
