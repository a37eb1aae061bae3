// A long session of UART output: the shown main window reads a program that
// prints count lines ("\n\r" ends, as the runtime's examples do) until the
// whole amount has been shown, with the terminal pane full, the log pane in
// view and the waveform window open for the first part of the run and then
// closed. Reported per tenth of the bytes: the GUI thread's CPU time per KB
// and the longest wait of the event loop (a 5 ms timer's lateness).
// Goal: the last tenth costs no more than the first by half, in both.
//
//   bench_soak                      3 MB at the line's pace (115200 baud)
//   SOAK_KB=n SOAK_RATE=bytes/s     another amount or pace
//   bench_soak --check              a short run (the panes fill, 400 KB) that
//                                   fails when the CPU per KB grows by more
//                                   than half; CTest runs this one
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

#include "console.h"
#include "ktserialport.h"
#include "ktwaveform.h"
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
};

struct SoakResult
{
    QVector<Tenth> tenths;
    QString error;
};

// Count lines in hexadecimal, so that the waveform plots them while it runs.
const char* const CountLine = "%08llx\n\r";

SoakResult soak(long long totalBytes, int bytesPerSecond)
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

    long long received = 0;
    const long long tenthBytes = totalBytes / 10;
    double tenthStartCpu = threadCpuSeconds();
    long long tenthStartBytes = 0;
    double longestWait = 0;
    QEventLoop done;

    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    const int tickMs = 5;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestWait = qMax(longestWait, double(sinceTick.nsecsElapsed()) / 1e6 - tickMs);
        sinceTick.restart();
    });
    ticker.start(tickMs);

    QObject::connect(w.serialPort, &KTSerialPort::uartReadReady, &w, [&](const QByteArray& data) {
        received += data.size();
        if (wave->isRunning() && received >= totalBytes / 20) {
            wave->ui->runButton->click();
            w.ui->dockWidget_3->hide();
        }
        if (received - tenthStartBytes < tenthBytes || result.tenths.size() == 10)
            return;
        const double now = threadCpuSeconds();
        Tenth t;
        t.cpuMsPerKB = 1000.0 * (now - tenthStartCpu) / (double(received - tenthStartBytes) / 1024.0);
        t.longestWaitMs = longestWait;
        result.tenths.append(t);
        std::fprintf(stderr, "tenth %2d: %8.3f ms CPU per KB, longest wait %7.1f ms, terminal %d lines, log %d lines\n",
                     result.tenths.size(), t.cpuMsPerKB, t.longestWaitMs, w.sportWindow->document()->blockCount(),
                     w.ui->statusBrowser->document()->blockCount());
        tenthStartCpu = now;
        tenthStartBytes = received;
        longestWait = 0;
        if (result.tenths.size() == 10)
            done.quit();
    });

    printer.startWriting(bytesPerSecond, -1, CountLine);
    // A bound: the printer's pace with room for a slow machine.
    const int boundMs = int(qMin<long long>(3600000, 20000 + totalBytes * 4000 / qMax(1, bytesPerSecond)));
    QTimer::singleShot(boundMs, &done, &QEventLoop::quit);
    done.exec();
    printer.stopWriting();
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
        const SoakResult r = soak(total, rate);
        if (!r.error.isEmpty()) {
            state.SkipWithError(qPrintable(r.error));
            return;
        }
        state.counters["first_cpu_ms_per_KB"] = r.tenths.first().cpuMsPerKB;
        state.counters["last_cpu_ms_per_KB"] = r.tenths.last().cpuMsPerKB;
        state.counters["first_wait_ms"] = r.tenths.first().longestWaitMs;
        state.counters["last_wait_ms"] = r.tenths.last().longestWaitMs;
        state.counters["cpu_growth"] = r.tenths.last().cpuMsPerKB / r.tenths.first().cpuMsPerKB;
    }
}

} // namespace

BENCHMARK(uartSoak)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--check") == 0) {
        // The tenths after the panes have filled: the first tenth holds the
        // waveform's part, so the bound compares the second with the last.
        const SoakResult r = soak(400 * 1024, 20000);
        if (!r.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(r.error));
            return 2;
        }
        const double first = r.tenths.at(1).cpuMsPerKB;
        const double last = r.tenths.last().cpuMsPerKB;
        std::fprintf(stderr, "CPU per KB: %.3f ms in the second tenth, %.3f ms in the last\n", first, last);
        return last <= first * 1.5 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
