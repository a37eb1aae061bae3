// Debug information of C written the way embedded libraries write it: the
// sensornode fixture (a ring buffer, a framer with a CRC table, a tokenizer
// with unions and bit fields, a configuration header full of #if, a queue of
// atomics and bool members, a field parser with case blocks, shapes once
// read wrong) built with Build Debug through the main window. One table of its variables is made
// from the compiler's own DWARF, its frames from objdump and its addresses
// from nm of the same link: every variable must be in the project's tables
// at the compiler's place with the compiler's size, and nothing else.
#include <QtTest>

#include <algorithm>

#include <QDir>
#include <QMenu>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "../dbgdata/dwarfvariables.h"
#include "../mcusim/simroad.h"
#include "kteditor.h"
#include "ktcommandline.h"
#include "prompts.h"
#include "tablewindow.h"

namespace {


// Frame size of every function of an object: its prologue's "addiu sp,sp,-N".
QHash<QString, qint64> frameSizes(const QString& object, QString* error)
{
    QHash<QString, qint64> sizes;
    static const QRegularExpression head(QStringLiteral("^[0-9a-f]+ <([\\w.]+)>:$"));
    static const QRegularExpression prologue(QStringLiteral("\\baddiu\\s+sp,sp,-(\\d+)"));
    QString function;
    for (const QString& line : run("mipsel-linux-gnu-objdump", {"-d", object}, error).split('\n')) {
        const QRegularExpressionMatch h = head.match(line);
        if (h.hasMatch()) {
            function = h.captured(1);
            continue;
        }
        const QRegularExpressionMatch p = prologue.match(line);
        if (p.hasMatch() && !function.isEmpty() && !sizes.contains(function))
            sizes.insert(function, p.captured(1).toLongLong());
    }
    return sizes;
}

} // namespace

class TestCStyles : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder prompts;
    Tarvik* w = nullptr;
    QString dir;
    // The compiler's view, per source.
    QHash<QString, QVector<DwarfVariable>> dwarf;
    QHash<QString, QHash<QString, qint64>> frames;
    QMultiHash<QString, QString> linked;   // nm of the link: name to address
    QVector<LineRow> lineTable;           // the link's line table, by address ranges

    QString output() const { return w->ui->textBrowser->toPlainText(); }
    int line(const QString& file, const QString& text) const
    {
        QFile f(dir + "/" + file);
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QString source = QString::fromLatin1(f.readAll());
        const int at = source.indexOf(text);
        return at < 0 ? -1 : source.left(at).count('\n') + 1;
    }
    // The value column of the Variables view for a name.
    QString value(const QString& name) const
    {
        const int row = w->ui->vartable->column(1).indexOf(name);
        return row < 0 ? QString() : w->ui->vartable->values().value(row);
    }
    bool waitHalted(int halts)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < McuPeer::ArrivalBoundMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (sim.mcu.debugHalts >= halts && w->busy.debugOps == 0 && w->ui->actionStep_Over->isEnabled())
                return true;
        }
        return false;
    }
    // What "p" prints for an expression: the output's new last line.
    QString print(const QString& expression)
    {
        w->ui->textBrowser->clear();
        w->commandLine->runCommand("p " + expression);
        QTest::qWait(50);
        return output().trimmed().section('\n', -1).trimmed();
    }

    McuPeer peer;
    SimMcuPersona sim{0, 3};

private slots:
    void initTestCase();
    void variables_data();
    void variables();
    void noOtherNames();
    void codeLines_data();
    void codeLines();
    void headerStop();
    void haltedFunction();
    void cleanupTestCase();
};

void TestCStyles::initTestCase()
{
    const QString fixture = QFileInfo(QFINDTESTDATA("fixture/sensornode.tvk")).absolutePath();
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    dir = tmp.path() + "/sensornode";
    QDir().mkpath(dir);
    for (const QFileInfo& f : QDir(fixture).entryInfoList(QDir::Files))
        QVERIFY(QFile::copy(f.filePath(), dir + "/" + f.fileName()));
    QFile::setPermissions(dir + "/sensornode.tvk", QFile::permissions(dir + "/sensornode.tvk") | QFile::WriteOwner);

    w = new Tarvik(qApp);
    w->openProject(dir + "/sensornode.tvk");
    QVERIFY(w->project);
    w->ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(*w);
    QVERIFY(!w->project->buildQueue->isBusy());
    QVERIFY2(w->project->isDebugBuild(), qPrintable(output().right(3000)));

    // The build's own link again, without stripping.
    const QString elf = tmp.path() + "/linked.elf";
    QString error = relinkUnstripped(output().split('\n'), elf, dir);
    QVERIFY2(error.isEmpty(), qPrintable(error + "\n" + output().right(3000)));
    for (const QString& line : run("mipsel-linux-gnu-nm", {elf}, &error).split('\n')) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() == 3)
            linked.insert(f.at(2), QString::number(f.at(0).toUInt(nullptr, 16), 16));
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));

    lineTable = lineRows(elf, &error);
    QVERIFY2(error.isEmpty() && !lineTable.isEmpty(), qPrintable(error));

    for (const QString& source : w->project->cSources) {
        const QString object = dir + "/debug/" + QString(source).replace(QRegularExpression("\\.c$"), ".o");
        DwarfVariables d;
        QVERIFY2(d.read("mipsel-linux-gnu-readelf", object), qPrintable(object));
        dwarf.insert(source, d.variables());
        frames.insert(source, frameSizes(object, &error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QCOMPARE(dwarf.size(), 7);
}

// One row per variable that the compiler's debug information names.
void TestCStyles::variables_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expected");   // "size N at PLACE"
    QTest::addColumn<QStringList>("places");  // every place the compiler allows

    QStringList sources = dwarf.keys();
    sources.sort();
    for (const QString& source : sources) {
        QVector<DwarfVariable> list = dwarf.value(source);
        std::stable_sort(list.begin(), list.end(), [](const DwarfVariable& a, const DwarfVariable& b) {
            return a.function != b.function ? a.function < b.function : a.line < b.line;
        });
        for (const DwarfVariable& v : list) {
            QStringList places;
            if (v.isStatic) {
                // A static inside a function: the compiler calls it "name.N".
                for (auto it = linked.constBegin(); it != linked.constEnd(); ++it) {
                    if (v.function.isEmpty() ? it.key() == v.name
                                             : staticBaseName(it.key()) == v.name && it.key() != v.name)
                        places << it.value();
                }
            } else if (frames.value(source).contains(v.function)) {
                places << QString::number(frames.value(source).value(v.function) + v.frameOffset, 16);
            }
            places.sort();
            const QString key = QString("%1 %2 %3 %4").arg(source, v.function, v.name).arg(v.line);
            QTest::newRow(qPrintable(key)) << source << v.function << v.name << v.line
                                           << QString("size %1 at %2").arg(v.size).arg(places.value(0)) << places;
        }
    }
}

void TestCStyles::variables()
{
    QFETCH(QString, source);
    QFETCH(QString, function);
    QFETCH(QString, name);
    QFETCH(int, line);
    QFETCH(QString, expected);
    QFETCH(QStringList, places);
    QVERIFY2(!places.isEmpty(), "the compiler gives no place");
    const KTProject* p = w->project;
    const bool global = function.isEmpty() && !p->record().variables.value(source).value(QString()).contains(name)
                        && p->record().variables.value(QString()).value(QString()).contains(name);
    const QString file = global ? QString() : source;
    // A name declared in several blocks: the declaration of this line.
    QString address = function.isEmpty() ? QString() : p->scopedLocalAt(file, function, name, line);
    if (address.isEmpty())
        address = p->variableRecords(file, function, name);
    const int size = p->declaredTypeAt(file, function, name, line).size;
    const QString place = places.contains(address) ? places.first() : address;
    QCOMPARE(QString("size %1 at %2").arg(size).arg(place), expected);
}

// The tables name no variable that the compiler does not.
void TestCStyles::noOtherNames()
{
    const KTProject* p = w->project;
    QSet<QString> known;   // "source function name"; globals under the empty source
    for (auto s = dwarf.constBegin(); s != dwarf.constEnd(); ++s) {
        for (const DwarfVariable& v : s.value()) {
            known.insert(s.key() + " " + v.function + " " + v.name);
            if (v.function.isEmpty() && v.external)
                known.insert(" " + v.name);
        }
    }
    QStringList invented;
    for (auto f = p->record().variables.constBegin(); f != p->record().variables.constEnd(); ++f) {
        if (!f.key().isEmpty() && !dwarf.contains(f.key()))
            continue;   // the runtime's own sources
        for (auto fn = f.value().constBegin(); fn != f.value().constEnd(); ++fn) {
            for (const QString& name : fn.value().keys()) {
                // A static of a function by the name written in the source, not the compiler's "calls.0".
                const QString key = f.key().isEmpty() ? " " + name : f.key() + " " + fn.key() + " " + name;
                // A global of the runtime is the link's.
                if (!known.contains(key) && !(f.key().isEmpty() && linked.contains(name)))
                    invented << key.trimmed();
            }
        }
    }
    QVERIFY2(invented.isEmpty(), qPrintable("not the compiler's: " + invented.join(", ")));
}

void TestCStyles::codeLines_data()
{
    QTest::addColumn<QString>("file");
    QSet<QString> files;   // the fixture's, not the runtime's
    for (const LineRow& r : lineTable)
        if (QFile::exists(dir + "/" + r.file))
            files.insert(r.file);
    for (const QString& file : files)
        QTest::newRow(qPrintable(file)) << file;
}

// Every code word of a file's lines, static inline code of a header
// included, is at the line the compiler's line table gives.
void TestCStyles::codeLines()
{
    QFETCH(QString, file);
    const KTProject* p = w->project;
    QStringList wrong;
    int words = 0;
    for (const LineRow& r : lineTable) {
        if (r.file != file)
            continue;
        for (quint32 a = r.start; a < r.end; a += 4) {
            const int i = p->wordIndex(QString::number(a, 16));
            const CodeWordRecord word = i >= 0 && i < p->record().codeWords.size() ? p->record().codeWords.at(i) : CodeWordRecord();
            ++words;
            if (QFileInfo(word.file).fileName() != file || word.line != r.line)
                wrong << QString("%1: %2:%3, compiler %4").arg(a, 0, 16).arg(word.file).arg(word.line).arg(r.line);
        }
    }
    QVERIFY(words > 0);
    QVERIFY2(wrong.isEmpty(), qPrintable(QString::number(wrong.size()) + " of " + QString::number(words) + " words:\n"
                                          + wrong.mid(0, 20).join('\n')));
}

// A halt in static inline code of a header stops at the header's line.
void TestCStyles::headerStop()
{
    QStringList got, expected;
    for (const LineRow& r : lineTable) {
        if (r.file != "ringbuf.h")
            continue;
        const BreakpointRecord stop = w->project->findCurrentBreakpoint(QString::number(r.start, 16));
        got << stop.file + ":" + QString::number(stop.line);
        expected << r.file + ":" + QString::number(r.line);
    }
    QVERIFY(!expected.isEmpty());
    QCOMPARE(got, expected);
}

// The framer halted on the simulated MCU: the Variables view, "p" and a Step
// show what the program computed.
void TestCStyles::haltedFunction()
{
    const QString image = QDir(dir).filePath(w->project->getBinaryPath());
    QVERIFY(QFile::exists(image));
    QVERIFY2(simroad::uploadThroughTheBootRom(*w, peer, sim, image), qPrintable(output().right(2000)));
    w->ui->actionDebugger->trigger();
    if (!w->ui->menuDebug->isEnabled())
        w->ui->actionDebugger->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->mcuState, 3, 30000);

    // The tokenizer on its first word, "temp-sensor": the loops that read it
    // declared their own i, which is gone after them; the function counts
    // its calls in a static.
    const int wordLine = line("tokenizer.c", "tok->kind = TOK_WORD;");
    w->openFileInEditor(dir + "/tokenizer.c", true);
    KTEditor* tokenizer = w->findEditor(dir + "/tokenizer.c");
    QVERIFY(tokenizer);
    QCOMPARE(w->addBreakpoint(tokenizer->getFileName(), wordLine), 1);
    w->ui->actionStart_Debugging->trigger();
    QVERIFY2(waitHalted(1), qPrintable(output().right(1000)));
    QCOMPARE(w->stopLocation.line, wordLine);
    QCOMPARE(print("n"), QString("n = 11"));
    QCOMPARE(print("i"), QString("ERR: i is not visible here: it is declared in another function, block or source file"));
    QCOMPARE(value("i"), QString());
    QCOMPARE(print("calls"), QString("calls = 1"));
    QCOMPARE(w->deleteBreakpointAt(tokenizer->getFileName(), wordLine), 1);

    const int crcLine = line("framer.c", "out->crc = crc;");
    const int hdrLine = line("framer.c", "last_hdr.addr += found_idx");
    QVERIFY(crcLine > 0 && hdrLine == crcLine + 1);
    w->openFileInEditor(dir + "/framer.c", true);
    KTEditor* tab = w->findEditor(dir + "/framer.c");
    QVERIFY(tab);
    QCOMPARE(w->addBreakpoint(tab->getFileName(), crcLine), 1);
    w->ui->actionContinue->trigger();
    QVERIFY2(waitHalted(2), qPrintable(output().right(1000)));
    QCOMPARE(w->stopLocation.line, crcLine);

    // First frame: the stamp is 10, the payload's SOF byte at index 4.
    QCOMPARE(value("stamp"), QString("A"));
    QCOMPARE(value("stamp_copy"), QString("A"));
    const QStringList halves{"found_idx", "header_bytes_written", "payload_bytes_copied", "frame_length_in_bytes", "len"};
    QStringList shown;
    for (const QString& name : halves)
        shown << name + "=" + value(name);
    QCOMPARE(shown.join(' '),
             QString("found_idx=4 header_bytes_written=7 payload_bytes_copied=7 frame_length_in_bytes=10 len=7"));
    QCOMPARE(print("q.x"), QString("q.x = 6"));
    QCOMPARE(print("seq"), QString("seq = 1"));

    // A Step Over reaches the "? :" spread over three lines, placed at its first.
    w->ui->actionStep_Over->trigger();
    QVERIFY2(waitHalted(3), qPrintable(output().right(1000)));
    QCOMPARE(w->stopLocation.line, hdrLine);
    QCOMPARE(value("stamp_copy"), QString("A"));

    // The next frame: the stamp moved on, the static counted.
    w->ui->actionContinue->trigger();
    QVERIFY2(waitHalted(4), qPrintable(output().right(1000)));
    QCOMPARE(w->stopLocation.line, crcLine);
    QCOMPARE(value("stamp"), QString("14"));
    QCOMPARE(print("seq"), QString("seq = 2"));

    w->ui->actionStop_Debugging->trigger();
    QVERIFY(!w->debugging);
}

void TestCStyles::cleanupTestCase()
{
    if (!w)
        return;
    w->on_actionDisconnect_triggered();
    delete w;
}

QTEST_MAIN(TestCStyles)
#include "test_cstyles.moc"
