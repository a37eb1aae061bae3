// The debug record beside an image: every field comes back as written; a
// crafted or oversized file is refused as damaged in bounded time and
// memory; and each way an image reaches an upload takes the record of its
// own project's Build Debug, or none, the one kept for the session included.
#include <QtTest>

#include <QDataStream>
#include <QProcess>
#include <QTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <type_traits>
#include <utility>

#include "besidewindow.h"
#include "recordfile.h"

namespace {

// Each struct's fields, for comparing records without the code under test.
auto fields(const TypeNode& n)
{
    return std::tie(n.name, n.kind, n.size, n.count, n.bitLow, n.bitHigh, n.names, n.members, n.offsets, n.align,
                    n.isArray, n.innerCounts, n.isSigned);
}
auto fields(const BlockDeclaration& d) { return std::tie(d.name, d.line, d.endLine, d.blockLine, d.node, d.isStatic); }
auto fields(const FunctionRecord& f)
{
    return std::tie(f.name, f.file, f.line, f.endLine, f.startAddress, f.endAddress, f.unit);
}
auto fields(const CodeWordRecord& w)
{
    return std::tie(w.fileIndex, w.line, w.lineKind, w.functionIndex, w.targetAddress, w.target, w.sourceText,
                    w.codeText, w.file, w.midLine, w.tableTargets);
}
auto fields(const DataSymbol& d) { return std::tie(d.section, d.offset, d.scope, d.function, d.variable, d.line); }
auto fields(const ScopedLocal& l) { return std::tie(l.name, l.line, l.offset); }
auto tableFields(const DebugTables& t)
{
    return std::tie(t.debugSourceFiles, t.objectSources, t.lineAddresses, t.variables, t.functions, t.functionIndex,
                    t.fileCodeWords, t.codeWords, t.labelAddresses, t.textAddresses, t.buildOutput, t.assemblyTexts,
                    t.assemblyLines, t.dataSymbols, t.staticFunctions, t.scopedLocals, t.debugBuildStarted);
}
auto ownFields(const DebugRecord& r)
{
    return std::tie(r.declarations, r.types, r.blockDeclarations, r.defines, r.debugTablesValid, r.debugSourceDigests);
}

// How many fields an aggregate has: the most initializers it takes, each
// converting to any field's type.
struct AnyField
{
    template <class T> operator T() const;
};
template <class T, class... A> constexpr auto takes(int) -> decltype(T{std::declval<A>()...}, true) { return true; }
template <class T, class... A> constexpr bool takes(...) { return false; }
template <class T, class... A> constexpr int fieldCount()
{
    if constexpr (takes<T, A..., AnyField>(0))
        return fieldCount<T, A..., AnyField>();
    else
        return int(sizeof...(A));
}
template <class T> constexpr int listed()
{
    return int(std::tuple_size<decltype(fields(std::declval<const T&>()))>::value);
}
// A field added to a record must be added to the lists above, and then to
// what the record file writes, or the round trip below fails.
static_assert(fieldCount<TypeNode>() == listed<TypeNode>() && fieldCount<BlockDeclaration>() == listed<BlockDeclaration>()
                  && fieldCount<FunctionRecord>() == listed<FunctionRecord>()
                  && fieldCount<CodeWordRecord>() == listed<CodeWordRecord>()
                  && fieldCount<DataSymbol>() == listed<DataSymbol>() && fieldCount<ScopedLocal>() == listed<ScopedLocal>(),
              "a field of a debug record is not compared");
static_assert(fieldCount<DebugTables>() == int(std::tuple_size<decltype(tableFields(DebugTables()))>::value)
                  && fieldCount<DebugRecord>() == 1 + int(std::tuple_size<decltype(ownFields(DebugRecord()))>::value),
              "a field of the debug tables is not compared");

} // namespace

bool operator==(const TypeNode& a, const TypeNode& b) { return fields(a) == fields(b); }
bool operator==(const BlockDeclaration& a, const BlockDeclaration& b) { return fields(a) == fields(b); }
bool operator==(const FunctionRecord& a, const FunctionRecord& b) { return fields(a) == fields(b); }
bool operator==(const CodeWordRecord& a, const CodeWordRecord& b) { return fields(a) == fields(b); }
bool operator==(const DataSymbol& a, const DataSymbol& b) { return fields(a) == fields(b); }
bool operator==(const ScopedLocal& a, const ScopedLocal& b) { return fields(a) == fields(b); }

namespace {

// Every field away from its default.
TypeNode typeNode(int depth)
{
    TypeNode n{"t", Struct, 8, 2, 1, 3, {"a", "b"}, {}, {0, 4}, 4, true, {2, 3}, true};
    if (depth > 0)
        n.members = {typeNode(depth - 1)};
    return n;
}

DebugRecord everyField()
{
    DebugRecord r;
    r.debugSourceFiles = {"main.c", "lib/util.s"};
    r.objectSources = {{"debug/main.o", "main.c"}};
    r.lineAddresses = {{"main.c", {"", "10000040"}}};
    r.variables["main.c"]["main"]["count"] = "-8";
    r.functions = {FunctionRecord{"main", "main.c", 7, 12, "10000040", "10000080", "inl.h"}};
    r.functionIndex = {{"main", 0}};
    const CodeWordRecord word{0, 8, CallLine, 0, "10000100", "add", "8:main.c **** add();", "jal add", "main.c",
                              true, {"10000200"}};
    r.fileCodeWords = {{"main.c", {word}}};
    r.codeWords = {word, CodeWordRecord()};
    r.labelAddresses = {{"$L2", "0010"}};
    r.textAddresses = {{"main.c", "0x10000040"}};
    r.buildOutput = "left over";
    r.assemblyTexts = {{"main.c", "1 .text\n"}};
    r.assemblyLines = {{"main.c", {{8, 3}}}};
    r.dataSymbols["main.c"]["calls.0"] = DataSymbol{".bss", "4", DataSymbol::Function, "main", "calls", 9};
    r.staticFunctions = {{"main.c", {"helper"}}};
    r.scopedLocals["main.c"]["main"] = {ScopedLocal{"i", 10, "-12"}};
    r.debugBuildStarted = true;
    r.declarations["main.c"]["main"]["p"] = typeNode(2);
    r.types["struct pt"] = typeNode(1);
    r.blockDeclarations["main.c"]["main"] = {BlockDeclaration{"i", 10, 14, 9, typeNode(0), true}};
    r.defines = {{"LIMIT", "500"}};
    r.debugTablesValid = true;
    r.debugSourceDigests = {{"main.c", QByteArray("digest")}};
    return r;
}

bool sameRecord(const DebugRecord& a, const DebugRecord& b)
{
    return tableFields(a) == tableFields(b) && ownFields(a) == ownFields(b);
}

const QByteArray Image = "image bytes of the Build Debug";
const RecordFile::Owner Project{"alpha", "alpha", "debug/alpha.bin"};

void writeFile(const QString& file, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// A record file of the given content, its digests right, as someone who
// knows the layout writes it.
QByteArray craftedFile(const QByteArray& fieldBytes, const RecordFile::Owner& owner = Project)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << owner.project << owner.target << owner.image;
        out.writeRawData(fieldBytes.constData(), fieldBytes.size());
    }
    QByteArray bytes = "TARVIK DEBUG RECORD\n";
    QDataStream out(&bytes, QIODevice::Append);
    out.setVersion(QDataStream::Qt_5_15);
    out << qint32(2) << RecordFile::digestOf(Image) << RecordFile::digestOf(payload) << payload;
    return bytes;
}

// The record's fields up to its types, all empty.
void emptyTablesAndDeclarations(QDataStream& out)
{
    for (int i = 0; i < 10; ++i)
        out << quint32(0);
    out << QString();
    for (int i = 0; i < 5; ++i)
        out << quint32(0);
    out << false << quint32(0);
}

// A type whose members nest depth deep, in the types table.
QByteArray deepType(int depth)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    emptyTablesAndDeclarations(out);
    out << quint32(1) << QString("deep");
    for (int level = 0; level < depth; ++level)
        out << QString() << qint32(Struct) << qint32(4) << qint32(0) << qint32(-1) << qint32(-1) << quint32(0)
            << quint32(level + 1 < depth ? 1 : 0);
    for (int level = 0; level < depth; ++level)
        out << quint32(0) << qint32(4) << false << quint32(0) << false;
    out << quint32(0) << quint32(0) << true << quint32(0);
    return bytes;
}

// The program's code words said to be count, followed by bytes zeros.
QByteArray codeWordCount(quint32 count, int bytes)
{
    QByteArray fieldBytes;
    QDataStream out(&fieldBytes, QIODevice::WriteOnly);
    for (int i = 0; i < 7; ++i)
        out << quint32(0);
    out << count;
    return fieldBytes + QByteArray(bytes, '\0');
}

} // namespace

class TestRecordFile : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    int rows = 0;

private slots:
    void roundTrip()
    {
        const QString image = tmp.filePath("round/debug/alpha.bin");
        writeFile(image, Image);
        const DebugRecord written = everyField();
        QString error;
        QVERIFY2(RecordFile::write(tmp.filePath("round"), image, Project, RecordFile::digestOf(Image), written, &error),
                 qPrintable(error));
        DebugRecord read;
        QCOMPARE(RecordFile::read(image, Project, RecordFile::digestOf(Image), &read), RecordFile::Found::Loaded);
        QVERIFY(sameRecord(read, written));
        // Each field set: a field lost on the way would have compared equal.
        QVERIFY(!sameRecord(DebugRecord(), written));
    }

    void refused_data()
    {
        QTest::addColumn<int>("depth");          // a type nested that deep
        QTest::addColumn<qint64>("codeWords");   // or the code words said to be that many over zeros
        QTest::addColumn<int>("zeros");
        QTest::addColumn<qint64>("size");        // or a sparse file of that many bytes
        QTest::addColumn<QString>("project");    // the project, target and image the record names
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("found");
        const int damaged = int(RecordFile::Found::Damaged), loaded = int(RecordFile::Found::Loaded);
        const int otherProject = int(RecordFile::Found::OtherProject);
        const QString alpha = Project.project, image = Project.image;
        QTest::newRow("type nested 400,000 deep")
            << 400000 << qint64(-1) << 0 << qint64(0) << alpha << alpha << image << damaged;
        QTest::newRow("type nested as deep as a record holds")
            << RecordFile::typeDepthLimit << qint64(-1) << 0 << qint64(0) << alpha << alpha << image << loaded;
        QTest::newRow("code word count 30,000,000 over as many zeros")
            << 0 << qint64(30000000) << 30000000 << qint64(0) << alpha << alpha << image << damaged;
        QTest::newRow("code word count beyond the bytes left")
            << 0 << qint64(1000) << 100 << qint64(0) << alpha << alpha << image << damaged;
        QTest::newRow("record of 1,000 MB") << 0 << qint64(-1) << 0 << (qint64(1000) << 20) << alpha << alpha << image
                                            << int(RecordFile::Found::TooLarge);
        QTest::newRow("record of another project")
            << 1 << qint64(-1) << 0 << qint64(0) << "beta" << "beta" << image << otherProject;
        // The same bytes' record written beside another path of the
        // folder: read, and taken when its sources are the project's.
        QTest::newRow("record of another image of the project")
            << 1 << qint64(-1) << 0 << qint64(0) << alpha << alpha << "release/alpha.bin"
            << int(RecordFile::Found::Moved);
        // The folder copied and its project file renamed: the target and
        // the image in the folder are the same, the record is its own.
        QTest::newRow("record of the project before its project file was renamed")
            << 1 << qint64(-1) << 0 << qint64(0) << "alpha-v1" << alpha << image << loaded;
        QTest::newRow("record of another target, same project file name")
            << 1 << qint64(-1) << 0 << qint64(0) << alpha << "beta" << image << otherProject;
    }
    void refused()
    {
        QFETCH(int, depth);
        QFETCH(qint64, codeWords);
        QFETCH(int, zeros);
        QFETCH(qint64, size);
        QFETCH(QString, project);
        QFETCH(QString, target);
        QFETCH(QString, image);
        QFETCH(int, found);
        const QString file = tmp.filePath(QString("refused%1/debug/alpha.bin").arg(++rows));
        writeFile(file, Image);
        const RecordFile::Owner owner{project, target, image};
        writeFile(RecordFile::pathFor(file), size > 0 ? QByteArray()
                                             : craftedFile(codeWords >= 0 ? codeWordCount(quint32(codeWords), zeros)
                                                                          : deepType(depth),
                                                           owner));
        if (size > 0)
            QVERIFY(QFile::resize(RecordFile::pathFor(file), size));
        DebugRecord read;
        QCOMPARE(int(RecordFile::read(file, Project, RecordFile::digestOf(Image), &read)), found);
        QCOMPARE(read.debugTablesValid, found == loaded() || found == int(RecordFile::Found::Moved));
    }

    // Another user of a shared folder renames a pipe and the record over
    // each other while it is read: no read waits on the pipe, each one takes
    // the record or refuses what it found.
    void pipeSwappedIn()
    {
        const QString folder = tmp.filePath("swapped");
        const QString image = folder + "/debug/alpha.bin";
        writeFile(image, Image);
        QVERIFY(RecordFile::write(folder, image, Project, RecordFile::digestOf(Image), everyField(), nullptr));
        const QByteArray record = QFile::encodeName(RecordFile::pathFor(image));
        const QByteArray regular = QFile::encodeName(folder + "/debug/regular");
        const QByteArray pipe = QFile::encodeName(folder + "/debug/pipe");
        const QByteArray moving = QFile::encodeName(folder + "/debug/moving");
        QCOMPARE(::link(record.constData(), regular.constData()), 0);
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            for (bool toPipe = true; !stop; toPipe = !toPipe) {
                if (::link((toPipe ? pipe : regular).constData(), moving.constData()) == 0)
                    ::rename(moving.constData(), record.constData());
            }
        });
        std::atomic<int> loadedReads{0}, refusedReads{0}, otherReads{0};
        auto reads = std::async(std::launch::async, [&] {
            for (int i = 0; i < 4000 && !stop; ++i) {
                DebugRecord read;
                const RecordFile::Found found = RecordFile::read(image, Project, RecordFile::digestOf(Image), &read);
                ++(found == RecordFile::Found::Loaded ? loadedReads
                   : found == RecordFile::Found::Damaged ? refusedReads : otherReads);
            }
        });
        // Watchdog against the hang only.
        const bool ended = reads.wait_for(std::chrono::seconds(90)) == std::future_status::ready;
        stop = true;
        swapper.join();
        // A read stuck on the pipe is let go (a writer comes and goes).
        while (reads.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        QVERIFY2(ended, "a read waited on the pipe put in the record's place");
        QVERIFY(loadedReads > 0);
        QVERIFY(refusedReads > 0);
        QCOMPARE(int(otherReads), 0);
    }

    // A record that names more sources than a program has is refused as
    // its reading ends, beside the window's thread.
    void sourceCount_data()
    {
        QTest::addColumn<int>("sources");
        QTest::addColumn<int>("found");
        QTest::newRow("as many as a record holds") << RecordFile::sourceLimit << int(RecordFile::Found::Loaded);
        QTest::newRow("one more") << RecordFile::sourceLimit + 1 << int(RecordFile::Found::Damaged);
    }
    void sourceCount()
    {
        QFETCH(int, sources);
        QFETCH(int, found);
        const QString folder = tmp.filePath(QString("sources%1").arg(sources));
        const QString image = folder + "/debug/alpha.bin";
        writeFile(image, Image);
        DebugRecord written = everyField();
        for (int i = written.debugSourceDigests.size(); i < sources; ++i)
            written.debugSourceDigests.insert(QString("src/f%1.c").arg(i), QByteArray(20, 'd'));
        QVERIFY(RecordFile::write(folder, image, Project, RecordFile::digestOf(Image), written, nullptr));
        DebugRecord read;
        QCOMPARE(int(RecordFile::read(image, Project, RecordFile::digestOf(Image), &read)), found);
        QCOMPARE(read.debugSourceDigests.size(), found == loaded() ? sources : 0);
    }

    // The line that names the sources changed since the record's build: one
    // line whatever the names hold, and a few names however many changed.
    void changedLine_data()
    {
        QTest::addColumn<QStringList>("sources");   // in the record, in name order
        QTest::addColumn<int>("same");              // the first so many are unchanged now
        QTest::addColumn<QString>("named");         // what the line names
        QTest::newRow("a name with a line end")
            << QStringList{"a.c\nERR: forged", "b.c"} << 0 << "a.c\\x0aERR: forged, b.c";
        QTest::newRow("a name with a carriage return, one unchanged")
            << QStringList{"a.c", "b.c\r"} << 1 << "b.c\\x0d";
        QStringList many;
        const int count = 1300000;
        many.reserve(count);
        for (int i = 0; i < count; ++i)
            many << QString("src/f%1.c").arg(i, 7, 10, QChar('0'));
        QStringList first = many.mid(5, RecordFile::changedNamesShown);
        QTest::newRow("1,300,000 sources, 5 unchanged")
            << many << 5
            << first.join(", ") + " and " + QString::number(count - 5 - RecordFile::changedNamesShown) + " more";
    }
    void changedLine()
    {
        QFETCH(QStringList, sources);
        QFETCH(int, same);
        QFETCH(QString, named);
        DebugRecord record;
        QHash<QString, QByteArray> now;
        for (int i = 0; i < sources.size(); ++i) {
            record.debugSourceDigests.insert(sources.at(i), RecordFile::digestOf(sources.at(i).toUtf8()));
            if (i < same)
                now.insert(sources.at(i), RecordFile::digestOf(sources.at(i).toUtf8()));
        }
        const QString line = RecordKeeper::changedLine(RecordKeeper::changedSources(record, now));
        QVERIFY2(!line.contains('\n') && !line.contains('\r'), qPrintable(line));
        QCOMPARE(line, RecordKeeper::changedLine(named));
    }

    // The files of a project are read again to see which changed since the
    // build: one of many pieces unchanged, one edited, one gone, one that
    // is no regular file.
    void changedSourcesOfFiles()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QByteArray large;
        for (int i = 0; large.size() < 300000; ++i)
            large += "#define REG_" + QByteArray::number(i) + " " + QByteArray::number(i * 7) + "\n";
        const QList<QPair<QString, QByteArray>> files{{"large.h", large}, {"edited.c", "int main(void) { }\n"}};
        for (const auto& [name, text] : files) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        QVERIFY(dir.mkdir("folder.h"));
        DebugRecord record;
        record.debugSourceDigests.insert("large.h", RecordFile::digestOf(large));
        record.debugSourceDigests.insert("edited.c", RecordFile::digestOf("int main(void) { return 1; }\n"));
        record.debugSourceDigests.insert("gone.c", RecordFile::digestOf("int gone;\n"));
        record.debugSourceDigests.insert("folder.h", RecordFile::digestOf(QByteArray()));
        QCOMPARE(RecordKeeper::changedSources(record, tmp.path()), QString("edited.c, folder.h, gone.c"));
    }

    // A crafted record names one file in many spellings and files outside
    // the project: the project's file is said once by its plain name, what
    // lies outside is neither read nor said.
    void changedSourcesOnlyOwnFiles()
    {
        QTemporaryDir tmp;
        const QDir top(tmp.path());
        QVERIFY(top.mkpath("a/b/proj"));
        const QDir dir(top.filePath("a/b/proj"));
        for (const auto& [path, text] : {std::make_pair(dir.filePath("big.bin"), QByteArray("now\n")),
                                         std::make_pair(top.filePath("outside.c"), QByteArray("int outside;\n")),
                                         std::make_pair(dir.filePath("same.c"), QByteArray("int same;\n"))}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        DebugRecord record;
        QString spelt = "big.bin";
        for (int i = 0; i < 100; ++i) {
            record.debugSourceDigests.insert(spelt, RecordFile::digestOf("then\n"));
            spelt = (i % 2 ? "./" : ".//") + spelt;
        }
        record.debugSourceDigests.insert("./same.c", RecordFile::digestOf("int same;\n"));
        record.debugSourceDigests.insert("same.c", RecordFile::digestOf("int same;\n"));
        record.debugSourceDigests.insert("/etc/passwd", RecordFile::digestOf("not it\n"));
        record.debugSourceDigests.insert("../../../outside.c", RecordFile::digestOf("not it\n"));
        record.debugSourceDigests.insert(dir.filePath("../../../outside.c"), RecordFile::digestOf("not it\n"));
        QCOMPARE(RecordKeeper::changedSources(record, dir.path()), QString("big.bin"));
    }

    // A load that did not end drops the read of its record as it ends: the
    // keeper holds no read for the next upload to wait for, and the next
    // upload reads and chooses its record as before.
    void failedLoadDropsItsRead()
    {
        const QString folder = tmp.filePath("dropped");
        const QString image = folder + "/debug/alpha.bin";
        writeFile(image, Image);
        const DebugRecord written = everyField();
        QString error;
        QVERIFY2(RecordFile::write(folder, image, Project, RecordFile::digestOf(Image), written, &error),
                 qPrintable(error));
        const RecordFile::Owner owner{Project.project, Project.target, QString()};
        RecordKeeper keeper;
        keeper.uploadStarts(folder, image, owner, Image);
        QVERIFY(keeper.holdsRead());
        keeper.uploadEnded();
        QVERIFY(!keeper.holdsRead());

        keeper.uploadStarts(folder, image, owner, Image);
        DebugRecord chosen;
        const RecordKeeper::Choice choice =
            keeper.choose(folder, owner, "debug/alpha.bin", image, RecordFile::digestOf(Image), nullptr, &chosen);
        QVERIFY2(choice.ours && choice.said.isEmpty(), qPrintable(choice.said));
        QVERIFY(sameRecord(chosen, written));
        QVERIFY(!keeper.holdsRead());
    }

    // A record kept for the session only (its file could not be written)
    // serves the upload of its image by the next keeper of the folder, as
    // after New Project and Open Project back; never another image's.
    void keptForTheSession_data()
    {
        QTest::addColumn<bool>("written");       // the record file could be written
        QTest::addColumn<QByteArray>("upload");  // the image's bytes at the upload
        QTest::addColumn<bool>("builtAgain");    // a later build wrote the image and its file
        QTest::addColumn<bool>("closed");        // the first keeper closed while its write ran
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("said");
        const QString unread = "Info: the debug record debug/alpha.record of debug/alpha.bin cannot be read";
        QTest::newRow("file written") << true << Image << false << false << true << QString();
        QTest::newRow("file not written") << false << Image << false << false << true << QString();
        QTest::newRow("file not written, another image uploaded")
            << false << QByteArray("other bytes") << false << false << false << unread;
        QTest::newRow("file not written, written by the next build")
            << false << Image << true << false << true << QString();
        QTest::newRow("file written, keeper closed mid-write") << true << Image << false << true << true << QString();
        QTest::newRow("file not written, keeper closed mid-write")
            << false << Image << false << true << true << QString();
    }
    void keptForTheSession()
    {
        QFETCH(bool, written);
        QFETCH(QByteArray, upload);
        QFETCH(bool, builtAgain);
        QFETCH(bool, closed);
        QFETCH(bool, taken);
        QFETCH(QString, said);
        const QString folder = tmp.filePath(QString("session%1").arg(++rows));
        const QString image = folder + "/debug/alpha.bin";
        writeFile(image, Image);
        if (!written)
            QVERIFY(QDir().mkpath(RecordFile::pathFor(image)));
        DebugRecord record = everyField();
        QStringList saidByFirst;
        {
            RecordKeeper first;
            // Closed mid-write: the write is held until the keeper has gone.
            BesideWindow::hold(closed);
            first.built(folder, image, Project, record, [&](const QString& error) { saidByFirst << error; });
            if (!closed) {
                QTRY_VERIFY_WITH_TIMEOUT(!first.writesRecord(), 60000);
                QCOMPARE(saidByFirst.size(), written ? 0 : 1);
                QVERIFY(written || !saidByFirst.first().isEmpty());
            }
        }
        BesideWindow::hold(false);
        // A write its keeper left ends by itself and is taken all the same,
        // said to no one.
        QTRY_VERIFY_WITH_TIMEOUT(!RecordKeeper::writesUnderWay(), 60000);
        QCOMPARE(saidByFirst.size(), closed || written ? 0 : 1);
        writeFile(image, upload);
        if (builtAgain) {
            QVERIFY(QDir(RecordFile::pathFor(image)).removeRecursively());
            record.defines = {{"LIMIT", "600"}};
            RecordKeeper again;
            bool said = false;
            again.built(folder, image, Project, record, [&](const QString&) { said = true; });
            QTRY_VERIFY_WITH_TIMEOUT(!again.writesRecord(), 60000);
            QVERIFY(!said);
        }
        RecordKeeper next;
        DebugRecord chosen;
        const RecordKeeper::Choice choice =
            next.choose(folder, Project, "debug/alpha.bin", image, RecordFile::digestOf(upload), nullptr, &chosen);
        QVERIFY(choice.ours);
        QVERIFY2(choice.said.startsWith(said), qPrintable(choice.said));
        QCOMPARE(chosen.debugTablesValid, taken);
        if (taken)
            QVERIFY(sameRecord(chosen, record));
    }

    // The record of a large build is written while the window goes on: a
    // call posted to the window as the build ends runs before the write is
    // taken, the file then holds what a write of its own holds, and an
    // upload started right after the build (before the window saw the
    // write end), or a keeper closed mid-write, still finds it.
    void writtenBesideTheWindow_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("window goes on") << "events";
        QTest::newRow("upload right after") << "upload";
        QTest::newRow("keeper closed") << "close";
        QTest::newRow("keeper closed, the write held") << "close held";
    }
    void writtenBesideTheWindow()
    {
        QFETCH(QString, then);
        // The write held until the close has answered: a close that waits
        // for it gets it let go by the watchdog (against a hang only).
        const bool held = then == "close held";
        std::atomic<bool> rowEnded{false};
        BesideWindow::hold(held);
        std::thread watchdog([&rowEnded] {
            for (int i = 0; i < 500 && !rowEnded; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            BesideWindow::hold(false);
        });
        const auto endWatchdog = qScopeGuard([&] {
            rowEnded = true;
            watchdog.join();
        });
        const QString folder = tmp.filePath(QString("beside%1").arg(++rows));
        const QString image = folder + "/debug/alpha.bin";
        writeFile(image, Image);
        DebugRecord record = everyField();
        for (int i = 0; i < 300000; ++i)
            record.defines.insert("REG_" + QString::number(i), "0x" + QString::number(i % 4096, 16));
        auto keeper = std::make_unique<RecordKeeper>();
        bool postedRan = false, writingThen = false, said = false;
        QMetaObject::invokeMethod(
            this,
            [&] {
                postedRan = true;
                writingThen = keeper && keeper->writesRecord();
            },
            Qt::QueuedConnection);
        keeper->built(folder, image, Project, record, [&](const QString&) { said = true; });
        // The reading changed by the next build: the record written is the
        // one of this build.
        const DebugRecord built = record;
        record.defines.clear();
        if (then == "events") {
            QTRY_VERIFY_WITH_TIMEOUT(postedRan && !keeper->writesRecord(), 60000);
            QVERIFY(writingThen);
        } else if (then == "upload") {
            keeper->uploadStarts(folder, image, Project, Image);
            DebugRecord chosen;
            const RecordKeeper::Choice choice = keeper->choose(folder, Project, "debug/alpha.bin", image,
                                                               RecordFile::digestOf(Image), nullptr, &chosen);
            QVERIFY2(choice.ours && choice.said.isEmpty(), qPrintable(choice.said));
            QVERIFY(sameRecord(chosen, built));
            QVERIFY(!keeper->writesRecord());
        } else {
            keeper.reset();
            // The close answers at once: the write goes on beside it.
            const bool writingWhenClosed = BesideWindow::held && RecordKeeper::writesUnderWay();
            BesideWindow::hold(false);
            QVERIFY(!held || writingWhenClosed);
            QTRY_VERIFY_WITH_TIMEOUT(!RecordKeeper::writesUnderWay(), 60000);
        }
        QVERIFY(!said);
        // What a write of the same record on its own leaves.
        const QString alone = tmp.filePath(QString("alone%1").arg(rows)) + "/debug/alpha.bin";
        writeFile(alone, Image);
        QString error;
        QVERIFY2(RecordFile::write(QFileInfo(alone).path() + "/..", alone, Project, RecordFile::digestOf(Image),
                                   built, &error),
                 qPrintable(error));
        QFile file(RecordFile::pathFor(image)), own(RecordFile::pathFor(alone));
        QVERIFY(file.open(QIODevice::ReadOnly) && own.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == own.readAll());
        // No temporary file of the write is left beside it.
        QCOMPARE(QDir(folder + "/debug").entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // The program ends (Exit) while a record is written: the window's
    // project goes after the event loop, and the program's end waits for
    // the write, which leaves the file whole and no temporary file.
    void exitDuringAWriteCompletesIt()
    {
        const QString folder = tmp.filePath("exit");
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {exitChildArgument, folder});
        QVERIFY2(child.waitForFinished(120000), "the program did not end");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
        const QString image = folder + "/debug/alpha.bin";
        DebugRecord chosen;
        QCOMPARE(RecordFile::read(image, Project, RecordFile::digestOf(Image), &chosen), RecordFile::Found::Loaded);
        QVERIFY(sameRecord(chosen, exitRecord()));
        QCOMPARE(QDir(folder + "/debug").entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

public:
    static constexpr const char* exitChildArgument = "--exit-during-a-write";
    // A record large enough that its write takes a while.
    static DebugRecord exitRecord()
    {
        DebugRecord record = everyField();
        for (int i = 0; i < 300000; ++i)
            record.defines.insert("REG_" + QString::number(i), "0x" + QString::number(i % 4096, 16));
        return record;
    }
    // The child of exitDuringAWriteCompletesIt: a record written as the
    // program ends, the write held until its end has begun.
    static int exitDuringAWrite(int argc, char** argv, const QString& folder)
    {
        QCoreApplication app(argc, argv);
        const QString image = folder + "/debug/alpha.bin";
        QDir().mkpath(QFileInfo(image).path());
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || file.write(Image) != Image.size())
            return 2;
        file.close();
        auto keeper = std::make_unique<RecordKeeper>();
        BesideWindow::hold(true);
        keeper->built(folder, image, Project, exitRecord());
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        app.exec();
        keeper.reset();
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            BesideWindow::hold(false);
        }).detach();
        return 0;
    }

private:
    static int loaded() { return int(RecordFile::Found::Loaded); }
};

#define main testMain
QTEST_MAIN(TestRecordFile)
#undef main

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], TestRecordFile::exitChildArgument) == 0)
        return TestRecordFile::exitDuringAWrite(1, argv, QString::fromLocal8Bit(argv[2]));
    return testMain(argc, argv);
}

#include "test_recordfile.moc"
