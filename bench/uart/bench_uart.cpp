// The main window connected to a program that prints: the GUI thread's CPU
// time per KB of UART text, read at the line's pace, shown in the terminal
// pane and echoed to the log pane, both in view. Goal: the cost follows the
// bytes: the same per KB once the panes hold their most lines as while they
// fill, and far below the line time (about 87 ms per KB at 115200 baud).
// The program is a writer thread on a pseudo-terminal, so only the window's
// own work is in the figure.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "ktserialport.h"
#include "prompts.h"
#include "settingsdialog.h"
#include "tarvik.h"

namespace {

// A program printing lines on the far end of a pseudo-terminal.
class Printer
{
public:
    Printer()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        char name[128];
        if (ptsname_r(master, name, sizeof name) == 0)
            slave = QString::fromLocal8Bit(name);
    }
    ~Printer()
    {
        stopWriting();
        if (master >= 0)
            close(master);
    }
    bool isValid() const { return !slave.isEmpty(); }

    // Lines of 16 bytes ("tick 0000002a\r\n") at bytesPerSecond; 0: as fast
    // as the reader takes them, until count lines are out.
    void startWriting(int bytesPerSecond, long long count = -1)
    {
        stopWriting();
        stop = false;
        thread = std::thread([this, bytesPerSecond, count] {
            const auto start = std::chrono::steady_clock::now();
            long long sent = 0;
            for (long long line = 0; !stop && line != count; ++line) {
                char text[32];
                const int n = std::snprintf(text, sizeof text, "tick %08llx\r\n", line);
                for (int at = 0; at < n && !stop;) {
                    const ssize_t w = write(master, text + at, size_t(n - at));
                    if (w > 0)
                        at += int(w);
                    else
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                sent += n;
                if (bytesPerSecond > 0)
                    std::this_thread::sleep_until(start + std::chrono::microseconds(sent * 1000000 / bytesPerSecond));
            }
        });
    }
    void stopWriting()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    int master = -1;
    QString slave;

private:
    std::thread thread;
    std::atomic<bool> stop{false};
};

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
// state.range(1): the log pane's echo on (1) or off (0).
void uartText(benchmark::State& state)
{
    PromptRecorder prompts;
    const int rate = 115200;
    const int bytesPerSecond = rate / 10;
    const int measuredMs = 3000;
    double cpu = 0;
    double bytes = 0;
    for (auto _ : state) {
        Printer printer;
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
        const long long filled = state.range(0) * 16LL;
        if (filled > 0) {
            printer.startWriting(0, state.range(0));
            while (received < filled)
                runEvents(50);
        }
        printer.startWriting(bytesPerSecond);
        runEvents(300); // the pace settles
        const long long before = received;
        const double start = threadCpuSeconds();
        runEvents(measuredMs);
        cpu += threadCpuSeconds() - start;
        bytes += double(received - before);
        printer.stopWriting();
        w.on_actionDisconnect_triggered();
    }
    state.counters["KB_per_s"] = bytes / 1024.0 / (measuredMs / 1000.0) / double(state.iterations());
    state.counters["cpu_ms_per_KB"] = bytes > 0 ? 1000.0 * cpu / (bytes / 1024.0) : 0;
    state.counters["cpu_pct"] = 100.0 * cpu / (measuredMs / 1000.0) / double(state.iterations());
}

} // namespace

BENCHMARK(uartText)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
