// A 64 KB image loaded on each road against the simulated MCU. Reported per
// road: bytes on the wire per image byte, the protocol's own minimum for that
// image, the extra in percent (goal: at most 2), and the program's CPU time
// per KB (goal: far below the line time at 921600 baud, about 11 ms per KB).
// The peer runs in the same thread, so its CPU time is counted too. The
// personas greet as the boot ROM of the project's technology (Y5) does; the
// Halvo roads Connect through the adapter ("Use Debug Interface" ticked). A
// road that loaded nothing fails, and so does the program (exit code 1).
//
// BM_UploadRecord/0/N  an upload, through the shown window on the monitor
//                   2.0 road, of a Build Debug's image whose record beside
//                   it names N sources (none of them in the folder now);
// BM_UploadRecord/1/MB  of one whose record names one file of MB megabytes
//                   in 100 spellings (./big.bin, .//big.bin, ...) and two
//                   files outside the project folder.
//                   "upload_gap_ms": the window's longest wait (a 10 ms
//                   timer) from the upload until the load is reported and
//                   the line of the sources changed since the build is said;
//                   "peak_mb", "idle_mb": resident at the peak from the
//                   upload and 1 s after; "record_mb": the record's size.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <ctime>
#include <functional>
#include <memory>

#include "../common/measuredrows.h"
#include "../common/residentsize.h"
#include "../common/timerwaits.h"
#include "bootloaderdialog.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "recordfile.h"
#include "mcupeer.h"
#include "persona_bootrom.h"
#include "persona_flashwriter.h"
#include "persona_halvo.h"
#include "persona_monitor.h"
#include "prompts.h"
#include "settingsdialog.h"
#include "tarvik.h"
#include "tarvikform.h"

namespace {

const int ImageBytes = 64 * 1024;

QByteArray benchImage()
{
    QByteArray image(ImageBytes, '\0');
    quint32 x = 0x12345678u;
    for (int i = 0; i < ImageBytes; ++i) {
        x = x * 1103515245u + 12345u;
        image[i] = char(x >> 24);
    }
    image[0] = image[1] = image[2] = 0;
    image[3] = 8;  // a counted image: eight header words
    return image;
}

// Length of a command that carries `words` word texts after its head.
qint64 wordCommand(int headLength, int words)
{
    return headLength + 9LL * words + 1;
}

// The project's technology, Y5: the personas greet as its boot ROM does.
const char* const ProjectTech = "Y5";
const int ProjectTechIndex = 3;

struct Road
{
    const char* name;
    int connectionKind;
    int loadMode;
    int romVersion;
    bool halvoBox;     // "Load to Halvo"
    bool viaAdapter;   // Connect through the Halvo adapter ("Use Debug Interface")
    int rate;
    std::function<McuPersona*()> persona;
    // The bytes the road's protocol needs for this image.
    std::function<qint64(const QByteArray&)> minimum;
};

// Words of the program after the counted header.
int programWords(const QByteArray& image)
{
    return image.size() / 4 - int(Tarvik::imageHeaderCount(image)) - 1;
}

qint64 flashWriterMinimum(const QByteArray& image)
{
    const int words = programWords(image);
    qint64 n = 1 + 6 * 9;  // "l", six words with their separators and the "\r"
    for (int first = 0; first < words; first += 256) {
        const int count = qMin(256, words - first);
        n += wordCommand(1 + 8 + 1 + QByteArray::number(count, 16).size(), count);
    }
    return n + 1;  // "e"
}

// A word-carrying monitor command at 10000000: letter, address, blank, count.
qint64 codeCommand(int words)
{
    return wordCommand(1 + 8 + 1 + QByteArray::number(words, 16).size(), words);
}

const qint64 FlashOn = 12 + 15;   // "r1f800004 1\r", "w1f800004 1 40\r"
const qint64 FlashOff = 12 + 14;  // "r1f800004 1\r", "w1f800004 1 0\r"

int headerCount(const QByteArray& image)
{
    return int(Tarvik::imageHeaderCount(image));
}

qint64 romMenuMinimum(const QByteArray& image)
{
    const qint64 code = image.size() - 4 - 4 * headerCount(image);
    // erase write, flash on, file receive, read back, flash off: then the raw code
    return (1 + 9 + 2) + (1 + 9 + 3) + (1 + 9) + (1 + 9) + (1 + 9 + 2) + code;
}

qint64 monitor2Minimum(const QByteArray& image)
{
    return 14 + FlashOn + codeCommand(programWords(image)) + FlashOff + 12;  // erase, code, "r10000000 1\r"
}

// The reset request is 11 07 on 3.0 and 11 07 00 on 4.0.
qint64 monitorCountedMinimum(const QByteArray& image, int reset)
{
    const int n = headerCount(image);
    const int code = programWords(image);
    // reset, "0", flash on, "w1F800b07 1 A5\r", "r10300000 1\r", NRV, erase, code, flash off
    return reset + 1 + FlashOn + 15 + 12 + codeCommand(n) + 14 + codeCommand(code) + FlashOff;
}

qint64 halvoMinimum(const QByteArray& image)
{
    const int code = programWords(image);
    const qint64 erase = 1 + 8 + 1 + Tarvik::eraseBlockCount(code).size() + 1;
    return erase + codeCommand(code);
}

qint64 flashMinimum(const QByteArray& image)
{
    // reset 11 07, load start 04, flash on, code after the counted header, six header words, flash off
    return 2 + 1 + FlashOn + codeCommand(programWords(image)) + codeCommand(6) + FlashOff;
}

qint64 flashRomMinimum(const QByteArray& image)
{
    return 2 + 1 + FlashOn + codeCommand(programWords(image)) + FlashOff;
}

McuPersona* monitor(int generation)
{
    auto* m = new MonitorPersona(generation, ProjectTechIndex);
    m->memory.flashSize = 0x40000;
    return m;
}

// The adapter as Connect finds it after a power-on (listening at 9600).
McuPersona* halvo()
{
    return new HalvoPersona(9600);
}

// The serial settings name the peer's line under "Custom" at `rate`, "Use
// Debug Interface" ticked, and Connect is clicked, as a user reaches the
// adapter; false when Connect found none.
bool connectThroughAdapter(Tarvik& w, const McuPeer& peer, int rate)
{
    SettingsDialogForm* f = w.settingsDialog->ui;
    f->serialPortInfoListBox->setCurrentIndex(f->serialPortInfoListBox->count() - 1);
    f->serialPortInfoListBox->setEditable(true);
    f->serialPortInfoListBox->setEditText(peer.slavePath());
    w.settingsDialog->updateSettings();
    w.settingsDialog->setBaudRate(rate);
    w.ui->useDebugInterface->setChecked(true);
    w.ui->sportconbtn->click();
    return w.halvoConnected();
}

McuPersona* bootRom()
{
    auto* rom = new BootRomPersona;
    rom->memory.flashSize = 0x40000;
    rom->quietMs = 50;
    return rom;
}

void runRoad(benchmark::State& state, const Road& road)
{
    PromptRecorder prompts;
    QTemporaryDir dir;
    const QByteArray image = benchImage();
    const QString file = dir.filePath("image.bin");
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(image);
    }
    qint64 wire = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        McuPeer peer;
        std::unique_ptr<McuPersona> persona(road.persona());
        peer.setPersona(persona.get());
        Tarvik w(qApp);
        w.setProject(new KTProject(&w));
        w.project->setTech(ProjectTech);
        w.connectionKind = road.connectionKind;
        w.loadMode = road.loadMode;
        if (road.viaAdapter) {
            if (!measured(state, connectThroughAdapter(w, peer, road.rate), "Connect found no Halvo adapter"))
                break;
        } else {
            w.serialPort->setSettings(peer.slavePath(), road.rate, QSerialPort::Data8, QSerialPort::NoParity,
                                      QSerialPort::OneStop, QSerialPort::NoFlowControl);
            w.serialPort->openPort();
            QObject::connect(w.serialPort, &KTSerialPort::uartReadReady, &w, &Tarvik::writeUartConsole,
                             Qt::QueuedConnection);
        }
        w.setMCUState(1);
        w.romVersion = road.romVersion;
        w.loadDialog->halvoBox->setChecked(road.halvoBox);
        w.loadAddress = "10000000";
        w.setFlashRange(0x10000000, 0x40000);
        const qint64 before = peer.received().size();  // Connect's own bytes
        const std::clock_t start = std::clock();
        w.uploadProgram("32", "10000000", file, road.rate);
        cpuSeconds += double(std::clock() - start) / CLOCKS_PER_SEC;
        wire += peer.received().size() - before;
        const QString out = w.ui->textBrowser->toPlainText();
        if (road.viaAdapter)
            w.on_actionDisconnect_triggered();
        else
            w.serialPort->closePort();
        if (!measured(state, out.contains(" line code to "), qPrintable("nothing loaded: " + out.right(300))))
            break;
    }
    if (state.error_occurred())
        return;
    const double loads = double(state.iterations());
    const qint64 minimum = road.minimum(image);
    state.counters["wire_per_byte"] = wire / loads / image.size();
    state.counters["minimum_per_byte"] = double(minimum) / image.size();
    state.counters["extra_pct"] = 100.0 * (wire / loads - minimum) / minimum;
    state.counters["cpu_ms_per_KB"] = 1000.0 * cpuSeconds / loads / (image.size() / 1024.0);
}

const Road roads[] = {
    {"ROM 1.0 menu", 0, 0, 1, false, false, 921600, bootRom, romMenuMinimum},
    {"monitor 2.0", 0, 0, 2, false, false, 921600, [] { return monitor(2); }, monitor2Minimum},
    {"monitor 3.0", 0, 0, 3, false, false, 921600, [] { return monitor(3); },
     [](const QByteArray& image) { return monitorCountedMinimum(image, 2); }},
    {"monitor 4.0", 0, 0, 4, false, false, 921600, [] { return monitor(4); },
     [](const QByteArray& image) { return monitorCountedMinimum(image, 3); }},
    {"Halvo PROG", 0, 4, 2, false, true, 921600, halvo, halvoMinimum},
    {"Load to Halvo", 0, 0, 2, true, true, 921600, halvo, halvoMinimum},
    {"FLASH", 0, 1, 2, false, false, 921600, [] { return monitor(2); }, flashMinimum},
    {"FLASH_ROM", 0, 2, 2, false, false, 921600, [] { return monitor(2); }, flashRomMinimum},
    {"flash writer (JTAG)", 1, 0, 0, false, false, 1500000, [] { return new FlashWriterPersona; },
     flashWriterMinimum},
};

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

void BM_UploadRecord(benchmark::State& state)
{
    const bool spellings = state.range(0) == 1;
    PromptRecorder prompts;
    QTemporaryDir dir;
    // A small counted image: the load is short, the record's read is not.
    QByteArray image(4096, '\x5a');
    image[0] = image[1] = image[2] = 0;
    image[3] = 8;
    const QString file = dir.filePath("debug/big.bin");
    writeBytes(file, image);
    DebugRecord record;
    record.debugTablesValid = true;
    if (spellings) {
        QByteArray big;
        for (int i = 0; big.size() < state.range(1) << 20; ++i)
            big += "#define REG_" + QByteArray::number(i) + " 0x" + QByteArray::number(i % 4096, 16) + "\n";
        writeBytes(dir.filePath("big.bin"), big);
        for (int i = 0; i < 100; ++i)
            record.debugSourceDigests.insert(("." + QString("/").repeated(1 + i / 10)).repeated(1 + i % 10) + "big.bin",
                                             RecordFile::digestOf("as built"));
        record.debugSourceDigests.insert("/etc/passwd", RecordFile::digestOf("as built"));
        record.debugSourceDigests.insert("../../outside.c", RecordFile::digestOf("as built"));
    } else {
        for (int i = 0; i < state.range(1); ++i) {
            const QString name = QString("src/f%1.c").arg(i, 7, 10, QChar('0'));
            record.debugSourceDigests.insert(name, RecordFile::digestOf(name.toUtf8()));
        }
    }
    QString error;
    if (!RecordFile::write(dir.path(), file, RecordFile::Owner{"big", "big", "debug/big.bin"},
                           RecordFile::digestOf(image), record, &error))
        state.SkipWithError(qPrintable(error));
    record = DebugRecord();
    const Road& road = roads[1];   // monitor 2.0
    for (auto _ : state) {
        McuPeer peer;
        std::unique_ptr<McuPersona> persona(road.persona());
        peer.setPersona(persona.get());
        Tarvik w(qApp);
        w.resize(1000, 700);
        w.show();
        w.setProject(new KTProject(&w));
        w.project->setTech(ProjectTech);
        w.project->path = dir.path();
        w.project->name = "big";
        w.project->target = "big";
        w.connectionKind = road.connectionKind;
        w.loadMode = road.loadMode;
        w.serialPort->setSettings(peer.slavePath(), road.rate, QSerialPort::Data8, QSerialPort::NoParity,
                                  QSerialPort::OneStop, QSerialPort::NoFlowControl);
        w.serialPort->openPort();
        w.setMCUState(1);
        w.romVersion = road.romVersion;
        w.loadAddress = "10000000";
        w.setFlashRange(0x10000000, 0x40000);
        QCoreApplication::processEvents();
        TimerWaits waits;
        resetPeak();
        waits.start();
        w.uploadProgram("32", "10000000", file, road.rate);
        const auto said = [&w] { return w.ui->textBrowser->toPlainText().contains("changed since the Build Debug"); };
        for (QElapsedTimer t; !t.isValid() || (!said() && t.elapsed() < 120000);) {
            if (!t.isValid())
                t.start();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        state.counters["upload_gap_ms"] = double(waits.stop());
        state.counters["peak_mb"] = residentMb(true);
        for (QElapsedTimer idle; !idle.isValid() || idle.elapsed() < 1000;) {
            if (!idle.isValid())
                idle.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        state.counters["idle_mb"] = residentMb(false);
        const QString out = w.ui->textBrowser->toPlainText();
        if (!out.contains(" line code to ") || !said())
            state.SkipWithError(qPrintable(out.right(400)));
        else if (out.contains("passwd") || out.contains("outside.c"))
            state.SkipWithError("a file outside the project was named");
        w.serialPort->closePort();
    }
    state.counters["record_mb"] = double(QFileInfo(RecordFile::pathFor(file)).size()) / (1 << 20);
    if (!prompts.records.isEmpty())
        state.SkipWithError(qPrintable(prompts.texts().join("|")));
}
BENCHMARK(BM_UploadRecord)
    ->Args({0, 6500})
    ->Args({0, 65000})
    ->Args({1, 6})
    ->Args({1, 60})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (const Road& road : roads)
        benchmark::RegisterBenchmark(road.name, [&road](benchmark::State& s) { runRoad(s, road); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    return runRows();
}
