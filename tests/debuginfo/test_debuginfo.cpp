// Debug information, code side: the listing, assembler listing and link-map
// parsers on the output of our toolchain (fixture/, made by fixture/regen.sh),
// checked against nm and objdump of the same objects; the function lookups,
// the stop location and the step targets.
#include "fakehost.h"
#include "recordsetup.h"
#include "buildwait.h"
#include "hexhelpers.h"
#include "ktproject.h"
#include "processthread.h"
#include "stepplan.h"
#include "prompts.h"
#include "tarvik.h"
#include "tarvikform.h"

#include <QAction>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>
#include <memory>

namespace {

// Yields an empty string for a file that cannot be opened, just as for an empty one. The paths are
// relative, so the test has to run in the folder that holds fixture/; initTestCase turns missing
// oracle files into a failure.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Keeps what the project reports so that a test can compare it. The error texts the tests read are
// in the errors list, which comes from the base class.
class DebugHost : public FakeHost
{
public:
    QStringList infos, outputs;
    // The answer to countActiveBreakpoints. One lets findNextBreakpoint do its work; stepFailures
    // sets it to 0 to reach the early way out.
    int active = 1;
    void printInfo(const QString& text) override { infos << text; }
    void printOutput(const QString& text) override { outputs << text; }
    int countActiveBreakpoints() override { return active; }
};

// One instruction of objdump -d -l: address, mnemonic, operands, source line.
struct OracleWord
{
    quint32 address;
    QString mnemonic;
    QString operands;
    // Empty when no C position precedes the word inside its function, as for the words of start.s.
    // Tests take that as "no source line known" and skip the line comparison.
    QString file;
    int line;
    quint32 target;   // of a branch or call; 0 for others
};

// One row of nm with four fields. The size is in bytes, so the last word of a function is at
// address + size - 4.
struct OracleSymbol
{
    quint32 address;
    quint32 size;
    QChar type;
    QString name;
};

// What nm and objdump say about the fixture program.
struct Oracle
{
    QVector<OracleSymbol> symbols;
    QVector<OracleWord> words;

    // Appends to both lists without clearing them, so it is to be called once per object; a second
    // call would double the symbols and words.
    void load()
    {
        for (const QString& l : readText("fixture/oracle.nm").split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = l.split(' ', Qt::SkipEmptyParts);
            // Rows with another number of fields are skipped, so a symbol printed without a size
            // does not enter the table. Address and size are hex text without a prefix.
            if (f.size() == 4)
                symbols.append({f[0].toUInt(nullptr, 16), f[1].toUInt(nullptr, 16), f[2].at(0), f[3]});
        }
        static const QRegularExpression marker("^(\\S+\\.c):(\\d+)");
        // The operands end at the first blank, which cuts off the symbol that objdump adds.
        // "10000040:\tbeqz\tv0,10000050 <f+0x10>" gives the operands "v0,10000050".
        static const QRegularExpression insn("^([0-9a-f]+):\\t(\\S+)\\t?(\\S*)");
        static const QRegularExpression symbol("^[0-9a-f]+ <");
        QString file;
        int line = -1;
        for (const QString& l : readText("fixture/oracle.dis").split('\n')) {
            QRegularExpressionMatch m;
            // A new symbol forgets the position. Without this the words of a function without C
            // lines would inherit the last file and line of the function before it.
            if (symbol.match(l).hasMatch()) {
                file.clear();
                line = -1;
            } else if ((m = marker.match(l)).hasMatch()) {
                // The position holds for the words that follow, up to the next marker or symbol
                // header.
                file = m.captured(1);
                line = m.captured(2).toInt();
            } else if ((m = insn.match(l)).hasMatch()) {
                // The " <" shows that the operand is a code address. It is the last one in the
                // comma list: "v0,10000050" gives 0x10000050, and a call with a single operand
                // gives that operand.
                const quint32 target = l.contains(" <") ? m.captured(3).section(',', -1).toUInt(nullptr, 16) : 0;
                words.append({m.captured(1).toUInt(nullptr, 16), m.captured(2), m.captured(3), file, line, target});
            }
        }
    }

    // First address of every C source line.
    QMap<QPair<QString, int>, quint32> lineStarts() const
    {
        // A line can own several separate runs of words, for example a loop whose condition is
        // placed after its body. The lowest address is kept, whatever the order in which the words
        // come.
        QMap<QPair<QString, int>, quint32> starts;
        for (const OracleWord& w : words) {
            // Words without a position carry line -1 and an empty file; they would add a line that
            // no source has.
            if (w.file.isEmpty())
                continue;
            const auto key = qMakePair(w.file, w.line);
            if (!starts.contains(key) || w.address < starts.value(key))
                starts.insert(key, w.address);
        }
        return starts;
    }

    // Type T is a global and t a static code symbol. Labels of size 0 are left out because the end
    // computed as address + size - 4 would lie before their start.
    QVector<OracleSymbol> functions() const
    {
        QVector<OracleSymbol> out;
        for (const OracleSymbol& s : symbols)
            if ((s.type == 'T' || s.type == 't') && s.size > 0)
                out.append(s);
        return out;
    }

    // Gives the first symbol of that name, or 0 if there is none. A name used by two static
    // functions, such as helper, is ambiguous here; the tests write those addresses out instead.
    quint32 address(const QString& name) const
    {
        for (const OracleSymbol& s : symbols)
            if (s.name == name)
                return s.address;
        return 0;
    }
};

// The kind that objdump's mnemonic gives a word.
int oracleKind(const OracleWord& w)
{
    // A conditional mnemonic that is not in this list falls through to OtherLine, so
    // wordsAgreeWithObjdump would then expect the wrong kind. Extend the list if a regenerated
    // fixture brings in another form.
    static const QStringList conditional{"beq", "bne", "beqz", "bnez", "bltz", "blez", "bgtz", "bgez"};
    if (w.mnemonic == "b")
        return BranchLine;
    if (conditional.contains(w.mnemonic))
        return CondBranchLine;
    if (w.mnemonic == "jal" || w.mnemonic == "jalr")
        return CallLine;
    // Has to come before the general jr test below, which would otherwise report a return as a
    // JumpLine.
    if (w.mnemonic == "jr" && w.operands == "ra")
        return ReturnLine;
    if (w.mnemonic == "jr" || w.mnemonic == "j")
        return JumpLine;
    return OtherLine;
}

// The fixture program built as the build does it: listings, then the map.
struct Fixture
{
    // Declared before the project, which is given its address: members are built in this order and
    // destroyed in reverse, so the host outlives the project.
    DebugHost host;
    KTProject p{&host};
    // The results are collected rather than checked in the constructor; functionsAgreeWithNm
    // verifies them, and a test that needs a failing parse runs its own.
    bool listingsOk = true;
    bool mapOk = true;

    // Without the map the tables stay at the offsets inside each object file, the state that
    // beforeTheMap and the duplicate tests start from. The tech value matters to the step tests,
    // which expect another address offset for each of the two.
    explicit Fixture(bool withMap = true, int tech = TechT4)
    {
        p.techIndex = tech;
        p.targetAddress = "10000000";
        RecordSetup::reading(p).debugBuildStarted = true;
        RecordSetup::reading(p).debugSourceFiles = {"start.s", "main.c", "xmain.c"};
        for (const QString& s : RecordSetup::reading(p).debugSourceFiles) {
            // The link map names object files while the tables are keyed by source. For main.c
            // this enters "debug/main.o" with the value "main.c", which lets parseMap relate a
            // block of the map to its source.
            RecordSetup::reading(p).objectSources.insert("debug/" + QString(s).replace(QRegularExpression("\\.[cs]$"), ".o"), s);
            // The output is set anew for each source, as a successful parse empties it. The part
            // before the first dot names the listing: xmain.c reads fixture/xmain.lst.
            RecordSetup::reading(p).buildOutput = readText("fixture/" + QString(s).section('.', 0, 0) + ".lst");
            // The &= does not short-circuit, so the remaining sources are still parsed after one
            // has failed. Assembler sources go through parseFrames, C sources through
            // parseListing.
            listingsOk &= s.endsWith(".s") ? p.parseFrames(s) : p.parseListing(s);
        }
        if (withMap) {
            // Has to follow the listings: the map supplies the load addresses for the functions,
            // lines and variables that they entered as offsets.
            RecordSetup::reading(p).buildOutput = readText("fixture/link.map");
            mapOk = p.parseMap();
        }
    }

    // The table is indexed by the line number itself. An unknown file, a line past the end and a
    // line without code give the same empty string.
    QString lineAddress(const QString& file, int line)
    {
        const QVector<QString> v = p.record().lineAddresses.value(file);
        return line < v.size() ? v.at(line) : QString();
    }

    // The file is part of the search because main.c and xmain.c both have a static helper. The
    // result points into the project's own table, so fetch it again after another parse; null
    // means not found.
    const FunctionRecord* function(const QString& name, const QString& file)
    {
        for (const FunctionRecord& f : p.record().functions)
            if (f.name == name && f.file == file)
                return &f;
        return nullptr;
    }
};

// Lower case, no prefix and no leading zeros: 0x0fff0000 becomes "fff0000". Direct comparisons
// with the project's address strings depend on this form.
QString hex(quint32 v)
{
    return QString::number(v, 16);
}

} // namespace

// Qt calls a test once per row of the _data function of the same name. The oracle is filled once
// and then just read, while the tests build their own project, so the changes one makes to a
// record do not reach the next.
class TestDebugInfo : public QObject
{
    Q_OBJECT

    Oracle oracle;
    // One recorder serves the whole class; hellodebugThroughMainWindow requires it to be empty at
    // its end.
    PromptRecorder prompts;

private slots:
    // Qt runs this first and skips the tests if it fails. The lower bounds matter because the
    // tests loop over the oracle: with an empty one their comparisons would not run and they could
    // pass without checking a thing.
    void initTestCase()
    {
        oracle.load();
        QVERIFY(oracle.words.size() > 100);
        QVERIFY(oracle.functions().size() >= 8);
    }

    // Every function's start, end and file agree with nm and objdump.
    void functionsAgreeWithNm()
    {
        Fixture fx;
        QVERIFY(fx.listingsOk && fx.mapOk);
        QCOMPARE(fx.host.errors, QStringList());
        QVERIFY(fx.p.isDebugBuild());
        for (const OracleSymbol& s : oracle.functions()) {
            // Counts the records that agree in name and start. Zero means the function was lost,
            // two that it was entered twice; neither shows up in the comparisons inside the loop.
            int matches = 0;
            for (const FunctionRecord& f : fx.p.record().functions) {
                // The name alone is not enough, since two static functions share the name helper;
                // the start address tells them apart.
                if (f.name != s.name || quint32(hexToInt(f.startAddress)) != s.address)
                    continue;
                ++matches;
                // The end is the address of the last word, not one past it. With a size of 48 hex,
                // helper at 10000040 ends at 10000084, and clampSum follows at 10000088.
                QCOMPARE(quint32(hexToInt(f.endAddress)), s.address + s.size - 4);
                // The default for a function in which no word has a C position. One marked word in
                // its range is enough to replace it.
                QString file = "start.s";
                for (const OracleWord& w : oracle.words)
                    if (w.address >= s.address && w.address < s.address + s.size && !w.file.isEmpty())
                        file = w.file;
                QCOMPARE(f.file, file);
                // The addition is done before the masking, which brings the middle of the function
                // down to a word address: 10000040 with size 44 hex gives 10000062, then 10000060.
                QCOMPARE(fx.p.functionAt(hex(s.address + s.size / 2 & ~3u)), file + "::" + s.name);
            }
            QVERIFY2(matches == 1, qPrintable(s.name));
        }
        // Linker-script names are not functions.
        QVERIFY(!fx.p.record().functionIndex.contains("_ftext"));
    }

    // Every source line's first address agrees with objdump's line table.
    void linesAgreeWithObjdump()
    {
        // Compares in both directions: first the lines objdump knows must be in the table at the
        // same address, then the table must not hold a line that objdump does not know.
        Fixture fx;
        const auto starts = oracle.lineStarts();
        QVERIFY(starts.size() > 30);
        for (auto it = starts.constBegin(); it != starts.constEnd(); ++it)
            QCOMPARE(fx.lineAddress(it.key().first, it.key().second), hex(it.value()));
        for (const QString& file : {QString("main.c"), QString("xmain.c")}) {
            const QVector<QString> v = fx.p.record().lineAddresses.value(file);
            // Starts at 1 because the index is the line number and source lines count from 1.
            // Empty entries are lines without code.
            for (int line = 1; line < v.size(); ++line)
                if (!v.at(line).isEmpty())
                    QVERIFY2(starts.contains(qMakePair(file, line)), qPrintable(file + QString::number(line)));
        }
    }

    // Kinds and targets of all code words against objdump's instructions.
    void wordsAgreeWithObjdump()
    {
        Fixture fx;
        int branches = 0, calls = 0;
        for (const OracleWord& w : oracle.words) {
            // The index is checked against both ends before it is used with at(), so an address
            // missing from the table fails the test instead of stopping the program.
            const int i = fx.p.wordIndex(hex(w.address));
            QVERIFY(i >= 0 && i < fx.p.record().codeWords.size());
            const CodeWordRecord& c = fx.p.record().codeWords.at(i);
            // objdump has no kind for a function's first word. EntryLine is therefore expected
            // where the word starts the function that holds it and has no branch, call, jump or
            // return kind; otherwise the mnemonic's kind stays.
            int expected = oracleKind(w);
            if (expected == OtherLine && !fx.p.functionAt(hex(w.address)).isEmpty()
                && fx.p.functionStartAt(hex(w.address)) == hex(w.address))
                expected = EntryLine;
            QVERIFY2(c.lineKind == expected, qPrintable(hex(w.address) + " " + w.mnemonic));
            // Words expected as JumpLine or ReturnLine are compared by kind alone, since a jr
            // names a register and no address.
            if (expected == BranchLine || expected == CondBranchLine || expected == CallLine) {
                QCOMPARE(c.targetAddress, hex(w.target));
                (expected == CallLine ? calls : branches)++;
            }
            // A word without a C position has line -1 in the oracle, which says nothing about the
            // line the project should give it.
            if (!w.file.isEmpty())
                QCOMPARE(c.line, w.line);
        }
        // Guards against a fixture with too few branches or calls, for which the target comparison
        // above would hardly be exercised.
        QVERIFY(branches > 10 && calls >= 5);
    }

    // Globals and statics at nm's addresses; locals at their frame offsets.
    void variables_data()
    {
        // File, function and name are the three nested keys of the variables table. An empty file
        // stands for a global, an empty function for a variable at file scope.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("symbol");   // nm name of the address, or
        QTest::addColumn<QString>("offset");   // the frame offset
        QTest::newRow("global bss") << "" << "" << "counter" << "counter" << "";
        QTest::newRow("global data") << "" << "" << "table" << "table" << "";
        QTest::newRow("file static data") << "main.c" << "" << "fileStatic" << "fileStatic" << "";
        QTest::newRow("file static bss") << "main.c" << "" << "zeroStatic" << "zeroStatic" << "";
        // A static of a function by the name written in the source, at the address of its symbol "calls.0".
        QTest::newRow("function static") << "main.c" << "clampSum" << "calls" << "calls.0" << "";
        QTest::newRow("static of xmain.c") << "xmain.c" << "" << "xcount" << "xcount" << "";
        // Frame offsets are hex text. The rows for main show i, sum and local at 10, 14 and 18,
        // which are 16, 20 and 24 bytes.
        QTest::newRow("parameter") << "main.c" << "helper" << "b" << "" << "14";
        QTest::newRow("local") << "main.c" << "helper" << "s" << "" << "0";
        QTest::newRow("loop counter") << "main.c" << "main" << "i" << "" << "10";
        QTest::newRow("declared with others") << "main.c" << "main" << "sum" << "" << "14";
        QTest::newRow("array initialiser") << "main.c" << "main" << "local" << "" << "18";
    }

    void variables()
    {
        QFETCH(QString, file);
        QFETCH(QString, function);
        QFETCH(QString, name);
        QFETCH(QString, symbol);
        QFETCH(QString, offset);
        Fixture fx;
        // A row fills either the symbol or the offset, and the empty symbol selects the offset. A
        // variable missing from the table reads as an empty string, so it fails against both.
        const QString expected = symbol.isEmpty() ? offset : hex(oracle.address(symbol));
        QCOMPARE(fx.p.record().variables.value(file).value(function).value(name), expected);
    }

    // functionAt inside, between and outside functions; static functions of
    // the same name each at their own address with their own file.
    void functionAt_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<QString>("expected");
        const quint32 helperMain = 0x10000040;
        QTest::newRow("entry word") << helperMain << "main.c::helper";
        // On MIPS the word after a jump still runs before the jump takes effect. It belongs to the
        // returning function, so 10000084 is still helper and 10000088 is the next function.
        QTest::newRow("return delay slot") << quint32(0x10000084) << "main.c::helper";
        QTest::newRow("next function") << quint32(0x10000088) << "main.c::clampSum";
        // Lies behind the start-up code and before helper at 10000040. It has to give an empty
        // name instead of being counted to the function before it.
        QTest::newRow("padding between") << quint32(0x10000038) << "";
        QTest::newRow("below code") << quint32(0x0fff0000) << "";
        QTest::newRow("above code") << quint32(0x20000000) << "";
        QTest::newRow("start-up") << quint32(0x10000010) << "start.s::entry";
        QTest::newRow("after a return") << quint32(0x10000028) << "start.s::idle";
    }

    void functionAt()
    {
        QFETCH(quint32, address);
        QFETCH(QString, expected);
        Fixture fx;
        QCOMPARE(fx.p.functionAt(hex(address)), expected);
        // Takes the file out of "file::name". The second check, that the stop location names the
        // same file, is made for C sources; stopLocation covers start.s.
        const QString file = expected.section("::", 0, 0);
        if (!expected.isEmpty() && file.endsWith(".c"))
            QCOMPARE(fx.p.findCurrentBreakpoint(hex(address)).file, file);
    }

    // The two helpers differ just by file, so a lookup by name alone would send one source's calls
    // to the other's function. The addresses are written out because the oracle's lookup by name
    // returns the first helper.
    void staticFunctionsAndCalls()
    {
        Fixture fx;
        const FunctionRecord* a = fx.function("helper", "main.c");
        const FunctionRecord* b = fx.function("helper", "xmain.c");
        QVERIFY(a && b);
        QCOMPARE(a->startAddress, QString("10000040"));
        QCOMPARE(b->startAddress, QString("100002f0"));
        // Each source's call reaches its own static helper.
        for (const CodeWordRecord& w : fx.p.record().codeWords)
            if (w.lineKind == CallLine && w.target == "helper")
                QCOMPARE(w.targetAddress, w.file == "main.c" ? a->startAddress : b->startAddress);
        // functionStart must give the same text form as hex(), and an empty string for an unknown
        // name. The index check that follows proves that the failed lookup did not add an entry.
        QCOMPARE(fx.p.functionStart("main"), QString(hex(oracle.address("main"))));
        QCOMPARE(fx.p.functionStart("nosuch"), QString());
        QVERIFY(!fx.p.record().functionIndex.contains("nosuch"));
        // A start value that shows whether functionFile writes to its second argument: for an
        // unknown function it has to leave the 77 alone.
        int line = 77;
        QCOMPARE(fx.p.functionFile("nosuch", line), QString());
        QCOMPARE(line, 77);
        QCOMPARE(fx.p.functionFile("pick", line), QString("main.c"));
        // One output per function is expected, in the form "main.c:main 1000...\n" with a single
        // colon, unlike the "::" that functionAt returns.
        QVERIFY(fx.p.dumpFunctionMap());
        QCOMPARE(fx.host.outputs.size(), fx.p.record().functions.size());
        QVERIFY(fx.host.outputs.contains("main.c:main " + hex(oracle.address("main")) + "\n"));
    }

    // Step over and step in: the two breakpoint values at a line with a call,
    // a conditional branch, a loop end and the function's last line. Targets
    // are named by the objdump oracle: line:N (first address of line N),
    // run:N (start of line N's last run of words), next (first word after the
    // halted run), target (the run's conditional branch target), callee:f.
    void stepTargets_data()
    {
        QTest::addColumn<int>("tech");
        QTest::addColumn<QString>("pc");
        QTest::addColumn<bool>("stepIn");
        QTest::addColumn<QString>("debugFile");
        QTest::addColumn<QString>("brk0");
        QTest::addColumn<QString>("brk1");
        QTest::addColumn<bool>("endOfFunction");
        // The rows are repeated for both techs with the same target names; the difference is in
        // the number of bytes that stepTargets adds to the addresses. The prefix keeps the row
        // names distinct.
        for (int tech : {int(TechT4), int(TechD6)}) {
            const QByteArray t = tech == TechT4 ? "T4 " : "D6 ";
            QTest::newRow(t + "call, step over") << tech << "line:46" << false << "main.c" << "next" << "" << false;
            QTest::newRow(t + "call, step in") << tech << "line:46" << true << "main.c" << "callee:clampSum" << ""
                                               << false;
            // A Build Debug of sources found in the folder (none listed):
            // its own sources are entered, others stepped over.
            QTest::newRow(t + "call, step in after Build Debug")
                << tech << "line:46" << true << "built:main.c,xmain.c" << "callee:clampSum" << "" << false;
            // The counterpart of the row before it: the callee clampSum is in main.c, which is
            // missing from the built sources, so stepping in behaves like stepping over.
            QTest::newRow(t + "call, step in after Build Debug, callee not the project's")
                << tech << "line:46" << true << "built:xmain.c" << "next" << "" << false;
            QTest::newRow(t + "call into a file not debuggable")
                << tech << "line:46" << true << "xmain.c" << "next" << "" << false;
            // The search has to go on past an earlier call of the line that is not entered and
            // stop at the start of xhelperUse.
            QTest::newRow(t + "second call of a line") << tech << "line:51" << true << "xmain.c"
                                                       << "callee:xhelperUse" << "" << false;
            // A step from a conditional branch can end in two places, so both values are used: the
            // branch target first, then the line reached when the branch is not taken.
            QTest::newRow(t + "conditional branch") << tech << "line:19" << false << "main.c" << "target"
                                                    << "line:20" << false;
            QTest::newRow(t + "branch against zero") << tech << "line:21" << false << "main.c" << "target"
                                                     << "line:22" << false;
            QTest::newRow(t + "while loop end") << tech << "run:48" << false << "main.c" << "target" << "line:50"
                                                << false;
            QTest::newRow(t + "for loop end") << tech << "run:45" << false << "main.c" << "target" << "run:48"
                                              << false;
            // Nothing in the source follows the last line, so both values are empty and the end
            // flag reports that the function is being left.
            QTest::newRow(t + "last line") << tech << "line:24" << false << "main.c" << "" << "" << true;
        }
    }

    void stepTargets()
    {
        QFETCH(int, tech);
        QFETCH(QString, pc);
        QFETCH(bool, stepIn);
        QFETCH(QString, debugFile);
        QFETCH(QString, brk0);
        QFETCH(QString, brk1);
        QFETCH(bool, endOfFunction);
        Fixture fx(true, tech);
        // The prefix has six characters, hence mid(6) below. Such a row leaves debugFiles empty
        // and empties the source list, so the project's own sources can be told only by the
        // digests entered here.
        if (debugFile.startsWith("built:")) {
            fx.p.builtForDebug = true;
            DebugRecord& record = RecordSetup::inUse(fx.p);
            record.debugSourceFiles.clear();   // no C_SOURCES line
            for (const QString& own : debugFile.mid(6).split(','))
                record.debugSourceDigests.insert(own, QByteArray("digest"));
        } else
            fx.p.debugFiles.insert(debugFile, 1);
        // Added to each expected address, in hex. For clampSum at 10000088 this makes 10000094 on
        // T4 and 1000008c on D6.
        const QString off = tech == TechT4 ? "c" : "4";
        // The words of main.c in address order, and the run that pc names.
        QVector<OracleWord> words;
        // Line numbers mean something only within one file; words of xmain.c with the same number
        // would be mixed into the runs otherwise.
        for (const OracleWord& w : oracle.words)
            if (w.file == "main.c")
                words.append(w);
        const int line = pc.section(':', 1).toInt();
        int first = -1;
        for (int k = 0; k < words.size(); ++k)
            if (words[k].line == line && (k == 0 || words[k - 1].line != line)
                && (first < 0 || pc.startsWith("run:")))
                first = k;
        QVERIFY(first >= 0);
        // Moves to one past the end of the run, which is where the "next" target is read.
        int after = first;
        while (after < words.size() && words[after].line == line)
            ++after;
        // Turns a target name of the row into the address text the project should return. An empty
        // name passes through unchanged, and so does "target" if the run has no conditional
        // branch, which then fails the comparison.
        auto expect = [&](const QString& what) -> QString {
            const int n = what.section(':', 1).toInt();
            if (what.startsWith("line:"))
                return hexAdd(fx.lineAddress("main.c", n), off);
            if (what.startsWith("run:")) {
                quint32 a = 0;
                for (int k = 0; k < words.size(); ++k)
                    if (words[k].line == n && (k == 0 || words[k - 1].line != n))
                        a = words[k].address;
                return hexAdd(hex(a), off);
            }
            if (what.startsWith("callee:"))
                return hexAdd(hex(oracle.address(what.mid(7))), off);
            if (what == "next")
                return hexAdd(hex(words.value(after).address), off);
            if (what == "target")
                for (int k = first; k < after; ++k)
                    if (oracleKind(words[k]) == CondBranchLine)
                        return hexAdd(hex(words[k].target), off);
            return what;
        };
        // Values that no row expects, so the call has to write both strings, also where the right
        // answer is an empty one.
        QString b0 = "x", b1 = "y";
        bool end = false;
        QVERIFY(fx.p.findNextBreakpoint(hex(words[first].address), stepIn, b0, b1, end));
        QCOMPARE(b0, expect(brk0));
        QCOMPARE(b1, expect(brk1));
        QCOMPARE(end, endOfFunction);
    }

    // Checks that an address leads to a file and line and that the record returned for it is not
    // enabled.
    void stopLocation()
    {
        Fixture fx;
        const QString pc = fx.lineAddress("main.c", 19);
        BreakpointRecord r = fx.p.findCurrentBreakpoint(pc);
        QCOMPARE(r.file, QString("main.c"));
        QCOMPARE(r.line, 19);
        QCOMPARE(r.address, pc);
        QVERIFY(!r.enabled);
        // The assembler lists the loop's line 48 again with line 49's text;
        // the words keep the line's own text.
        for (const CodeWordRecord& w : fx.p.record().fileCodeWords.value("main.c"))
            if (w.line == 48)
                QVERIFY2(w.sourceText.endsWith("while (sum > 100)"), qPrintable(w.sourceText));
        r = fx.p.findCurrentBreakpoint("10000014");
        QCOMPARE(r.file, QString("start.s"));
        // Outside the code: no file, no line, an error; nothing read out of bounds.
        for (const QString& bad : {QString("20000000"), QString("0"), QString("zz")}) {
            // Empties the list so that the count of one below belongs to this address alone.
            fx.host.errors.clear();
            r = fx.p.findCurrentBreakpoint(bad);
            QCOMPARE(r.file, QString());
            QCOMPARE(r.line, -1);
            QCOMPARE(fx.host.errors.size(), 1);
        }
    }

    void stepFailures()
    {
        Fixture fx;
        QString b0, b1;
        // Set to true so that the first call has to clear it, although it finds nothing to do.
        bool end = true;
        // No active breakpoints is not an error: the call returns true with both values empty. The
        // count is set back to 1 below, as the failures after it are reached just with an active
        // breakpoint.
        fx.host.active = 0;
        QVERIFY(fx.p.findNextBreakpoint(fx.lineAddress("main.c", 19), false, b0, b1, end));
        QVERIFY(b0.isEmpty() && b1.isEmpty() && !end);
        fx.host.active = 1;
        QVERIFY(!fx.p.findNextBreakpoint("20000000", false, b0, b1, end));
        QCOMPARE(fx.host.errors.last(), QString("Could not find next breakpoint\r"));
        // The padding after the start-up code has no source line.
        QVERIFY(!fx.p.findNextBreakpoint("10000038", false, b0, b1, end));
        QCOMPARE(fx.host.errors.last(), QString("In a function not debuggable\r"));
    }

    // Before the map: file offsets; an empty output changes nothing.
    void beforeTheMap()
    {
        Fixture fx(false);
        QVERIFY(fx.p.record().codeWords.isEmpty());
        QVERIFY(!fx.p.isDebugBuild());
        // Offsets are kept as the listing writes them. Once the map has placed main.c at 10000040,
        // the 0048 of clampSum becomes 10000088, the address functionAt_data expects.
        QCOMPARE(fx.function("helper", "main.c")->startAddress, QString("0000"));
        QCOMPARE(fx.function("clampSum", "main.c")->startAddress, QString("0048"));
        QCOMPARE(fx.p.record().variables.value("main.c").value("").value("zeroStatic"), QString("00000004"));
        // A copy taken before the empty parses, to show that they return true and leave the line
        // table as it was.
        const auto before = fx.p.record().lineAddresses;
        RecordSetup::reading(fx.p).buildOutput.clear();
        QVERIFY(fx.p.parseListing("main.c") && fx.p.parseFrames("start.s") && fx.p.parseMap());
        QCOMPARE(fx.p.record().lineAddresses, before);
    }

    // Text forms of our toolchain and faulty input, each a small listing.
    void listingRows_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("words");
        // The shared start uses the listing line numbers 1 and 2, so the rows go on at 3. A code
        // row reads: listing line, offset, bytes, statement.
        const QString head = "   1 .file 1 \"m.c\"\n   2 .text\n";
        QTest::newRow("header with a temporary name")
            << head + "\fGAS LISTING /tmp/ccAbC.s \t\t\tpage 2\n   3 0000 00000000 nop\n" << true << "" << 1;
        // The word listed with ".text" still fills up the data section before the switch. Just the
        // nop is code, hence one word.
        QTest::newRow("padding after a section switch")
            << head + "   3 .data\n   4 0000 01000000 .word 1\n   5 0004 00000000 .text\n   5      00000000 \n"
                      "   6 0000 00000000 nop\n"
            << true << "" << 1;
        QTest::newRow("space in bss")
            << head + "   3 .section .bss\n   4 0000 00000000 .space 12\n   4      00000000 \n   4      00000000 \n"
                      "   5 .text\n   6 0000 00000000 nop\n"
            << true << "" << 1;
        QTest::newRow("store without operands") << head + "   3 0000 00000000 sw\n" << false
                                                << "parsing debug file error 3" << 0;
        QTest::newRow("store without comma") << head + "   3 0000 00000000 sw $2\n" << false
                                             << "parsing debug file error 7" << 0;
        // Offset 0004 is missing between two words. This is reported but does not fail the parse,
        // and the hole is filled so that the index of a word still follows from its address:
        // offsets 0, 4 and 8 make three words.
        QTest::newRow("gap in the code") << head + "   3 0000 00000000 nop\n   4 0008 00000000 nop\n" << true
                                         << "GCC debug info corrupted" << 3;
        // Line tables are indexed by line number, so accepting this one would ask for a table of
        // that length.
        QTest::newRow("huge source line") << head + "99999999:m.c **** x\n" << false
                                          << "parsing debug file error: source line out of range" << 0;
        QTest::newRow("optimised main in a section of its own")
            << head + "   3 0000 00000000 nop\n   4 .section .text.startup,\"ax\",@progbits\n"
                      "   5 0000 00000000 nop\n   6 0004 0800E003 jr $31\n"
            << true << "" << 1;
        // The last row breaks off in the middle of its bytes and has no line end; it gives no word
        // and no error.
        QTest::newRow("truncated") << head + "   3 0000 0000" << true << "" << 0;
        QTest::newRow("no file line") << QString("   1 .local x\n   2 0000 00000000 nop\n") << true << "" << 0;
    }

    // The line of each code word: the compiler's position (".loc") wins over
    // the source line listed last; code of a header is at the header's lines.
    void wordLines_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("lines");   // "file:line" of each word
        // In ".loc 2 7 3" the numbers are the file, line and column; file 2 is h.h, as declared
        // here.
        const QString head = "   1 .file 1 \"m.c\"\n   2 .file 2 \"h.h\"\n   3 .text\n";
        QTest::newRow("? : over three lines")
            << head + "   2:m.c **** r = c\n   3:m.c ****     ? 1\n   4:m.c ****     : 2;\n   4 .loc 1 2 7\n"
                      "   5 0000 00000000 nop\n   6 .loc 1 4 7\n   7 0004 00000000 nop\n"
            << "m.c:2 m.c:4";
        QTest::newRow("break listed with the next case")
            << head + "   5:m.c ****     break;\n   6:m.c ****   case 2:\n   4 .loc 1 5 5\n"
                      "   5 0000 00000010 b $L3\n   6 0004 00000000 nop\n"
            << "m.c:5 m.c:5";
        QTest::newRow("static inline code of a header")
            << head + "   9:m.c **** int y;\n   7:h.h ****   return x;\n   4 .loc 2 7 3\n   5 0000 00000000 nop\n"
                      "   8:m.c ****   y = 1;\n   6 .loc 1 8 5\n   7 0004 00000000 nop\n"
            << "h.h:7 m.c:8";
        QTest::newRow("no positions: the line listed last")
            << head + "   2:m.c **** a = 1;\n   3:m.c **** b = 2;\n   5 0000 00000000 nop\n"
            << "m.c:3";
    }

    // The words are looked up under the compiled source m.c, including those whose own file is
    // h.h. No map is needed, as fileCodeWords is filled by the listing.
    void wordLines()
    {
        QFETCH(QString, body);
        DebugHost host;
        KTProject p(&host);
        RecordSetup::reading(p).buildOutput = body;
        QVERIFY(p.parseListing("m.c"));
        QStringList got;
        for (const CodeWordRecord& w : p.record().fileCodeWords.value("m.c"))
            got << w.file + ":" + QString::number(w.line);
        QTEST(got.join(' '), "lines");
    }

    // Frame offsets of locals from small listings of a function f whose frame
    // is 8 bytes, with and without the compiler's columns (".loc"). Body lines:
    // "S text" a source line, "L column" a position on it, else an instruction.
    void localRows_data()
    {
        QTest::addColumn<QStringList>("body");
        QTest::addColumn<QString>("locals");   // "name=offset ..." in name order
        // With four blanks of indent, a stands at column 9 and b at column 16, so the two stores
        // go to different names. 16 and 20 become 10 and 14 in hex. The n=8 in these rows is the
        // parameter, placed just above the 8-byte frame.
        QTest::newRow("declarators placed by their columns")
            << QStringList{"S     int a = 1, b = 2;", "L 9", "li $2,1", "sw $2,16($fp)", "L 16", "li $2,2",
                           "sw $2,20($fp)"}
            << "a=10 b=14 n=8";
        // Column 33 is the pp behind its star. The address 24 formed there is that of p, the value
        // stored; the store's own offset 16 is where pp lives.
        QTest::newRow("pointer declarator after a struct declarator")
            << QStringList{"S     struct point p = { 7, 8 }, *pp = &p;", "L 18", "lw $2,0($3)", "sw $2,24($fp)",
                           "L 33", "addiu $2,$fp,24", "sw $2,16($fp)"}
            << "n=8 p=18 pp=10";
        QTest::newRow("store through a pointer")
            << QStringList{"S     *pp = v;", "L 9", "lw $2,16($fp)", "sw $3,0($2)"} << "n=8";
        // Column 18 is the equals sign. The word at offset 20 is an element inside table, so
        // neither its name nor its offset may be entered as a local.
        QTest::newRow("store through a frame word is no local")
            << QStringList{"S     *(table + 1) = 3;", "L 18", "li $2,3", "sw $2,20($fp)"} << "n=8";
        QTest::newRow("member through a pointer")
            << QStringList{"S     pp->x = 4;", "L 11", "lw $2,16($fp)", "sh $3,0($2)"} << "n=8";
        // No store names the target here: the address in $4, the first argument of memcpy, gives
        // it. 48 is 30 in hex, and the 88 in $6 is the length.
        QTest::newRow("copy into a structure")
            << QStringList{"S     copy = cfg;", "L 10", "addiu $4,$fp,48", "li $6,88", "jal memcpy", "nop"}
            << "copy=30 n=8";
        // Two locals from one statement: the address formed before the call belongs to y, and the
        // store after the call, which keeps the result, belongs to x.
        QTest::newRow("call result at the call's column, an address handed to it")
            << QStringList{"S     x = f(&y);", "L 9", "addiu $2,$fp,24", "move $4,$2", "jal f", "nop",
                           "sw $2,16($fp)"}
            << "n=8 x=10 y=18";
        QTest::newRow("declaration initialised by a call")
            << QStringList{"S     int v = get();", "L 13", "jal get", "nop", "sw $2,16($fp)"} << "n=8 v=10";
        // The addresses are formed in the reverse order of the arguments. The moves decide: 32
        // goes to $4 and is dst (20 hex), 28 goes to $5 and is src (1c hex).
        QTest::newRow("written only by a copy")
            << QStringList{"S     memcpy(&dst, &src, 4);", "L 5", "addiu $3,$fp,28", "addiu $2,$fp,32", "li $6,4",
                           "move $5,$3", "move $4,$2", "jal memcpy", "nop"}
            << "dst=20 n=8 src=1c";
        // A returned structure takes the first argument register for its own address, so $4 is q
        // at 36 (24 hex) and the written argument &k moves on to $5.
        QTest::newRow("returned structure before an address handed to the call")
            << QStringList{"S     pt_t q = make(&k);", "L 14", "addiu $2,$fp,36", "addiu $5,$fp,16", "move $4,$2",
                           "jal make", "nop"}
            << "k=10 n=8 q=24";
        // "L2" makes a position in file 2. The store then does not belong to the listed line of
        // m.c, and k must not be entered from it.
        QTest::newRow("another source's position")
            << QStringList{"S     k = 1;", "L2 5", "li $2,1", "sw $2,16($fp)"} << "n=8";
        QTest::newRow("no columns: statement assigns")
            << QStringList{"S     for (k = 0; k < 4; k++)", "sw $0,16($fp)"} << "k=10 n=8";
        QTest::newRow("no columns: store through a pointer")
            << QStringList{"S     *pp = 3;", "sw $2,16($fp)"} << "n=8";
        QTest::newRow("no columns: member through a pointer")
            << QStringList{"S     pp->x = 3;", "sw $2,16($fp)"} << "n=8";
        // Without columns the store is given to q, the declarator with an initialiser. The address
        // 20 in the instruction before it is not entered as a.
        QTest::newRow("no columns: pointer declarator")
            << QStringList{"S     int a, *q = &a;", "addiu $2,$fp,20", "sw $2,16($fp)"} << "n=8 q=10";
    }

    void localRows()
    {
        QFETCH(QStringList, body);
        QFETCH(QString, locals);
        QString listing = "   1 .file 1 \"m.c\"\n   2 .file 2 \"m.h\"\n   3 .text\n"
                          "   1:m.c           **** int f(int n)\n   4 .ent f\n   5 f:\n   6 .frame $fp,8,$31\n";
        int number = 7, offset = 0, line = 1;
        // For the first row this writes "2:m.c **** ..." for the source, "7 .loc 1 2 9" for "L 9"
        // and "8 0000 00000000 li $2,1" for the instruction. Source lines do not use up a listing
        // number, and offsets advance by 4 per instruction.
        for (const QString& b : body) {
            if (b.startsWith("S "))
                listing += QString("  %1:m.c           **** %2\n").arg(++line).arg(b.mid(2));
            else if (b.startsWith('L'))
                listing += QString("  %1 .loc %2 %3 %4\n").arg(number++).arg(b.startsWith("L2") ? 2 : 1).arg(line)
                               .arg(b.section(' ', 1));
            else
                listing += QString("  %1 %2 00000000 %3\n").arg(number++).arg(offset++ * 4, 4, 16, QChar('0')).arg(b);
        }
        // The closing jr and .end complete the function; the jr takes the next free offset and has
        // the position of the last body line.
        listing += QString("  %1 %2 0800E003 jr $31\n  %3 .end f\n").arg(number).arg(offset * 4, 4, 16, QChar('0'))
                       .arg(number + 1);
        DebugHost host;
        KTProject p(&host);
        RecordSetup::reading(p).buildOutput = listing;
        QVERIFY(p.parseListing("m.c"));
        QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('\n')));
        QStringList got;
        const auto found = p.record().variables.value("m.c").value("f");
        // The rows list the locals in name order, so the walk over the table has to yield them
        // sorted by key.
        for (auto it = found.constBegin(); it != found.constEnd(); ++it)
            got << it.key() + "=" + it.value();
        QCOMPARE(got.join(' '), locals);
    }

    void listingRows()
    {
        QFETCH(QString, listing);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(int, words);
        DebugHost host;
        KTProject p(&host);
        RecordSetup::reading(p).buildOutput = listing;
        QCOMPARE(p.parseListing("m.c"), ok);
        // value(0) is an empty string when nothing was reported, so the same comparison also
        // proves that the good rows raise no error.
        QCOMPARE(host.errors.value(0), error);
        // A failed parse adds a second message that tells the place in the listing. The gap row
        // reports an error but succeeds, so it is left out here.
        if (!error.isEmpty() && !ok)
            QVERIFY(host.errors.value(1).contains("listing line"));
        QCOMPARE(p.record().fileCodeWords.value("m.c").size(), words);
        // The output is used up by a successful parse and kept by a failed one.
        QCOMPARE(RecordSetup::reading(p).buildOutput.isEmpty(), ok);
    }

    void mapRows_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("functions");   // name@start-end, in table order
        // The output section has 20 hex bytes at the target address, which is room for eight
        // words.
        const QString head = "Linker script and memory map\n\n.text           0x10000000       0x20\n";
        // A function ends one word before the next one: g at 10000010 puts the end of f at
        // 1000000c. The last one ends with its block: 10000000 + 20 - 4 is 1000001c. The
        // assignment to _ftext makes no function.
        QTest::newRow("provide and assignment lines")
            << head + "                0x10000000                        _ftext = .\n"
                      " .text          0x10000000       0x20 lib.o\n"
                      "                0x10000000                f\n"
                      "                0x10000010                g\n"
                      "\n.fini\n *(SORT_NONE(.fini))\n                [!provide]                        PROVIDE (etext = .)\n"
                      ".init_array     0x10000020        0x0\n                [!provide]   PROVIDE (x = .)\n"
            << true << "f@10000000-1000000c g@10000010-1000001c";
        // The linker puts a long section name on a line of its own and the address and size on the
        // next; the two have to be read as one entry.
        QTest::newRow("wrapped section name")
            << head + " .text.unlikely_name\n                0x10000000       0x20 lib.o\n"
                      "                0x10000000                f\n"
            << true << "f@10000000-1000001c";
        QTest::newRow("discarded block ignored")
            << "Discarded input sections\n\n .text          0x00000000       0x10 gone.o\n"
               "                0x00000000                gone\n" + head
            << true << "";
        QTest::newRow("library path with blanks")
            << head + " .text          0x10000000       0x20 /opt/my lib/libx.a(x.o)\n"
                      "                0x10000008                h\n"
            << true << "h@10000008-1000001c";
        // The function is kept, but without an end address, and the word table must not be
        // stretched up to it. mapRows checks the size of that table.
        QTest::newRow("far address is not grown into")
            << head + " .text          0x10000000       0x20 lib.o\n"
                      "                0x7ffffff0                far\n"
            << true << "far@7ffffff0-";
        QTest::newRow("truncated") << head + " .text          0x100" << true << "";
    }

    void mapRows()
    {
        QFETCH(QString, map);
        QFETCH(bool, ok);
        QFETCH(QString, functions);
        DebugHost host;
        KTProject p(&host);
        p.targetAddress = "10000000";
        RecordSetup::reading(p).buildOutput = map;
        QCOMPARE(p.parseMap(), ok);
        QStringList got;
        // Converting to a number and back removes differences in leading zeros. An empty end stays
        // empty, so that it cannot be taken for address 0.
        for (const FunctionRecord& f : p.record().functions)
            got << f.name + "@" + hex(hexToInt(f.startAddress)) + "-"
                       + (f.endAddress.isEmpty() ? QString() : hex(hexToInt(f.endAddress)));
        QCOMPARE(got.join(' '), functions);
        QVERIFY(p.record().codeWords.size() <= 8);
    }

    // A function defined in two sources stops the link.
    void duplicateFunction()
    {
        // The listings have already entered pick for main.c. The map below claims it for another
        // object, and the new objectSources entry lets the message name other.c.
        Fixture fx(false);
        RecordSetup::reading(fx.p).objectSources.insert("debug/other.o", "other.c");
        RecordSetup::reading(fx.p).buildOutput = "Linker script and memory map\n.text 0x10000000 0x10\n"
                           " .text          0x10000000       0x10 debug/other.o\n"
                           "                0x10000000                pick\n";
        QVERIFY(!fx.p.parseMap());
        QCOMPARE(fx.host.errors.last(), QString("function pick defined in both files: other.c and main.c"));
        QVERIFY(!RecordSetup::reading(fx.p).buildOutput.isEmpty());
    }

    // Build Debug of the installed example hellodebug through the main window
    // fills the tables.
    void hellodebugThroughMainWindow()
    {
        // Without the variable the path starts at the root folder, the example is not found there
        // and the test is skipped.
        const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
        const QString example = inst + "/example/debug/hellodebug";
        if (!QFile::exists(example + "/hellodebug.tvk"))
            QSKIP("the example hellodebug is not installed");
        // The build works on a copy in a temporary folder, which leaves the installed example as
        // it is. Plain files are copied, subfolders are not.
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/hellodebug";
        QDir().mkpath(dir);
        for (const QFileInfo& f : QDir(example).entryInfoList(QDir::Files))
            QVERIFY(QFile::copy(f.filePath(), dir + "/" + f.fileName()));
        const QString cwd = QDir::currentPath();
        // The window is created and the build runs with the installed bin folder as the current
        // one; the old folder is set again once the build queue is done.
        QDir::setCurrent(inst + "/bin");
        std::unique_ptr<Tarvik> w(new Tarvik(qApp));
        w->openProject(dir + "/hellodebug.tvk");
        QVERIFY(w->project);
        // Leaves just the text of this build for the checks below, which look for the size report
        // and for the absence of "ERR:".
        w->ui->textBrowser->clear();
        w->ui->actionBuild_Debug->trigger();
        // The build runs on after trigger() returns, so the tables and the text are complete only
        // after this wait.
        waitForBuildQueue(w->project);
        QDir::setCurrent(cwd);
        const QString out = w->ui->textBrowser->toPlainText();
        QVERIFY2(out.contains("Executable file size ") && !out.contains("ERR:"), qPrintable(out.right(800)));
        KTProject* p = w->project;
        QVERIFY(p->isDebugBuild());
        const QString main = p->functionStart("main");
        QCOMPARE(p->functionAt(main), QString("main.c::main"));
        QCOMPARE(p->findCurrentBreakpoint(main).file, QString("main.c"));
        // Tied to the source of the example: the line must have code of its own, as it is turned
        // into an address and back into the same number. Change it when lines move in that source.
        int line = 28;   // small_word = 1000;
        QVERIFY(!p->lineAddress("main.c", line).isEmpty());
        QCOMPARE(p->findCurrentBreakpoint(p->lineAddress("main.c", line)).line, line);
        QVERIFY(!p->record().variables.value("").value("").value("bss_word").isEmpty());
        QVERIFY(!p->record().variables.value("main.c").value("main").value("limit").isEmpty());
        QVERIFY(!p->functionAt(p->functionStart("puts0")).isEmpty());
        QVERIFY(prompts.records.isEmpty());
    }

    // The clash is found while the assembler listing is read, without waiting for the map: main is
    // known from main.c when other.s defines it again.
    void assemblerDuplicate()
    {
        Fixture fx(false);
        RecordSetup::reading(fx.p).buildOutput = "   1 .text\n   2 .ent main\n   3 main:\n   4 0000 0800E003 jr $31\n";
        QVERIFY(!fx.p.parseFrames("other.s"));
        QCOMPARE(fx.host.errors.first(), QString("function main defined in two files: main.c and other.s"));
    }

    // A register number outside 0..31 reads nothing, not the memory past
    // the saved registers.
    void haltedRegisterBounds_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<bool>("known");
        // Known without having been set, since MIPS register 0 reads as zero.
        QTest::newRow("register 0") << 0 << true;
        QTest::newRow("a saved register") << 29 << true;
        QTest::newRow("one not saved") << 5 << false;
        QTest::newRow("past the last") << 32 << false;
        QTest::newRow("far past the last") << 40 << false;
        QTest::newRow("negative") << -1 << false;
    }
    void haltedRegisterBounds()
    {
        QFETCH(int, reg);
        QFETCH(bool, known);
        HaltedProgram h;
        h.setReg(29, 0x01001f00u);
        // A marker value: when reg() reports an unknown register, it has to leave the caller's
        // variable as it was.
        uint32_t value = 0xdeadbeefu;
        QCOMPARE(h.reg(reg, value), known);
        if (!known)
            QCOMPARE(value, 0xdeadbeefu);
    }
};

// Supplies main() with the application object, which the main window test passes on as qApp. The
// moc file is included below because the class with Q_OBJECT is defined in this source and not in
// a header.
QTEST_MAIN(TestDebugInfo)
#include "test_debuginfo.moc"
