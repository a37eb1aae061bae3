// The debug record kept beside an image, read back as an upload reads it:
//   BM_ReadRecord/W    a record of W code words of C, each with its source and
//                      listing line as a Build Debug keeps them (32768 words fill
//                      the 128 KB flash); counters "file_mb" and "rss_mb" (the
//                      process's peak resident size)
//   BM_RefuseLarge     a record of 1,000 MB beside the image: refused unread
//   BM_ChangedSources/N  the line an upload prints of a record naming N
//                      sources, none of them the project's now (a crafted
//                      record): time on the window's thread and "line_kb"
//   BM_ChangedSourcesRead/MB  the same of a project's own record, its files
//                      (a header of MB megabytes) read again to see which
//                      changed: the time on the window's thread and
//                      "read_peak_mb" (peak resident size above that before)
#include "../common/measuredrows.h"
#include "recordfile.h"
#include "../common/residentsize.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <utility>

namespace {

const QByteArray Image = "image";
const RecordFile::Owner Owner{"big", "big", "debug/big.bin"};

DebugRecord program(int words)
{
    DebugRecord r;
    r.debugTablesValid = true;
    QString assembly;
    for (int i = 0; i < words; ++i) {
        const QString n = QString::number(i);
        CodeWordRecord w{0, i / 3 + 1, OtherLine, i / 40, QString(), QString(),
                         n + ":main.c        ****     total = add(total, values[" + n + "] * gain);",
                         n + " 00a4 8FC20010 \t\tlw\t$2,16($fp)", "main.c", false, {}};
        r.fileCodeWords["main.c"].append(w);
        r.codeWords.append(w);
        assembly += w.sourceText + "\n" + w.codeText + "\n";
        if (i % 3 == 0)
            r.lineAddresses["main.c"].append(QString::number(0x10000000 + 4 * i, 16));
        if (i % 40 == 0) {
            r.functions.append(FunctionRecord{"f" + n, "main.c", i / 3, i / 3 + 12, QString::number(0x10000000 + 4 * i, 16),
                                              QString::number(0x10000000 + 4 * i + 156, 16), QString()});
            r.functionIndex.insert("f" + n, r.functions.size() - 1);
        }
    }
    r.assemblyTexts.insert("main.c", assembly);
    return r;
}

long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void BM_ReadRecord(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString image = dir.filePath("debug/big.bin");
    QDir().mkpath(dir.filePath("debug"));
    QFile bin(image);
    bin.open(QIODevice::WriteOnly);
    bin.write(Image);
    bin.close();
    QString error;
    if (!measured(state,
                  RecordFile::write(dir.path(), image, Owner, RecordFile::digestOf(Image), program(int(state.range(0))),
                                    &error),
                  qPrintable("the record was not written: " + error)))
        return;
    for (auto _ : state) {
        DebugRecord read;
        if (RecordFile::read(image, Owner, RecordFile::digestOf(Image), &read) != RecordFile::Found::Loaded)
            state.SkipWithError("the record was not read");
        else if (!measured(state, read.codeWords.size() == state.range(0), "the record read back holds no program"))
            break;
    }
    state.counters["file_mb"] = double(QFileInfo(RecordFile::pathFor(image)).size()) / (1 << 20);
    state.counters["rss_mb"] = double(peakRssMb());
}
BENCHMARK(BM_ReadRecord)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);

void BM_RefuseLarge(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString image = dir.filePath("debug/big.bin");
    QDir().mkpath(dir.filePath("debug"));
    QFile record(RecordFile::pathFor(image));
    record.open(QIODevice::WriteOnly);
    record.resize(qint64(1000) << 20);
    record.close();
    for (auto _ : state) {
        DebugRecord read;
        if (RecordFile::read(image, Owner, RecordFile::digestOf(Image), &read) != RecordFile::Found::TooLarge)
            state.SkipWithError("the record was not refused");
    }
    state.counters["rss_mb"] = double(peakRssMb());
}
BENCHMARK(BM_RefuseLarge)->Unit(benchmark::kMillisecond);

void BM_ChangedSources(benchmark::State& state)
{
    DebugRecord record;
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i) {
        const QString name = QString("src/f%1.c").arg(i, 7, 10, QChar('0'));
        record.debugSourceDigests.insert(name, RecordFile::digestOf(name.toUtf8()));
    }
    const QHash<QString, QByteArray> now{{"main.c", RecordFile::digestOf("int main;")}};
    qint64 lineBytes = 0;
    for (auto _ : state) {
        const QString line = RecordKeeper::changedLine(RecordKeeper::changedSources(record, now));
        lineBytes = line.size();
    }
    if (!measured(state, lineBytes > 0, "no changed source was named"))
        return;
    state.counters["line_kb"] = double(lineBytes) / 1024;
    state.counters["rss_mb"] = double(peakRssMb());
}
BENCHMARK(BM_ChangedSources)->Arg(130000)->Arg(1300000)->Unit(benchmark::kMillisecond);

// The same line of a project's own record, its files read again to see
// which changed since (as at Upload, Debugger on and a save): a source and
// a header of MB megabytes of #defines, the source changed since.
void BM_ChangedSourcesRead(benchmark::State& state)
{
    QTemporaryDir dir;
    QByteArray header;
    for (int i = 0; header.size() < state.range(0) << 20; ++i)
        header += "#define REG_" + QByteArray::number(i) + " 0x" + QByteArray::number(i % 4096, 16) + "\n";
    const QByteArray source = "#include \"regs.h\"\nint main(void)\n{\n    return 0;\n}\n";
    for (const auto& [name, text] : {std::pair{"regs.h", header}, std::pair{"main.c", source}}) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
    DebugRecord record;
    record.debugSourceDigests.insert("regs.h", RecordFile::digestOf(header));
    record.debugSourceDigests.insert("main.c", RecordFile::digestOf("int main;"));
    header = QByteArray();
    malloc_trim(0);   // what the header took is not counted as the reads' room
    const double before = residentMb(false);
    resetPeak();
    QString line;
    for (auto _ : state)
        line = RecordKeeper::changedSources(record, dir.path());
    if (line != "main.c")
        state.SkipWithError(qPrintable("the line named " + line));
    state.counters["files_mb"] = double(state.range(0));
    state.counters["read_peak_mb"] = residentMb(true) - before;
}
BENCHMARK(BM_ChangedSourcesRead)->Arg(6)->Arg(24)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    return runRows();
}
