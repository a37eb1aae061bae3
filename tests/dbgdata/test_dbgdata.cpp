// Debug information, data side: the type model, the type and macro parser, the
// declaration parser, variable expressions, variable lists and the variable
// tree. Layouts and sizes are checked against the cross compiler itself.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "buildwait.h"
#include "cdeclparse.h"
#include "linescan.h"
#include "recordsetup.h"
#include "buildcommands.h"
#include "compilerviews.h"
#include "dwarfvariables.h"
#include "globals.h"
#include "ktproject.h"
#include "processthread.h"
#include "projecthost.h"
#include "prompts.h"
#include "statementsplitter.h"

namespace {

// The window as a project sees it: statement lines of the files on disk, the
// messages, and a plain tree as the probe window's variable tree.
class DataHost : public ProjectHost
{
public:
    QString root;
    QStringList errors;
    QStringList outputs;
    QTreeWidget* tree = nullptr;
    bool background = false;   // the window's way: the read's runs go on after open returns

    bool readsInBackground() override { return background; }
    void printError(const QString& text) override { errors.append(text); }
    void printOutput(const QString& text) override { outputs.append(text); }
    void setLoadMode(int) override {}
    int getLoadMode() override { return 0; }
    void setConnectionKind(int) override {}
    int getConnectionKind() override { return 0; }
    void setMasterSlave(bool) override {}
    bool isMasterSlave() override { return false; }
    void setBreakpointRegisters(const QString&, const QString&) override {}
    void setRomVersion(int) override {}
    void setTechnology(const QString&) override {}
    void setLoadAddress(const QString&) override {}
    void readTechFile(const QString&) override {}
    QString getAppHandleAddr() override { return "10000000"; }
    QString getAppHandleAddrRomLoad() override { return "10000000"; }
    QString getAppDataHandleAddr() override { return "1000100"; }
    void openFileInEditor(const QString&, bool) override {}
    QTreeWidget* variableTree() override { return tree; }

    bool editorStatementLines(const QString& file, QStringList* lines) override
    {
        QVector<int> numbers;
        return split(file, lines, &numbers);
    }
    bool editorStatementLineNumbers(const QString& file, QVector<int>* numbers) override
    {
        QStringList lines;
        return split(file, &lines, numbers);
    }

private:
    bool split(const QString& file, QStringList* lines, QVector<int>* numbers)
    {
        QFile f(QDir::isAbsolutePath(file) ? file : root + "/" + file);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        const QStringList source = QString::fromUtf8(f.readAll()).split('\n');
        *lines = StatementSplitter::split(source, nullptr, numbers);
        return true;
    }
};

QString fixtureDir()
{
    return QFileInfo(QFINDTESTDATA("fixture/types.h")).absolutePath();
}

QString toolPath(const QString& tool)
{
    const QString install = qEnvironmentVariable("TARVIK_INSTALL");
    return install + "/compiler/bin/" + tool;
}


// Types and declarations of the sources, as the project reader scans them.
void parseSources(KTProject& project, DataHost& host, const QString& root, const QStringList& sources)
{
    host.root = root;
    project.setPath(root);
    project.includeDirs = {root + "/"};
    project.cSources = QVector<QString>(sources.begin(), sources.end());
    project.baseTypes();
    QStringList visited;
    for (const QString& file : sources)
        project.parseCSource(file, visited);
    visited.clear();
    for (const QString& file : sources)
        project.parseDeclarations(file, visited);
}

// Writes the files of a small project into dir.
void writeFiles(const QTemporaryDir& dir, const QHash<QString, QString>& files)
{
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QString path = dir.path() + "/" + it.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(it.value().toUtf8());
    }
}

// A ROM project of main.c whose headers are in shared: a ROM build gives the
// compiler no include folders, its run fails and the source is read from its
// text, header by header.
QString romProject(const QString& target, const QString& shared)
{
    return "TECH = T4\nTARGET = " + target + "\nBUILD = ROM\nC_SOURCES = main.c\nINCLUDE_PATH = " + shared + "\n";
}

// Opens a project the window's way (its read goes on after the open) and
// waits for the read to end.
void readInSlices(KTProject& p, DataHost& host, const QString& project)
{
    host.root = QFileInfo(project).absolutePath();
    host.background = true;
    p.open(project);
    QVERIFY(p.isReading());
    QTRY_VERIFY_WITH_TIMEOUT(!p.isReading(), 120000);
}

bool anyContains(const QStringList& texts, const QString& part)
{
    for (const QString& text : texts) {
        if (text.contains(part))
            return true;
    }
    return false;
}

// Every variable of the object that its DWARF names, compared with the
// declaration of the same scope: the differences, one line each.
QStringList dwarfMismatches(const KTProject& project, const QString& source, const QString& object, int* checked)
{
    DwarfVariables dwarf;
    if (!dwarf.read("mipsel-linux-gnu-readelf", object))
        return {"readelf failed on " + object};
    QStringList problems;
    for (const DwarfVariable& v : dwarf.variables()) {
        const QString file = v.function.isEmpty() && v.external ? QString() : source;
        const auto scope = project.record().declarations.value(file).value(v.function);
        const QString where = source + " " + v.function + " " + v.name;
        if (!scope.contains(v.name))
            problems << where + " not declared; have " + QStringList(scope.keys()).join(",");
        else if (scope.value(v.name).size != v.size)
            problems << where + QString(": parser %1, compiler %2").arg(scope.value(v.name).size).arg(v.size);
        ++*checked;
    }
    return problems;
}

// The oracle for dir/main.c as the project read it: the compiler's macros
// (-E -dM) for the named ones, and the DWARF of its object for the
// variables (checked of them).
void matchesTheCompiler(const KTProject& p, const QString& dir, const QStringList& flags, const QStringList& macroNames,
                        int checked)
{
    QString error;
    const QString macros = run(toolPath("mips-elf-gcc"), QStringList{"-E", "-dM"} + flags + QStringList{"main.c"},
                               &error, dir);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const QString& name : macroNames) {
        const QRegularExpressionMatch m = QRegularExpression("#define " + name + " (.+)").match(macros);
        QCOMPARE(p.defineValue(name), m.captured(1).trimmed());
    }
    const QString object = dir + "/oracle.o";
    run(toolPath("mips-elf-gcc"), QStringList{"-c", "-g", "-O0"} + flags + QStringList{"-o", object, "main.c"}, &error,
        dir);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    int found = 0;
    const QStringList problems = dwarfMismatches(p, "main.c", object, &found);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QCOMPARE(found, checked);
}

// Every declaration of the project, one line each: scope, name, size, count.
QStringList declarationDump(const KTProject& project)
{
    QStringList lines;
    for (auto f = project.record().declarations.constBegin(); f != project.record().declarations.constEnd(); ++f) {
        for (auto fn = f->constBegin(); fn != f->constEnd(); ++fn) {
            for (auto v = fn->constBegin(); v != fn->constEnd(); ++v)
                lines << QString("%1 %2 %3 %4 %5").arg(f.key(), fn.key(), v.key()).arg(v->size).arg(v->count);
        }
    }
    return lines;
}

struct Probe
{
    QString asserts;
    QStringList bitProbes;   // initialisers of bit-field probes
    struct Bits { QString type; int size; int offset; int low; int high; QString path; };
    QVector<Bits> bits;
};

// _Static_assert lines for every member of a struct or union node, recursively.
void probeMembers(Probe& probe, const QString& type, const QString& prefix, int base, const TypeNode& node, int typeSize)
{
    for (int i = 0; i < node.names.size(); ++i) {
        const TypeNode& m = node.members.at(i);
        const QString path = prefix.isEmpty() ? node.names.at(i) : prefix + "." + node.names.at(i);
        const int offset = base + node.offsets.value(i, 0);
        if (node.names.at(i).isEmpty()) {
            // An unnamed struct or union: its members are the outer one's.
            probeMembers(probe, type, prefix, offset, m, typeSize);
            continue;
        }
        if (m.kind == BitField) {
            probe.bits.append({type, typeSize, offset, m.bitLow, m.bitHigh, path});
            continue;
        }
        probe.asserts += QString("_Static_assert(offsetof(%1, %2) == %3, \"%1 %2 offset\");\n").arg(type, path).arg(offset);
        probe.asserts += QString("_Static_assert(sizeof(((%1*)0)->%2) == %3, \"%1 %2 size\");\n").arg(type, path).arg(m.size);
        if (m.kind == Struct || m.kind == Union) {
            if (m.isArray && m.count > 0) {
                TypeNode element = m;
                element.size /= m.count;
                probeMembers(probe, type, path + "[0]", offset, element, typeSize);
                if (m.count > 1)
                    probeMembers(probe, type, path + "[" + QString::number(m.count - 1) + "]",
                                 offset + element.size * (m.count - 1), element, typeSize);
            } else {
                probeMembers(probe, type, path, offset, m, typeSize);
            }
        }
    }
}

} // namespace

class TestDbgData : public QObject
{
    Q_OBJECT

    PromptRecorder prompts;

    QString startFolder;

private slots:
    void initTestCase();
    void init();
    void baseTypes_data();
    void baseTypes();
    void typeTable();
    void typeParser_data();
    void typeParser();
    void badInput_data();
    void badInput();
    void lastLineMarker();
    void macros();
    void includes();
    void declarations_data();
    void declarations();
    void declarationMessages();
    void lineScan_data();
    void lineScan();
    void longLineReadAhead();
    void layoutMatchesCompiler();
    void foldedLengths_data();
    void foldedLengths();
    void variablesMatchCompiler();
    void compilerView();
    void openedAsBuilt();
    void compilerViewFresh();
    void compilerViewKeepsItsText();
    void compilerViewOfSubfolder_data();
    void compilerViewOfSubfolder();
    void preprocessorTimeLimit();
    void readInBackground();
    void largeHeadersInSlices();
    void sharedRuns_data();
    void sharedRuns();
    void typeMask_data();
    void typeMask();
    void expressions_data();
    void expressions();
    void evaluators();
    void variableList();
    void haltScopes_data();
    void haltScopes();
    void variableTree();
    void endToEnd_data();
    void endToEnd();

private:
    void fillFixtureVariables(KTProject& project);
};

void TestDbgData::baseTypes_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");
    QTest::newRow("int") << "int" << int(Int) << 4;
    QTest::newRow("signed long int") << "signed long int" << int(Int) << 4;
    QTest::newRow("long long") << "long long" << int(Int) << 8;
    QTest::newRow("unsigned long long") << "unsigned long long" << int(Int) << 8;
    QTest::newRow("signed long long") << "signed long long" << int(Int) << 8;
    QTest::newRow("unsigned short int") << "unsigned short int" << int(Short) << 2;
    QTest::newRow("signed char") << "signed char" << int(Char) << 1;
    QTest::newRow("pointer") << "*" << int(Pointer) << 4;
    QTest::newRow("void") << "void" << int(Void) << 4;
    QTest::newRow("double") << "double" << int(Int) << 8;
}

void TestDbgData::baseTypes()
{
    QFETCH(QString, key);
    QFETCH(int, kind);
    QFETCH(int, size);
    DataHost host;
    KTProject project(&host);
    project.baseTypes();
    QVERIFY(project.record().types.contains(key));
    const TypeNode node = project.record().types.value(key);
    QCOMPARE(node.name, key);
    QCOMPARE(node.kind, kind);
    QCOMPARE(node.size, size);
    QCOMPARE(node.count, 1);
    QCOMPARE(node.bitLow, -1);
    QCOMPARE(node.bitHigh, -1);
}

void TestDbgData::typeTable()
{
    DataHost host;
    KTProject project(&host);
    project.baseTypes();
    TypeNode first;
    first.kind = Struct;
    first.size = 8;
    QVERIFY(project.addType("pair_t", first));
    TypeNode second = first;
    second.size = 12;
    QVERIFY(!project.addType("pair_t", second));
    QCOMPARE(project.record().types.value("pair_t").size, 8);

    // An unknown name: kind 10, count 0, and the name stays in the table.
    QCOMPARE(project.getType("nosuch_t").kind, int(Unresolved));
    QCOMPARE(project.getType("nosuch_t").count, 0);
    QVERIFY(project.latestReading().types.contains("nosuch_t"));

    // An undeclared variable: kind 10, count 1, and nothing is entered.
    const TypeNode none = project.declaredType("a.c", "main", "x");
    QCOMPARE(none.kind, int(Unresolved));
    QCOMPARE(none.count, 1);
    QVERIFY(project.record().declarations.isEmpty());

    // A re-parse starts from the base table.
    project.baseTypes();
    QVERIFY(!project.record().types.contains("pair_t"));
    QVERIFY(!project.record().types.contains("nosuch_t"));
}

void TestDbgData::typeParser_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("kind");   // -1: the type must not be entered
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("message");

    QTest::newRow("union is its largest member")
        << "typedef union { int i; char c[2]; } u_t;" << "u_t" << int(Union) << 4 << "";
    QTest::newRow("union rounds up to its alignment")
        << "typedef union { char t[5]; short s; } u_t;" << "u_t" << int(Union) << 6 << "";
    QTest::newRow("struct of chars is not rounded to a word")
        << "typedef struct { char a; char b; char c; } s_t;" << "s_t" << int(Struct) << 3 << "";
    QTest::newRow("long long member aligns to 8")
        << "typedef struct { char a; long long b; } s_t;" << "s_t" << int(Struct) << 16 << "";
    QTest::newRow("multi-word member types")
        << "typedef struct { unsigned int x; const int y; volatile unsigned char z; } s_t;" << "s_t"
        << int(Struct) << 12 << "";
    QTest::newRow("nested struct body")
        << "typedef struct {\n  int a;\n  struct { char b; short c; } inner;\n  char d;\n} s_t;" << "s_t"
        << int(Struct) << 12 << "";
    QTest::newRow("self-referencing pointer")
        << "struct node { int value; struct node *next; };" << "struct node" << int(Struct) << 8 << "";
    QTest::newRow("plain struct over several lines")
        << "struct pair {\n    short a;\n    int b;\n};" << "struct pair" << int(Struct) << 8 << "";
    QTest::newRow("array member sized by a macro")
        << "#define N (2 * 3)\ntypedef struct { char buf[N]; int n; } s_t;" << "s_t" << int(Struct) << 12 << "";
    QTest::newRow("two-dimensional member is laid out whole")
        << "typedef struct { short m[2][3]; char c; } s_t;" << "s_t" << int(Struct) << 14 << "";
    QTest::newRow("unknown member type keeps the struct out")
        << "typedef struct { mystery_t m; int x; } s_t;" << "s_t" << -1 << 0
        << "s_t struct has unknown type variable: mystery_t";
    QTest::newRow("unknown array size keeps the struct out")
        << "typedef struct { char buf[UNDEFINED]; int n; } s_t;" << "s_t" << -1 << 0
        << "struct has an array of unknown size: buf[UNDEFINED]";
    QTest::newRow("pointer typedef")
        << "typedef int *handle_t;" << "handle_t" << int(Pointer) << 4 << "";
    QTest::newRow("function pointer typedef")
        << "typedef void (*isr_t)(int);" << "isr_t" << int(Pointer) << 4 << "";
    QTest::newRow("array typedef")
        << "typedef short pair_t[2];" << "pair_t" << int(Short) << 4 << "";
    QTest::newRow("alias of a base type")
        << "typedef unsigned char byte;" << "byte" << int(Char) << 1 << "";
    QTest::newRow("alias of an unknown type")
        << "typedef mystery_t other_t;" << "other_t" << -1 << 0
        << "mystery_t type not supported in project c source code";
    QTest::newRow("typedef enum is an int")
        << "typedef enum {\n A,\n B\n} e_t;" << "e_t" << int(Int) << 4 << "";
    QTest::newRow("enum declaration does not stop the scan")
        << "enum color c;\ntypedef struct { int a; } after_t;" << "after_t" << int(Struct) << 4 << "";
    QTest::newRow("name that begins with enum")
        << "int enumCount;\ntypedef struct { int a; } after_t;" << "after_t" << int(Struct) << 4 << "";
    QTest::newRow("packed attribute before the body")
        << "typedef struct __attribute__((packed)) { char a; int b; short c; } p_t;" << "p_t" << int(Struct) << 7
        << "";
    QTest::newRow("packed attribute after the body")
        << "struct wire { char a; int b; } __attribute__((__packed__));" << "struct wire" << int(Struct) << 5 << "";
    QTest::newRow("packed attribute before the tag, brace on the next line")
        << "struct __attribute__((packed)) hdr\n{\n    char kind;\n    int addr;\n};" << "struct hdr" << int(Struct) << 5
        << "";
    QTest::newRow("pragma pack")
        << "#pragma pack(push, 1)\ntypedef struct { char a; short b; } q_t;\n#pragma pack(pop)\n"
           "typedef struct { char a; short b; } r_t;" << "q_t" << int(Struct) << 3 << "";
    QTest::newRow("pragma pack ends with pop")
        << "#pragma pack(push, 1)\ntypedef struct { char a; short b; } q_t;\n#pragma pack(pop)\n"
           "typedef struct { char a; short b; } r_t;" << "r_t" << int(Struct) << 4 << "";
    QTest::newRow("struct brace on the next line")
        << "struct tag\n{\n    char c;\n    int i;\n};" << "struct tag" << int(Struct) << 8 << "";
    QTest::newRow("typedef of a tag before its definition")
        << "typedef struct point point_t;\nstruct point\n{\n    short x;\n};\ntypedef struct { point_t p; } later_t;"
        << "later_t" << int(Struct) << 2 << "";
    QTest::newRow("struct body that does not close")
        << "typedef struct { int a;" << "s_t" << -1 << 0
        << "struct parsing error, missing } or content after } struct { int a";
    QTest::newRow("union without a tag or body")
        << "typedef union;" << "union" << -1 << 0 << "union parsing error, missing { or content after { union";
    QTest::newRow("enum body that does not close")
        << "typedef enum { A, B" << "e_t" << -1 << 0 << "enum parsing error, missing } or content after } enum { A, B";
    QTest::newRow("atomic qualifier")
        << "typedef _Atomic unsigned long count_t;" << "count_t" << int(Int) << 4 << "";
    QTest::newRow("atomic type specifier")
        << "typedef _Atomic(unsigned short) half_t;" << "half_t" << int(Short) << 2 << "";
    QTest::newRow("atomic member")
        << "typedef _Atomic int level_t;\nstruct gauge { char id; level_t level; };" << "struct gauge" << int(Struct)
        << 8 << "";
    QTest::newRow("first definition stays")
        << "typedef struct { int a; } t_t;\ntypedef struct { char a; } t_t;" << "t_t" << int(Struct) << 4 << "";
}

void TestDbgData::typeParser()
{
    QFETCH(QString, source);
    QFETCH(QString, type);
    QFETCH(int, kind);
    QFETCH(int, size);
    QFETCH(QString, message);
    QTemporaryDir dir;
    writeFiles(dir, {{"t.c", source + "\n"}});
    DataHost host;
    KTProject project(&host);
    parseSources(project, host, dir.path(), {"t.c"});
    if (kind < 0) {
        QVERIFY(!project.record().types.contains(type));
    } else {
        QVERIFY2(project.record().types.contains(type), qPrintable(host.errors.join('\n')));
        const TypeNode node = project.record().types.value(type);
        QCOMPARE(node.kind, kind);
        QCOMPARE(node.size, size);
        if (node.kind == Struct || node.kind == Union) {
            QCOMPARE(node.offsets.size(), node.names.size());
            QCOMPARE(node.members.size(), node.names.size());
        }
    }
    const bool limit = message.contains("unknown type variable") || message.contains("type not supported");
    if (message.isEmpty()) {
        QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('\n')));
    } else if (limit) {
        // A type the reader cannot resolve is its limit, not the user's
        // error: nothing at a read, one line naming its place at a build,
        // however many of the build's sources include it.
        QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('\n')));
        writeFiles(dir, {{"debug/t.i", "# 1 \"t.h\"\n" + source + "\n"}, {"debug/u.i", "# 1 \"t.h\"\n" + source + "\n"}});
        DataHost built;
        KTProject build(&built);
        build.setPath(dir.path());
        QVERIFY(build.parsePreprocessed("t.c"));
        QVERIFY(build.parsePreprocessed("u.c"));
        QCOMPARE(built.errors.size(), 1);
        QVERIFY2(built.errors.first().contains(message) && built.errors.first().contains(" (t.h:"),
                 qPrintable(built.errors.first()));
    } else {
        // The text as it is known, and its place on a line of its own.
        int at = 0;
        while (at < host.errors.size() && !host.errors.at(at).contains(message))
            ++at;
        at = at < host.errors.size() ? at : -1;
        QVERIFY2(at >= 0, qPrintable(host.errors.join('\n')));
        QVERIFY2(host.errors.value(at + 1).startsWith("t.c:"), qPrintable(host.errors.join('\n')));
    }
}

// Inputs that crashed, overflowed or took out of proportion long: each is
// refused with a message or read correctly, with the checks of typeParser.
void TestDbgData::badInput_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("message");

    const QString minimum = "#define MINV (-9223372036854775807-1)\n";
    // A dimension that has no value gives an array of unknown size, as an undefined macro does.
    QTest::newRow("most negative divided by -1") << minimum + "typedef int o[MINV/-1];" << "o" << int(Int) << 0 << "";
    QTest::newRow("most negative modulo -1") << minimum + "typedef int o[MINV % -1 + 1];" << "o" << int(Int) << 0 << "";
    QTest::newRow("sum overflows") << "typedef int o[9223372036854775807 + 1];" << "o" << int(Int) << 0 << "";
    QTest::newRow("difference overflows") << minimum + "typedef int o[MINV - 1];" << "o" << int(Int) << 0 << "";
    QTest::newRow("product overflows") << "typedef int o[0x7fffffffffffffff * 2];" << "o" << int(Int) << 0 << "";
    QTest::newRow("negated most negative") << minimum + "typedef int o[-MINV];" << "o" << int(Int) << 0 << "";
    QTest::newRow("count overflows before the cap")
        << "typedef int o[0x7fffffffffffffff][4];" << "o" << int(Int) << 0 << "";
    QTest::newRow("size beyond int")
        << "typedef struct { int a[65536]; } big_t[65536];" << "big_t" << -1 << 0
        << "type not supported in project c source code";
    QString members;
    for (int i = 0; i < 80; ++i)
        members += QString("char m%1[16000000]; ").arg(i);
    QTest::newRow("struct beyond int")
        << "typedef struct { " + members + "} huge_t;" << "huge_t" << -1 << 0
        << "struct has a size it can not handle: m67[16000000]";
    QTest::newRow("enum past the largest value")
        << "typedef enum { A = 0x7fffffffffffffff, B } e_t;" << "e_t" << int(Int) << 4
        << "enum parsing error, value is not a constant B";
    // Each macro names the one before four times: 4^20 expansions unless bounded.
    QString macros = "#define A0 1\n";
    for (int i = 1; i <= 20; ++i)
        macros += QString("#define A%1 (A%2+A%2+A%2+A%2)\n").arg(i).arg(i - 1);
    QTest::newRow("macros that expand exponentially")
        << macros + "typedef char x_t[A20];" << "x_t" << int(Char) << 0 << "";
    QTest::newRow("macros within the nesting bound")
        << macros + "typedef char x_t[A16 - A16 + 2];" << "x_t" << int(Char) << 0 << "";
    QTest::newRow("macros that expand a little") << macros + "typedef char x_t[A4];" << "x_t" << int(Char) << 256 << "";
    QTest::newRow("deep parentheses")
        << "#define P " + QString(100000, '(') + "1" + QString(100000, ')') + "\ntypedef char p_t[P];" << "p_t"
        << int(Char) << 0 << "";
    QTest::newRow("parentheses a compiler takes")
        << "#define P " + QString(100, '(') + "3" + QString(100, ')') + "\ntypedef char p_t[P];" << "p_t" << int(Char)
        << 3 << "";
    // Nested bodies, one level per line: refused beyond a depth no program uses.
    const auto nested = [](int levels) {
        return "typedef struct {\n" + QString("struct {\n").repeated(levels - 1) + "int x;\n"
               + QString("} m;\n").repeated(levels - 1) + "} deep_t;";
    };
    QTest::newRow("nested bodies 64") << nested(64) << "deep_t" << int(Struct) << 4 << "";
    QTest::newRow("nested bodies 5000") << nested(5000) << "deep_t" << -1 << 0
                                        << "struct has bodies nested too deeply";
    QTest::newRow("atomic specifiers nested 5000")
        << "typedef " + QString("_Atomic(").repeated(5000) + "int" + QString(")").repeated(5000) + " n_t;" << "n_t"
        << -1 << 0 << "_Atomic type not supported in project c source code";
    QTest::newRow("declarator of 40000 dimensions")
        << "typedef char d_t" + QString("[1]").repeated(40000) + ";" << "d_t" << int(Char) << 1 << "";
    QTest::newRow("many attributes")
        << "typedef int a_t" + QString(" __attribute__((aligned(4)))").repeated(20000) + ";" << "a_t" << int(Int)
        << 4 << "";
    // The compiler refuses a bit field of an array type ("has invalid type"),
    // also one whose bits do not fit an int.
    QTest::newRow("bit field of an array type")
        << "typedef char r_t[2];\ntypedef struct { r_t f : 1; } s_t;" << "s_t" << -1 << 0
        << "struct has a member it can not handle: f : 1";
    QTest::newRow("bit field of a huge array type")
        << "typedef char row_t[16000000];\ntypedef row_t big_t[20];\ntypedef struct { big_t f : 1; } s_t;" << "s_t"
        << -1 << 0 << "struct has a member it can not handle: f : 1";
    // '\' is no constant: the backslash escapes the closing quote.
    QTest::newRow("character constant of a lone backslash")
        << "#define Q '\\'\ntypedef char q_t[Q + 1];" << "q_t" << int(Char) << 0 << "";
    QTest::newRow("character constant of an escaped backslash")
        << "#define Q '\\\\'\ntypedef char q_t[Q + 1];" << "q_t" << int(Char) << 93 << "";
}

// A line marker of the last line a compiler takes ('#line 2147483647'): the
// lines after it keep that number rather than wrap.
void TestDbgData::lastLineMarker()
{
    QTemporaryDir dir;
    writeFiles(dir, {{"t.c", "int a;\n"},
                     {"debug/t.i", "# 1 \"t.c\"\n# 2147483647 \"t.c\"\nint a;\n"
                                   "typedef struct { nosuch_t x; } bad_t;\n"}});
    DataHost host;
    KTProject project(&host);
    project.setPath(dir.path());
    QVERIFY(project.parsePreprocessed("t.c"));
    QVERIFY2(anyContains(host.errors, "(t.c:2147483647)"), qPrintable(host.errors.join('\n')));
}

void TestDbgData::badInput()
{
    typeParser();
}

void TestDbgData::macros()
{
    QTemporaryDir dir;
    writeFiles(dir, {{"m.c",
                      "#define A 1\n#define B A\n#define D C\n#define C 3\n#define EMPTY\n#define A 2\n"
                      "enum mode { OFF, RUN = 5, TEST, LAST = TEST + 0x10 };\n"
                      "typedef enum { X = 1 << 3, Y } flags_t;\n"}});
    DataHost host;
    KTProject project(&host);
    parseSources(project, host, dir.path(), {"m.c"});
    QCOMPARE(project.defineValue("A"), QString("1"));
    QCOMPARE(project.defineValue("B"), QString("1"));
    QCOMPARE(project.defineValue("D"), QString("C"));   // resolved at definition time only
    QVERIFY(!project.isDefined("EMPTY"));
    QCOMPARE(project.defineValue("OFF"), QString("0"));
    QCOMPARE(project.defineValue("TEST"), QString("6"));
    QCOMPARE(project.defineValue("LAST"), QString("22"));
    QCOMPARE(project.defineValue("mode"), QString("int"));
    QCOMPARE(project.defineValue("Y"), QString("9"));
    QCOMPARE(project.record().types.value("enum mode").size, 4);
    QVERIFY(!project.defineMacro("A", "7"));
    QVERIFY(project.defineMacro(" Z ", "7"));
    QCOMPARE(project.defineValue("Z"), QString("7"));

    // Names are compared as text: a regular-expression character matches only itself.
    QVERIFY(!project.isDefined("A.*"));
    QVERIFY(!project.isDefined("."));

    // A re-parse forgets a macro that is no longer defined.
    writeFiles(dir, {{"m.c", "#define B 2\n"}});
    parseSources(project, host, dir.path(), {"m.c"});
    QVERIFY(!project.isDefined("A"));
    QCOMPARE(project.defineValue("B"), QString("2"));
}

void TestDbgData::includes()
{
    QTemporaryDir dir;
    writeFiles(dir, {{"a.c", "#include \"a.h\"\n#include \"missing.h\"\n#include <stdint.h>\nab_t ab;\nuint64_t wide;\n"},
                     {"b.c", "#include \"a.h\"\nab_t other;\n"},
                     {"a.h", "#include \"sub/b.h\"\ntypedef struct { b_t b; char c; } ab_t;\n"},
                     // a cycle under changing spellings of the same file
                     {"sub/b.h", "#include \"sub/../a.h\"\n#include \"./sub/b.h\"\ntypedef short b_t;\n"}});
    DataHost host;
    KTProject project(&host);
    parseSources(project, host, dir.path(), {"a.c", "b.c"});
    QCOMPARE(project.record().types.value("ab_t").size, 4);
    QCOMPARE(host.errors, (QStringList{"missing.h is not loaded into system, file may not exist", "a.c:2"}));
    // The compiler's own headers are not the project's to find.
    QCOMPARE(project.declaredType("", "", "wide").size, 8);
    QCOMPARE(project.declaredType("", "", "ab").size, 4);
    QCOMPARE(project.declaredType("", "", "other").size, 4);

    // A header's extern declaration gives the global its type; a macro is its own source's.
    writeFiles(dir, {{"c.c", "#include \"c.h\"\n#define SIZE 10\nchar c_buf[SIZE];\n"},
                     {"d.c", "#define SIZE 20\nchar d_buf[SIZE];\n"},
                     {"c.h", "extern short ext_level;\nextern char ext_name[8];\n"}});
    KTProject second(&host);
    parseSources(second, host, dir.path(), {"c.c", "d.c"});
    QCOMPARE(second.declaredType("", "", "ext_level").size, 2);
    QCOMPARE(second.declaredType("", "", "ext_name").size, 8);
    QCOMPARE(second.declaredType("", "", "c_buf").size, 10);
    QCOMPARE(second.declaredType("", "", "d_buf").size, 20);

    // A project of many sources: each one's types are read, however many came before.
    QHash<QString, QString> many;
    QStringList names;
    for (int i = 0; i < 600; ++i) {
        names << QString("s%1.c").arg(i);
        many[names.last()] = QString("#include \"c.h\"\n#define N%1 %2\ntypedef struct { int a; char b[N%1]; } t%1_t;\nt%1_t v%1;\n")
                                 .arg(i).arg(i + 1);
    }
    writeFiles(dir, many);
    KTProject large(&host);
    parseSources(large, host, dir.path(), names);
    for (int i : {0, 511, 599}) {
        QCOMPARE(large.record().types.value(QString("t%1_t").arg(i)).size, 4 + (i + 4) / 4 * 4);
        QCOMPARE(large.declaredType("", "", QString("v%1").arg(i)).size, 4 + (i + 4) / 4 * 4);
    }

    QStringList visited{"a.c"};
    QVERIFY(!project.parseCSource("a.c", visited));
    host.errors.clear();
    QVERIFY(!project.parseCSource("nofile.c", visited));
    QCOMPARE(host.errors, QStringList{"nofile.c is not loaded into system, file may not exist"});
}

void TestDbgData::declarations_data()
{
    const QString multiLineHead = "static int\n__attribute__((noinline))\nget(int target,\n    long long budget)\n{\n"
                                  "    int n = target;\n    return n;\n}";
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("file");       // scope of the expected entry
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");           // -1: no entry
    QTest::addColumn<int>("count");

    QTest::newRow("file static") << "static int counter = 0;" << "a.c" << "" << "counter" << 4 << 1;
    QTest::newRow("global") << "int total;" << "" << "" << "total" << 4 << 1;
    QTest::newRow("qualifiers in any order") << "const static volatile int v;" << "a.c" << "" << "v" << 4 << 1;
    QTest::newRow("local") << "int main(void)\n{\n    int i;\n    return i;\n}" << "a.c" << "main" << "i" << 4 << 1;
    QTest::newRow("parameter") << "int f(short s, char *p) {\n return s;\n}" << "a.c" << "f" << "p" << 4 << 1;
    QTest::newRow("after the function no function scope")
        << "int main(void) {\n return 0;\n}\nint after;" << "" << "" << "after" << 4 << 1;
    QTest::newRow("several declarators") << "int x, y = 2, z;" << "" << "" << "z" << 4 << 1;
    QTest::newRow("pointer declarator") << "char *name;" << "" << "" << "name" << 4 << 1;
    QTest::newRow("unsigned long long") << "unsigned long long big;" << "" << "" << "big" << 8 << 1;
    QTest::newRow("long long at line start") << "long long ll;" << "" << "" << "ll" << 8 << 1;
    QTest::newRow("signed char") << "signed char c;" << "" << "" << "c" << 1 << 1;
    QTest::newRow("array") << "int table[16];" << "" << "" << "table" << 64 << 16;
    QTest::newRow("array sized by a macro") << "char buf[LEN];" << "" << "" << "buf" << 8 << 8;
    QTest::newRow("array of structs over several lines")
        << "point_t pts[] =\n{\n{ 1, 2 },\n{ 3, 4 },\n{ 5, 6 }\n};" << "" << "" << "pts" << 12 << 3;
    QTest::newRow("initialiser commas make no variables")
        << "int local[4] = { 0x1234, 0x4321, 1, 2 };" << "" << "" << "0x4321" << -1 << 0;
    QTest::newRow("one-line initialiser counted") << "int t[] = { 1, 2, 3 };" << "" << "" << "t" << 12 << 3;
    QTest::newRow("trailing comma adds no element") << "int t[] = { 1, 2, 3, };" << "" << "" << "t" << 12 << 3;
    QTest::newRow("a table of 100,000 elements on one line, read where it stands")
        << "static const unsigned table[] = { " + QString("7, ").repeated(99999) + "7 };\nint after;" << "a.c" << ""
        << "table" << 400000 << 100000;
    QTest::newRow("string in braces counted") << "char s[] = { \"abc\" };" << "" << "" << "s" << 4 << 4;
    QTest::newRow("commas and braces in strings and characters")
        << "const char *t[] = { \"a,b\", \"{\", \"}, \" };" << "" << "" << "t" << 12 << 3;
    QTest::newRow("character constants of commas") << "char t[] = { ',', '}', 'x', };" << "" << "" << "t" << 3 << 3;
    QTest::newRow("string initialiser counted") << "char s[] = \"abc\";" << "" << "" << "s" << 4 << 4;
    QTest::newRow("two-dimensional array by rows") << "int m[3][4];" << "" << "" << "m" << 48 << 3;
    QTest::newRow("function pointer variable") << "void (*handler)(int);" << "" << "" << "handler" << 4 << 1;
    QTest::newRow("string keeps its blanks and operators")
        << "char banner[] = \"temp-sensor=on\";" << "" << "" << "banner" << 15 << 15;
    QTest::newRow("typedef of a tag keeps later declarations")
        << "typedef struct tagp tagp_t;\nint later;\nstruct tagp { int a; };" << "" << "" << "later" << 4 << 1;
    QTest::newRow("declarator on the next line") << "int a = 1,\n    b = 2;" << "" << "" << "b" << 4 << 1;
    QTest::newRow("static declaration over lines")
        << "static unsigned short\n    gc;" << "a.c" << "" << "gc" << 2 << 1;
    QTest::newRow("struct brace on the next line")
        << "struct tag\n{\n    char c;\n    int i;\n};\nstruct tag t;" << "" << "" << "t" << 8 << 1;
    QTest::newRow("parameters of a head over lines")
        << multiLineHead << "a.c" << "get" << "budget" << 8 << 1;
    QTest::newRow("local of a head over lines") << multiLineHead << "a.c" << "get" << "n" << 4 << 1;
    QTest::newRow("local of a head over lines is no global") << multiLineHead << "" << "" << "n" << -1 << 0;
    QTest::newRow("global keeps its type after a head over lines")
        << "char n;\n" + multiLineHead << "" << "" << "n" << 1 << 1;
    QTest::newRow("parameter name whole") << "void init(int initial) {\n}" << "a.c" << "init" << "initial" << 4 << 1;
    QTest::newRow("parameter cut at the function name")
        << "void init(int initial) {\n}" << "a.c" << "init" << "ial" << -1 << 0;
    QTest::newRow("parameters of a name within a name")
        << "int get(int target, int budget) {\n return 0;\n}" << "a.c" << "get" << "target" << 4 << 1;
    QTest::newRow("one-line function has no brace parameter")
        << "int one(int x) { return x; }" << "a.c" << "one" << "}" << -1 << 0;
    QTest::newRow("function-like macro round the name")
        << "ISR(timer_irq)\n{\n    int ticks = 0;\n}" << "" << "" << "ticks" << -1 << 0;
    QTest::newRow("prototype is no variable") << "int add(int a, int b);" << "" << "" << "a" << -1 << 0;
    QTest::newRow("struct members are no globals")
        << "struct point {\n int x;\n int y;\n};" << "" << "" << "x" << -1 << 0;
    QTest::newRow("struct with declarator")
        << "struct point {\n int x;\n int y;\n} corner;" << "" << "" << "corner" << 8 << 1;
    QTest::newRow("struct tag variable") << "struct tagged { char a; int b; };\nstruct tagged t;" << ""
                                        << "" << "t" << 8 << 1;
    QTest::newRow("enum variable") << "enum mode { A, B };\nenum mode m;" << "" << "" << "m" << 4 << 1;
    QTest::newRow("attribute") << "int small __attribute__((section(\".sdata\"))) = 0;" << "" << ""
                               << "small" << 4 << 1;
    QTest::newRow("local in nested block")
        << "void f(void) {\n if (1) {\n  short nested = 3;\n } else { char flag = 1; }\n}" << "a.c" << "f"
        << "flag" << 1 << 1;
    QTest::newRow("static local") << "void f(void) {\n static int calls;\n}" << "a.c" << "f" << "calls" << 4 << 1;
    QTest::newRow("loop variable") << "void f(void) {\n for (int k = 0; k < 2; k++) {\n }\n}" << "a.c" << "f"
                                   << "k" << 4 << 1;
    QTest::newRow("declaration after a statement word is none")
        << "void f(void) {\n constant = 1;\n}" << "a.c" << "f" << "nt" << -1 << 0;
    QTest::newRow("preprocessor line") << "#define LIMIT 10" << "" << "" << "LIMIT" << -1 << 0;
    QTest::newRow("extern gives its type") << "extern short ext;" << "" << "" << "ext" << 2 << 1;
    QTest::newRow("pointer array") << "char *names[3];" << "" << "" << "names" << 12 << 3;
    QTest::newRow("typedef name") << "point_t where;" << "" << "" << "where" << 4 << 1;
    QTest::newRow("type of a pointer's target")
        << "void f(short *p) {\n    __typeof__ (*p) v = *p;\n}" << "a.c" << "f" << "v" << 2 << 1;
    QTest::newRow("type of a member through a pointer")
        << "void f(point_t *p) {\n    __typeof__ ((void)0, p->y) y = 0;\n}" << "a.c" << "f" << "y" << 2 << 1;
    QTest::newRow("auto type of an address")
        << "void f(void) {\n    point_t at;\n    __auto_type where = (&at);\n}" << "a.c" << "f" << "where" << 4 << 1;
    QTest::newRow("statement expression locals")
        << "int f(int *p) {\n    int v = ({ __auto_type q = (p); __typeof__ (*q) t = *q; t; });\n    return v;\n}"
        << "a.c" << "f" << "t" << 4 << 1;
    QTest::newRow("type of an expression nested too deeply")
        << "void f(int x) {\n    __typeof__ (" + QString("&").repeated(100000) + "x) y;\n}" << "a.c" << "f" << "y"
        << -1 << 0;
}

void TestDbgData::declarations()
{
    QFETCH(QString, source);
    QFETCH(QString, file);
    QFETCH(QString, function);
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(int, count);
    QTemporaryDir dir;
    writeFiles(dir, {{"a.c", "typedef struct { short x; short y; } point_t;\n#define LEN 8\n" + source + "\n"}});
    DataHost host;
    KTProject project(&host);
    parseSources(project, host, dir.path(), {"a.c"});
    const auto scope = project.record().declarations.value(file).value(function);
    if (size < 0) {
        QVERIFY2(!scope.contains(name), qPrintable(QStringList(scope.keys()).join(',')));
        return;
    }
    QVERIFY2(scope.contains(name), qPrintable(QStringList(scope.keys()).join(',') + " " + host.errors.join('\n')));
    QCOMPARE(scope.value(name).size, size);
    QCOMPARE(scope.value(name).count, count);
}

void TestDbgData::declarationMessages()
{
    QTemporaryDir dir;
    writeFiles(dir, {{"a.c", "int ok1;\nint m[3][4], after;\nvoid (*handler)(int);\nint ok2;\n"
                             "void f(void) {\n    int inner[2][2];\n    mystery_t x;\n    int y : 3;\n"
                             "    char unknown[NO_SUCH_LENGTH], folded[0 && 1 / 0 ? 1 : 2];\n}\n"}});
    DataHost host;
    KTProject project(&host);
    parseSources(project, host, dir.path(), {"a.c"});
    // A length it can not fold is said, not shown as a row of no size.
    QCOMPARE(host.errors, (QStringList{"Can not handle declaration, ignore y : 3", "a.c:8",
                                       "Can not handle declaration, ignore unknown[NO_SUCH_LENGTH]", "a.c:9"}));
    QVERIFY(!project.record().declarations.value("a.c").value("f").contains("unknown"));
    QCOMPARE(project.declaredType("a.c", "f", "folded").size, 2);
    const auto globals = project.record().declarations.value("").value("");
    for (const QString& name : {"ok1", "m", "after", "handler", "ok2"})
        QVERIFY2(globals.contains(name), qPrintable(name));
    QCOMPARE(project.declaredType("a.c", "f", "inner").size, 16);
    QCOMPARE(project.declaredType("a.c", "f", "inner").count, 2);

    // A file is read once per pass.
    QStringList parsed{"a.c"};
    QVERIFY(!project.parseDeclarations("a.c", parsed));
    QCOMPARE(parsed.size(), 1);
}

void TestDbgData::lineScan_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("table") << "static const unsigned table[] = { 1, 2, 3, 4 };";
    QTest::newRow("several declarators with initialisers") << "int a = { 1, 2 }, b, c = 3, d[] = { { 1 }, { 2, 3 } };";
    QTest::newRow("strings with commas and braces")
        << "const char *t[] = { \"a,b\", \"{\", \"}, \", \"=\" }, u = \"x,}\";";
    QTest::newRow("escaped quotes") << "const char *t[] = { \"a\\\",{\", \"\\\\\", \"b\" }, v = 1;";
    QTest::newRow("character constants") << "char t[] = { ',', '}', '{', '\\'', '\"', 'x', }, w;";
    QTest::newRow("comments") << "int t[] = { 1, /* 2, { */ 3 }, /* , */ u = { 4 /* } */ };";
    QTest::newRow("nested braces") << "point_t p[] = { { 1, { 2, 3 } }, { 4, 5 }, {{6}} }, q = { 0 };";
    QTest::newRow("parentheses and brackets") << "int t[(2, 3)] = { f(1, 2), a[1, 2], (3, 4) }, s;";
    QTest::newRow("attribute") << "int t[] __attribute__((aligned(4, 8))) = { 1, 2 }, u = { 3 };";
    QTest::newRow("ends inside a string") << "char s[] = { \"abc, {\", \"de";
    QTest::newRow("ends inside a character") << "char s[] = { 'a', '";
    QTest::newRow("more closed than opened") << "} } int t[] = { 1, 2 } }, u = { 3 };";
    QTest::newRow("more opened than closed") << "int t[] = { { 1, 2, { 3 }, u = { 4 ,";
    QTest::newRow("closes and opens again") << "} } { x = { 1 } } { { y, z = { 2, 3 };";
    QTest::newRow("bracket before the type") << "(int) x = { 1, 2 }, y = 3;";
    QTest::newRow("blanks round it") << "  int t[] = { 1 ,2 } ,  u = {  } ;  ";
    QTest::newRow("no initialiser") << "unsigned a, b, c;";
    QTest::newRow("empty") << "";
}

// A line's scan beside the window gives what the declaration step's own
// passes give over the same text: the brace balance and the blocks opened at
// any depth, the declarators of a statement whatever its type's words, each
// initialiser's count, for a text in the line and a copy of one.
void TestDbgData::lineScan()
{
    QFETCH(QString, line);
    LineScan scan(line);
    QVERIFY(!scan.ready());
    scan.run();
    QVERIFY(scan.ready());
    QVERIFY(scan.covers(line));
    QVERIFY(!scan.covers(QString(line.constData(), line.size())) || line.isEmpty());
    for (int depth : {0, 1, 2, 5}) {
        QVector<int> inStep{3, 4}, ahead{3, 4};
        QCOMPARE(scan.noteBlockStarts(depth, 9, &ahead), noteBlockStarts(line, depth, 9, &inStep));
        QCOMPARE(ahead, inStep);
    }
    // The declarators as the step reads them: from wherever the type's words
    // end, to the end of the statement without its ";".
    QStringView statement = QStringView(line).trimmed();
    if (statement.endsWith(QLatin1Char(';')))
        statement.chop(1);
    const int end = int(statement.data() - line.constData() + statement.size());
    const auto count = [&scan](QStringView initialiser) { return scan.initialiserCount(initialiser); };
    for (int at = 0; at <= end; ++at) {
        const QString rest = QString::fromRawData(line.constData() + at, end - at);
        const QStringList pieces = scan.splitDeclarators(rest);
        QCOMPARE(pieces, CDecl::splitTopLevel(rest, ','));
        for (const QString& piece : pieces) {
            for (const QString& text : {piece, piece.trimmed(), QString(piece.constData(), piece.size())}) {
                const CDecl::Declarator inStep = CDecl::parseDeclarator(text);
                const CDecl::Declarator ahead = CDecl::parseDeclarator(text, count);
                QCOMPARE(ahead.initialiserElements, inStep.initialiserElements);
                QCOMPARE(ahead.initialiser(), inStep.initialiser());
                QCOMPARE(ahead.name, inStep.name);
                QCOMPARE(ahead.dimensions, inStep.dimensions);
            }
        }
    }
}

// A header with a table of megabytes on one line, read the window's way (its
// long line gone over beside the window ahead of its step), declares what it
// declares read at once: the table's count, the declarators round it.
void TestDbgData::longLineReadAhead()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/long";
    const QString shared = tmp.path() + "/shared";
    QString table = "static const unsigned table[] = { ";
    int elements = 1;
    for (; table.size() < LineScan::LongLine; ++elements)
        table += QString("%1, ").arg(elements % 997);
    table += "7 }, after = 2, strings[] = { \"a,}\", \"{\", \"\\\",\" }, chars[] = { ',', '}', '{' };\n";
    writeFiles(tmp, {{"shared/table.h", "int before;\n" + table
                                             + "struct pair { int a, b; } pairs[] = { { 1, 2 }, { 3, 4 } }, last;\n"},
                     {"long/main.c", "#include \"table.h\"\nint main(void)\n{\n    return before + after;\n}\n"},
                     {"long/long.tvk", romProject("long", shared)}});
    DataHost host;
    KTProject p(&host);
    readInSlices(p, host, dir + "/long.tvk");
    QCOMPARE(p.declaredType("main.c", "", "table").count, elements);
    QCOMPARE(p.declaredType("main.c", "", "strings").count, 3);
    QCOMPARE(p.declaredType("main.c", "", "chars").count, 3);
    QCOMPARE(p.declaredType("", "", "pairs").count, 2);

    DataHost atOnceHost;
    KTProject atOnce(&atOnceHost);
    parseSources(atOnce, atOnceHost, shared, {"table.h"});
    const auto& walked = p.record().declarations;
    const auto& read = atOnce.record().declarations;
    for (const auto& scopes : {qMakePair(QString(), QString()), qMakePair(QString("main.c"), QString("table.h"))}) {
        const QMap<QString, TypeNode> walkedScope = walked.value(scopes.first).value("");
        const QMap<QString, TypeNode> readScope = read.value(scopes.second).value("");
        QCOMPARE(walkedScope.keys(), readScope.keys());
        for (const QString& name : readScope.keys()) {
            QCOMPARE(walkedScope.value(name).name, readScope.value(name).name);
            QCOMPARE(walkedScope.value(name).size, readScope.value(name).size);
            QCOMPARE(walkedScope.value(name).count, readScope.value(name).count);
        }
    }
}

// Every struct and union layout the parser computes compiles as offsetof/sizeof
// assertions, and every bit field sets exactly the bits the parser says.
void TestDbgData::layoutMatchesCompiler()
{
    DataHost host;
    KTProject project(&host);
    parseSources(project, host, fixtureDir(), {"main.c", "other.c"});
    QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('\n')));

    Probe probe;
    int records = 0;
    for (auto it = project.record().types.constBegin(); it != project.record().types.constEnd(); ++it) {
        const TypeNode& node = it.value();
        if (node.kind != Struct && node.kind != Union)
            continue;
        ++records;
        const QString type = it.key();
        const int size = node.isArray && node.count > 0 ? node.size / node.count : node.size;
        probe.asserts += QString("_Static_assert(sizeof(%1) == %2, \"%1 size\");\n").arg(type).arg(node.size);
        probe.asserts += QString("_Static_assert(_Alignof(%1) == %2, \"%1 align\");\n").arg(type).arg(node.align);
        probeMembers(probe, type, QString(), 0, node, size);
    }
    QVERIFY(records >= 8);
    QVERIFY(probe.bits.size() >= 10);

    QTemporaryDir dir;
    QString source = "#include <stddef.h>\n#include \"types.h\"\n" + probe.asserts;
    for (int i = 0; i < probe.bits.size(); ++i)
        source += QString("%1 bits%2 = { .%3 = -1 };\n").arg(probe.bits.at(i).type).arg(i).arg(probe.bits.at(i).path);
    QFile file(dir.path() + "/probe.c");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(source.toUtf8());
    file.close();

    QString error;
    const QString object = dir.path() + "/probe.o";
    run(toolPath("mips-elf-gcc"), {"-c", "-std=gnu11", "-w", "-I", fixtureDir(), "-o", object, file.fileName()},
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The bit-field probes: where each lies in .data, and its bytes.
    const QString symbols = run("mipsel-linux-gnu-nm", {object}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    run("mipsel-linux-gnu-objcopy", {"-O", "binary", "-j", ".data", object, dir.path() + "/data.bin"}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QFile data(dir.path() + "/data.bin");
    QVERIFY(data.open(QIODevice::ReadOnly));
    const QByteArray bytes = data.readAll();
    QHash<QString, int> at;
    for (const QString& line : symbols.split('\n')) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() == 3)
            at.insert(f.at(2), f.at(0).toInt(nullptr, 16));
    }
    for (int i = 0; i < probe.bits.size(); ++i) {
        const Probe::Bits& b = probe.bits.at(i);
        QVERIFY(at.contains("bits" + QString::number(i)));
        const int start = at.value("bits" + QString::number(i));
        QString expected, actual;
        for (int bit = 0; bit < b.size * 8; ++bit) {
            const int from = bit - b.offset * 8;
            expected += from >= b.low && from <= b.high ? '1' : '0';
            actual += (uchar(bytes.at(start + bit / 8)) >> (bit % 8)) & 1 ? '1' : '0';
        }
        QVERIFY2(expected == actual, qPrintable(b.type + "." + b.path + "\nparser   " + expected + "\ncompiler " + actual));
    }
}

// Every global, static, local and parameter of the fixture that the compiler's
// debug information names is declared in its scope with the compiler's size.
// The sources read from their text (no compiler at hand): every length the
// compiler folds is folded alike, macros with arguments included; each
// variable of the compiler's DWARF is declared with its size.
void TestDbgData::foldedLengths_data()
{
    QTest::addColumn<QString>("shape");
    QTest::newRow("foldedlengths") << "foldedlengths";
}

void TestDbgData::foldedLengths()
{
    QFETCH(QString, shape);
    const QString folder = QFileInfo(QFINDTESTDATA("shapes/" + shape + "/" + shape + ".c")).absolutePath();
    DataHost host;
    KTProject project(&host);
    parseSources(project, host, folder, {shape + ".c"});
    QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('\n')));
    QTemporaryDir dir;
    QString error;
    const QString object = dir.path() + "/" + shape + ".o";
    run(toolPath("mips-elf-gcc"), {"-c", "-g", "-O0", "-o", object, folder + "/" + shape + ".c"}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    int checked = 0;
    const QStringList problems = dwarfMismatches(project, shape + ".c", object, &checked);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QVERIFY(checked > 0);
}

void TestDbgData::variablesMatchCompiler()
{
    DataHost host;
    KTProject project(&host);
    parseSources(project, host, fixtureDir(), {"main.c", "other.c"});
    QTemporaryDir dir;
    int checked = 0;
    for (const QString source : {"main.c", "other.c"}) {
        QString error;
        const QString object = dir.path() + "/" + source + ".o";
        run(toolPath("mips-elf-gcc"), {"-c", "-g", "-O0", "-o", object, fixtureDir() + "/" + source}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QStringList problems = dwarfMismatches(project, source, object, &checked);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }
    QVERIFY(checked >= 40);
}

// The sources as the compiler reads them (its preprocessor output with the
// build's flags): every variable that the compiler's debug information names
// is declared in its scope with the compiler's size, whatever #if chose and
// whichever source a macro belongs to; a later read of the project takes the
// same view while the output is current.
void TestDbgData::compilerView()
{
    QTemporaryDir tmp;
    const QString styles = QFileInfo(QFINDTESTDATA("styles/config.h")).absolutePath();
    for (const QFileInfo& f : QDir(styles).entryInfoList(QDir::Files))
        QVERIFY(QFile::copy(f.filePath(), tmp.path() + "/" + f.fileName()));
    QVERIFY(QDir(tmp.path()).mkpath("debug"));
    const QStringList sources{"ring.c", "framer.c"};
    const QStringList flags{"-EL", "-msoft-float", "-march=mips1", "-std=gnu99", "-G", "0", "-c", "-I", tmp.path()};
    ToolchainSettings settings;
    settings.gccPath = toolPath("mips-elf-gcc");

    DataHost host;
    KTProject project(&host);
    parseSources(project, host, tmp.path(), sources);
    QStringList objects;
    for (const QString& source : sources) {
        const QString object = "debug/" + QString(source).replace(".c", ".o");
        const BuildStep step = BuildCommands::preprocessStep(settings, flags + QStringList{"-g", "-Wa,-adhls"},
                                                             BuildCommands::preprocessedName(object), source, source);
        QCOMPARE(step.kind, unsigned(Preprocess));
        QString error;
        run(step.program, step.arguments, &error, tmp.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        run(settings.gccPath, flags + QStringList{"-g", "-o", object, source}, &error, tmp.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(project.parsePreprocessed(source));
        objects << tmp.path() + "/" + object;
    }
    host.errors.clear();
    KTProject reread(&host);
    parseSources(reread, host, tmp.path(), sources);
    for (const KTProject* p : {&project, &reread}) {
        int checked = 0;
        for (int i = 0; i < sources.size(); ++i) {
            const QStringList problems = dwarfMismatches(*p, sources.at(i), objects.at(i), &checked);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        }
        QVERIFY(checked >= 20);
    }
    QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('\n')));

    // A pointer's value, an array of arrays by its rows.
    RecordSetup::inUse(project).variables[""][""]["shared_hook"] = "2000";
    RecordSetup::inUse(project).variables[""][""]["ring_grid"] = "2100";
    QStringList got;
    for (const QString& expression : {"shared_hook", "ring_grid[1]", "ring_grid[2][3]"}) {
        for (const VariableRecord& r : project.findVariable("ring.c", "ring_run", expression))
            got << QString("%1 %2 %3").arg(r.name, r.address.toString()).arg(r.mask, 0, 16);
    }
    QCOMPARE(got, (QStringList{"shared_hook 2000 ffffffff", "ring_grid[1][0] 2108 ffff", "ring_grid[1][1] 210a ffff",
                               "ring_grid[1][2] 210c ffff", "ring_grid[1][3] 210e ffff", "ring_grid[2][3] 2116 ffff"}));
    QCOMPARE(project.findVariable("", "", "ring_grid").size(), 12);
}

// Opening a project reads its sources as the compiler does, before any
// build: the #if choices, the macro values and the types of a later Build
// Debug, and no message that the build does not print.
void TestDbgData::openedAsBuilt()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/opened";
    QDir().mkpath(dir);
    for (const QFileInfo& f : QDir(QFileInfo(QFINDTESTDATA("opened/cfg.h")).absolutePath()).entryInfoList(QDir::Files))
        QVERIFY(QFile::copy(f.filePath(), dir + "/" + f.fileName()));
    writeFiles(tmp, {{"opened/opened.tvk", "TECH = T4\nOPTIMIZE = NONE\nLOADTYPE = FLASH_ROM\nCOM = UART\n"
                                           "TARGET = opened\nTARGET_ADDRESS = 10000000\nC_SOURCES = main.c filter.c\n"
                                           "HEADERS = cfg.h\nLIBRARY = RUNTIME2 CORE\n"}});
    DataHost host;
    host.root = dir;
    KTProject p(&host);
    p.open(dir + "/opened.tvk");
    const QStringList openErrors = host.errors;
    const QStringList opened = declarationDump(p);
    QCOMPARE(p.defineValue("SAMPLE_BITS"), QString("16"));
    QCOMPARE(p.defineValue("KEY_WORDS"), QString("44"));
    // Read again with nothing changed: the outputs of the first read serve.
    const int runs = p.preprocessorRunCount();
    QCOMPARE(runs, 2);
    p.open(dir + "/opened.tvk");
    QCOMPARE(p.preprocessorRunCount(), runs);
    QCOMPARE(declarationDump(p), opened);
    // A header both sources include changes: both are run again.
    QFile cfg(dir + "/cfg.h");
    QVERIFY(cfg.open(QIODevice::Append));
    cfg.write("#define READ_AGAIN 7\n");
    cfg.close();
    p.open(dir + "/opened.tvk");
    QCOMPARE(p.preprocessorRunCount(), runs + 2);
    QCOMPARE(p.defineValue("READ_AGAIN"), QString("7"));

    p.buildDebug();
    QVERIFY(waitForBuildQueue(&p));
    QVERIFY2(p.isDebugBuild(), qPrintable(host.errors.join('\n')));
    QVERIFY2(openErrors.isEmpty(), qPrintable(openErrors.join('\n')));
    QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('\n')));
    QCOMPARE(opened, declarationDump(p));
    QCOMPARE(p.defineValue("SAMPLE_BITS"), QString("16"));
    int checked = 0;
    for (const QString& source : {"main.c", "filter.c"}) {
        const QStringList problems = dwarfMismatches(p, source, dir + "/debug/" + QString(source).replace(".c", ".o"),
                                                     &checked);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }
    QVERIFY(checked >= 8);
}

// One view of a source serves a project read and Build Debug alike, fresh
// while the compiler's flags and the files it read are as they were: options
// changed after a build, or a new header that shadows the one read, are read
// again, as the installed compiler with the project's options reads them.
void TestDbgData::compilerViewFresh()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/fresh";
    writeFiles(tmp, {{"fresh/inc/cfg.h", "#ifdef WIDE\n#define BAUD 115200\ntypedef int sample_t;\n#else\n"
                                         "#define BAUD 9600\ntypedef short sample_t;\n#endif\n"},
                     {"fresh/main.c", "#include \"cfg.h\"\nsample_t last;\nint main(void)\n{\n    return (int)last + BAUD;\n}\n"},
                     {"fresh/fresh.tvk", "TECH = T4\nOPTIMIZE = NONE\nLOADTYPE = FLASH_ROM\nCOM = UART\nTARGET = fresh\n"
                                         "TARGET_ADDRESS = 10000000\nC_SOURCES = main.c\nINCLUDE_PATH = inc\n"
                                         "LIBRARY = RUNTIME2 CORE\n"}});
    const QString options = gccOptions;
    // The compiler's reading of main.c with the project's options: BAUD and the size of last.
    const auto compilers = [&](QString* baud, qint64* size) {
        const QStringList flags = BuildCommands::splitOptions(gccOptions) + QStringList{"-I", dir + "/inc"};
        QString error;
        const QString macros = run(toolPath("mips-elf-gcc"), flags + QStringList{"-E", "-dM", "main.c"}, &error, dir);
        const QRegularExpressionMatch m = QRegularExpression("#define BAUD (\\S+)").match(macros);
        *baud = m.captured(1);
        run(toolPath("mips-elf-gcc"), flags + QStringList{"-g", "-o", tmp.path() + "/probe.o", "main.c"}, &error, dir);
        DwarfVariables dwarf;
        *size = -1;
        if (error.isEmpty() && dwarf.read("mipsel-linux-gnu-readelf", tmp.path() + "/probe.o"))
            for (const DwarfVariable& v : dwarf.variables())
                if (v.name == "last")
                    *size = v.size;
        return error.isEmpty() && !baud->isEmpty() && *size > 0;
    };
    DataHost host;
    host.root = dir;
    KTProject p(&host);
    QString baud;
    qint64 size = 0;
    // What the project read differs in from the compiler; empty when nothing.
    const auto readAsCompiled = [&]() {
        if (!compilers(&baud, &size))
            return QString("the compiler did not read main.c");
        const QString got = QString("BAUD %1, last %2 bytes").arg(p.defineValue("BAUD")).arg(p.declaredType("", "", "last").size);
        const QString compiler = QString("BAUD %1, last %2 bytes").arg(baud).arg(size);
        return got == compiler ? QString() : got + "; compiler " + compiler;
    };
#define READ_AS_COMPILED() do { const QString problem = readAsCompiled(); QVERIFY2(problem.isEmpty(), qPrintable(problem)); } while (0)
    p.open(dir + "/fresh.tvk");
    READ_AS_COMPILED();

    // A header beside the source now comes first; gone again, the other one.
    writeFiles(tmp, {{"fresh/cfg.h", "#define BAUD 57600\ntypedef char sample_t;\n"}});
    p.open(dir + "/fresh.tvk");
    READ_AS_COMPILED();
    QVERIFY(QFile::remove(dir + "/cfg.h"));
    p.open(dir + "/fresh.tvk");
    READ_AS_COMPILED();

    // Build Debug's output serves until the options change.
    p.buildDebug();
    QVERIFY(waitForBuildQueue(&p));
    QVERIFY2(p.isDebugBuild(), qPrintable(host.errors.join('\n')));
    READ_AS_COMPILED();
    gccOptions = options + " -DWIDE";
    p.open(dir + "/fresh.tvk");
    const QString wide = readAsCompiled();
    gccOptions = options;
    QVERIFY2(wide.isEmpty(), qPrintable(wide));
    QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('\n')));

    // A run that fails is said, once.
    writeFiles(tmp, {{"fresh/main.c", "#include \"gone.h\"\nint main(void)\n{\n    return 0;\n}\n"}});
    p.open(dir + "/fresh.tvk");
    p.open(dir + "/fresh.tvk");
    QCOMPARE(host.errors.filter("the compiler's preprocessor failed").size(), 1);
    QVERIFY2(host.errors.filter("the compiler's preprocessor failed").first().startsWith("main.c: "),
             qPrintable(host.errors.join('\n')));
#undef READ_AS_COMPILED
}

// A view gives back its output as the compiler wrote it: characters beyond
// ASCII, a pair of surrogates across the pieces it is converted in, and a
// text of many pieces.
void TestDbgData::compilerViewKeepsItsText()
{
    QTemporaryDir tmp;
    const QString source = tmp.path() + "/main.c";
    const QStringList command{"mips-elf-gcc", "-E"};
    QString output = "# 1 \"" + source + "\"\nconst char* s = \"Gr\u00fc\u00dfe\";\n";
    output += QString(65535 - output.size(), 'x');
    output += QString::fromUtf8("\xF0\x9F\x98\x80") + "\n";   // one character in two halves: 65535 and 65536
    output += QString(200000, 'y');
    CompilerViews views;
    views.keep(source, command, output, QDateTime::currentDateTime().addSecs(60));
    QCOMPARE(views.fresh(source, command), output);
}

// A source in a sub-folder includes a header by a name relative to its own
// folder: a change of that header is read again at the next project read.
void TestDbgData::compilerViewOfSubfolder_data()
{
    QTest::addColumn<QString>("header");    // relative to the project folder
    QTest::addColumn<QString>("included");  // as main.c names it
    QTest::newRow("header beside the source") << "src/cfg.h" << "cfg.h";
    QTest::newRow("header in a folder below the source") << "src/cfg/rate.h" << "cfg/rate.h";
}

void TestDbgData::compilerViewOfSubfolder()
{
    QFETCH(QString, header);
    QFETCH(QString, included);
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/sub";
    writeFiles(tmp, {{"sub/" + header, "#define RATE 9600\n"},
                     {"sub/src/main.c", "#include \"" + included + "\"\nint rate = RATE;\nint main(void)\n{\n"
                                        "    return rate;\n}\n"},
                     {"sub/sub.tvk", "TECH = T4\nOPTIMIZE = NONE\nLOADTYPE = FLASH_ROM\nCOM = UART\nTARGET = sub\n"
                                     "TARGET_ADDRESS = 10000000\nC_SOURCES = src/main.c\nLIBRARY = RUNTIME2 CORE\n"}});
    // RATE as the compiler reads src/main.c in the project folder.
    const auto compilers = [&]() {
        QString error;
        const QString macros = run(toolPath("mips-elf-gcc"),
                                   BuildCommands::splitOptions(gccOptions) + QStringList{"-E", "-dM", "src/main.c"},
                                   &error, dir);
        return QRegularExpression("#define RATE (\\S+)").match(macros).captured(1);
    };
    DataHost host;
    host.root = dir;
    KTProject p(&host);
    p.open(dir + "/sub.tvk");
    QCOMPARE(compilers(), QString("9600"));
    QCOMPARE(p.defineValue("RATE"), compilers());
    writeFiles(tmp, {{"sub/" + header, "#define RATE 115200\n"}});
    p.open(dir + "/sub.tvk");
    QCOMPARE(compilers(), QString("115200"));
    QCOMPARE(p.defineValue("RATE"), compilers());
    QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('\n')));
}

namespace {

// The processes whose working folder is dir, this test's own aside.
QStringList processesIn(const QString& dir)
{
    QStringList found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        if (pid.toInt() > 0 && pid.toLongLong() != QCoreApplication::applicationPid()
            && QFileInfo("/proc/" + pid + "/cwd").symLinkTarget() == QFileInfo(dir).canonicalFilePath())
            found << pid + " " + QFileInfo("/proc/" + pid + "/exe").symLinkTarget();
    }
    return found;
}

// Ends a named pipe (opens it for writing and closes it) once a reader has
// it open and delay has passed or releaseNow() was called, so that the reader
// reads an empty file; gives up after a while when no reader comes.
class PipeRelease
{
public:
    PipeRelease(const QString& pipe, int delayMs)
        : worker([this, name = QFile::encodeName(pipe), delayMs] {
              QElapsedTimer t;
              t.start();
              while (!stop && t.elapsed() < std::max(delayMs + 30000, 30000)) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  if (t.elapsed() < delayMs && !now)
                      continue;
                  const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                  if (fd < 0)
                      continue;
                  ::close(fd);
                  released = true;
                  return;
              }
          })
    {
    }
    ~PipeRelease()
    {
        stop = true;
        worker.join();
    }
    std::atomic<bool> released{false};
    void releaseNow() { now = true; }

private:
    std::atomic<bool> stop{false};
    std::atomic<bool> now{false};
    std::thread worker;
};

// An include of pipe.h through a macro: the project read's include check
// does not see it, the compiler opens the pipe.
const char* const computedPipeInclude = "#define PIPE \"pipe.h\"\n#include PIPE\nint main(void)\n{\n    return 0;\n}\n";

const char* const pipedProject = "TECH = T4\nOPTIMIZE = NONE\nLOADTYPE = FLASH_ROM\nCOM = UART\nTARGET = piped\n"
                                 "TARGET_ADDRESS = 10000000\nC_SOURCES = main.c\nLIBRARY = RUNTIME2 CORE\n";

} // namespace

// A source whose include never ends (a named pipe nobody writes, its name
// a macro that only the compiler expands) holds a project read no longer
// than the bound, open returns at once in the window and no process is
// left behind.
void TestDbgData::preprocessorTimeLimit()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/piped";
    writeFiles(tmp, {{"piped/main.c", computedPipeInclude},
                     {"piped/piped.tvk", pipedProject}});
    QVERIFY(::mkfifo(QFile::encodeName(dir + "/pipe.h").constData(), 0600) == 0);
    DataHost host;
    host.root = dir;
    host.background = true;
    KTProject p(&host);
    p.preprocessorTimeLimitMs = 2000;
    p.open(dir + "/piped.tvk");
    // open returned before the read's bound ended it.
    QVERIFY(p.isReading());
    QVERIFY2(!anyContains(host.errors, "preprocessor failed"), qPrintable(host.errors.join('\n')));
    // The read ends by itself in the event loop, past the bound.
    QTRY_VERIFY_WITH_TIMEOUT(!p.isReading(), 30000);
    QVERIFY2(anyContains(host.errors, "main.c: the compiler's preprocessor failed (no answer in 2 s)"),
             qPrintable(host.errors.join('\n')));
    QTRY_VERIFY2_WITH_TIMEOUT(processesIn(dir).isEmpty(), qPrintable(processesIn(dir).join(", ")), 30000);
}

// While a read's runs go on, what needs the types and macros waits for them
// and finds what the compiler gives (its DWARF and its macros); a new read
// drops one under way, ends its runs and says nothing of them.
void TestDbgData::readInBackground()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/piped";
    const QString dropped = tmp.path() + "/dropped";
    const QString header = "typedef struct { int a; short b; char c[3]; } late_t;\n#define LATE (40 + 2)\n";
    writeFiles(tmp, {{"piped/main.c", "#define GATE \"gate.h\"\n#include GATE\n#include \"late.h\"\nlate_t shown;\n"
                                      "int main(void)\n{\n"
                                      "    late_t local = shown;\n    return local.b + LATE;\n}\n"},
                     {"piped/late.h", header},
                     {"piped/piped.tvk", pipedProject},
                     {"dropped/main.c", computedPipeInclude},
                     {"dropped/piped.tvk", pipedProject}});
    for (const QString& pipe : {dir + "/gate.h", dropped + "/pipe.h"})
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);

    DataHost host;
    host.root = dropped;
    host.background = true;
    KTProject p(&host);
    p.open(dropped + "/piped.tvk");
    QVERIFY(p.isReading());
    QTRY_VERIFY_WITH_TIMEOUT(!processesIn(dropped).isEmpty(), 30000);
    {
        // The first header ends only when asked (a minute at most, against
        // a hang): open returns before.
        PipeRelease gate(dir + "/gate.h", 60000);
        host.root = dir;
        p.open(dir + "/piped.tvk");
        // The dropped read's runs are ended: the window does not wait for
        // them at the drop, they are gone soon after.
        QTRY_VERIFY2_WITH_TIMEOUT(processesIn(dropped).isEmpty(), qPrintable(processesIn(dropped).join(", ")), 30000);
        QVERIFY(p.isReading());
        QVERIFY(!gate.released);
        // Asked for a variable, the project waits for the read.
        gate.releaseNow();
        p.findVariable(QString(), QString(), "shown");
        QVERIFY(!p.isReading());
        QVERIFY(gate.released);
    }
    QVERIFY2(!anyContains(host.errors, "preprocessor failed"), qPrintable(host.errors.join('\n')));

    // The oracle: the compiler's macros and DWARF of the same source, the
    // first header now an empty file.
    QVERIFY(QFile::remove(dir + "/gate.h"));
    writeFiles(tmp, {{"piped/gate.h", QString()}});
    matchesTheCompiler(p, dir, {}, {"LATE"}, 2);
}

// Headers of thousands of macros read from their text in the window's way:
// slices of the event loop, each header that ends freed a piece at a time
// in the slices after it. What the source and a later header take from
// them is what the compiler takes.
void TestDbgData::largeHeadersInSlices()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/large";
    const QString shared = tmp.path() + "/shared";
    QString big;
    for (int i = 0; i < 6000; ++i)
        big += QString("#define B_%1 (%2 + 1)\n").arg(i).arg(i % 97);
    big += "typedef struct { char pad[B_7]; int tail[B_5999]; } big_t;\n";
    writeFiles(tmp, {{"shared/big.h", big},
                     {"shared/small.h", "#define SMALL (B_3 + 1)\ntypedef struct { short v[SMALL]; } small_t;\n"},
                     {"large/main.c", "#include \"big.h\"\n#include \"small.h\"\nbig_t a;\nsmall_t b;\n"
                                      "int main(void)\n{\n    small_t local = b;\n    return local.v[0] + B_11;\n}\n"},
                     {"large/large.tvk", romProject("large", shared)}});
    DataHost host;
    KTProject p(&host);
    readInSlices(p, host, dir + "/large.tvk");
    QVERIFY2(anyContains(host.errors, "read from its text"), qPrintable(host.errors.join('\n')));

    matchesTheCompiler(p, dir, {"-I", shared}, {"B_0", "B_5999", "SMALL"}, 3);
}

void TestDbgData::sharedRuns_data()
{
    QTest::addColumn<int>("perRun");        // sources a preprocessor run reads at most
    QTest::addColumn<bool>("background");   // the window's way: the runs go on after open returns
    QTest::newRow("each source alone") << 1 << false;
    QTest::newRow("three a run") << 3 << false;
    QTest::newRow("four a run, in the background") << 4 << true;
    QTest::newRow("all in one run") << 64 << false;
}

// Sources read by shared preprocessor runs get what the compiler gives each
// alone: the same output as their view, the same failure said once each,
// whatever a source writes that looks like the start of another's output
// (a line marker naming a source of the same run, before it or after it),
// and a source that names its header by a macro, or lies in a sub-folder,
// as well.
void TestDbgData::sharedRuns()
{
    QFETCH(int, perRun);
    QFETCH(bool, background);
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/shared";
    const QHash<QString, QString> sources{
        {"a0.c", "#include \"h.h\"\n#define ONLY_0 10\nstruct a0 { int x; short y; } a0v;\n"},
        {"a1.c", "#define ONLY_1 11\n#line 0 \"a2.c\"\nint a1v;\n"},
        {"a2.c", "#define ONLY_2 12\nchar a2v[3];\n"},
        {"a3.c", "#define ONLY_3 13\n#line 0 \"a0.c\"\nint a3v;\n"},
        {"a4.c", "#define ONLY_4 14\nlong a4v;\n"},
        {"a5.c", "#define INC \"h.h\"\n#include INC\n#define ONLY_5 15\nh_t a5v;\n"},
        {"a6.c", "#define ONLY_6 16\n#line 0 \"a4.c\"\nshort a6v[4];\n"},
        {"a7.c", "#define ONLY_7 17\ntypedef struct { char c; int i; } a7_t;\na7_t a7v;\n"},
        {"a8.c", "#include \"missing.h\"\n#define ONLY_8 18\n"},
        {"sub/a9.c", "#define ONLY_9 19\n#include \"../bad.h\"\nint a9v;\n"}};
    QHash<QString, QString> files{{"shared/h.h", "#define H_SEEN 1\ntypedef int h_t;\n"},
                                  {"shared/bad.h", "#error boom\n"}};
    QStringList names = sources.keys();
    names.sort();
    for (const QString& name : names)
        files.insert("shared/" + name, sources.value(name));
    files.insert("shared/shared.tvk", "TECH = T4\nOPTIMIZE = NONE\nLOADTYPE = FLASH_ROM\nCOM = UART\nTARGET = shared\n"
                                      "TARGET_ADDRESS = 10000000\nC_SOURCES = " + names.join(' ')
                                          + "\nLIBRARY = RUNTIME2 CORE\n");
    writeFiles(tmp, files);

    DataHost host;
    host.root = dir;
    host.background = background;
    KTProject p(&host);
    p.preprocessorRunSources = perRun;
    p.open(dir + "/shared.tvk");
    QTRY_VERIFY_WITH_TIMEOUT(!p.isReading(), 120000);

    // The compiler on each source alone, with the read's own command.
    const QStringList command = RecordSetup::compilerCommand(p);
    QVERIFY2(QFileInfo(command.value(0)).isExecutable(), qPrintable(host.errors.join('\n')));
    QStringList problems;
    for (const QString& name : names) {
        QProcess cc;
        cc.setWorkingDirectory(dir);
        cc.start(command.first(), BuildCommands::preprocessFlags(command.mid(1))
                                      << "-o" << "-" << BuildCommands::fileArgument(name));
        QVERIFY2(cc.waitForFinished(60000), qPrintable(command.join(' ') + ": " + cc.errorString()));
        const QString view = RecordSetup::compilerView(p, name);
        const QStringList said = host.errors.filter(name + ": the compiler's preprocessor failed");
        if (cc.exitStatus() == QProcess::NormalExit && cc.exitCode() == 0) {
            if (view != QString::fromUtf8(cc.readAllStandardOutput()))
                problems << name + ": the view differs from the compiler's output";
            if (!said.isEmpty())
                problems << said;
            const QString only = QString("ONLY_") + name.at(name.size() - 3);
            if (p.defineValue(only) != QString::number(10 + only.right(1).toInt()))
                problems << name + ": " + only + " is " + p.defineValue(only);
        } else {
            const QString first = QString::fromLocal8Bit(cc.readAllStandardError()).trimmed().section('\n', 0, 0);
            if (!view.isNull())
                problems << name + ": a failed run left a view";
            if (said != QStringList{name + ": the compiler's preprocessor failed (" + first
                                    + "); its types and declarations are read from its text"})
                problems << name + " said: " + said.join(" | ") + "; the compiler: " + first;
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    // Both failures and nothing else.
    QCOMPARE(host.errors.filter("preprocessor failed").size(), 2);
    QCOMPARE(p.declaredType("", "", "a0v").size, 8);
    QCOMPARE(p.declaredType("", "", "a6v").size, 8);
}

void TestDbgData::typeMask_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<quint64>("mask");
    QTest::addColumn<int>("shift");
    QTest::newRow("bits 3 to 5") << int(BitField) << 4 << 1 << 3 << 5 << quint64(0x38) << 3;
    QTest::newRow("all 32 bits") << int(BitField) << 4 << 1 << 0 << 31 << quint64(0xffffffff) << 0;
    QTest::newRow("bits 30 to 33 of a long long") << int(BitField) << 8 << 1 << 30 << 33 << quint64(0x3c0000000) << 30;
    QTest::newRow("char") << int(Char) << 1 << 1 << -1 << -1 << quint64(0xff) << 0;
    QTest::newRow("char array") << int(Char) << 8 << 8 << -1 << -1 << quint64(0xff) << 0;
    QTest::newRow("short") << int(Short) << 2 << 1 << -1 << -1 << quint64(0xffff) << 0;
    QTest::newRow("long long: all 64 bits") << int(Int) << 8 << 1 << -1 << -1 << ~quint64(0) << 0;
    QTest::newRow("long long array") << int(Int) << 24 << 3 << -1 << -1 << ~quint64(0) << 0;
    QTest::newRow("struct") << int(Struct) << 12 << 1 << -1 << -1 << quint64(0xffffffff) << 0;
    QTest::newRow("unknown size array") << int(Int) << 0 << 0 << -1 << -1 << quint64(0xffffffff) << 0;
    QTest::newRow("undeclared") << int(Unresolved) << 0 << 1 << -1 << -1 << quint64(0xffffffff) << 0;
}

void TestDbgData::typeMask()
{
    QFETCH(int, kind);
    QFETCH(int, size);
    QFETCH(int, count);
    QFETCH(int, low);
    QFETCH(int, high);
    TypeNode node;
    node.kind = kind;
    node.size = size;
    node.count = count;
    node.bitLow = low;
    node.bitHigh = high;
    quint64 mask = 0;
    int shift = -1;
    ::typeMask(node, &mask, &shift);
    QTEST(mask, "mask");
    QTEST(shift, "shift");
}

void TestDbgData::fillFixtureVariables(KTProject& project)
{
    RecordSetup::inUse(project).variables[""][""]["cfg"] = "1000";
    RecordSetup::inUse(project).variables[""][""]["channels"] = "2000";
    RecordSetup::inUse(project).variables[""][""]["status_word"] = "2100";
    RecordSetup::inUse(project).variables[""][""]["counter"] = "2104";
    RecordSetup::inUse(project).variables[""][""]["mix"] = "2110";
    RecordSetup::inUse(project).variables[""][""]["vec"] = "2120";
    RecordSetup::inUse(project).variables[""][""]["points"] = "2130";
    RecordSetup::inUse(project).variables["main.c"][""]["file_count"] = "2200";
    RecordSetup::inUse(project).variables["main.c"]["main"]["k"] = "10";
    RecordSetup::inUse(project).variables["main.c"]["add"]["calls.0"] = "2300";   // the compiler's name of a static local
    RecordSetup::inUse(project).variables["main.c"]["main"]["undeclared"] = "18";
}

void TestDbgData::expressions_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QStringList>("records");   // "name address mask shift scope"
    QTest::addColumn<QString>("message");

    const QString g = "", m = "main.c";
    QTest::newRow("scalar") << g << g << "counter" << QStringList{"counter 2104 ffffffff 0 0"} << "";
    QTest::newRow("function scope first") << m << "main" << "k" << QStringList{"k 10 ffffffff 0 2"} << "";
    QTest::newRow("file scope second") << m << "main" << "file_count" << QStringList{"file_count 2200 ffffffff 0 1"}
                                       << "";
    QTest::newRow("global third") << m << "add" << "counter" << QStringList{"counter 2104 ffffffff 0 0"} << "";
    QTest::newRow("static local") << m << "add" << "calls" << QStringList{"calls 2300 ffffffff 0 2"} << "";
    QTest::newRow("member") << g << g << "cfg.mode" << QStringList{"cfg.mode 1000 ffffffff 0 0"} << "";
    QTest::newRow("member of an array element")
        << g << g << "cfg.ch[2].gain" << QStringList{"cfg.ch[2].gain 1026 ffff 0 0"} << "";
    QTest::newRow("bit field") << g << g << "cfg.ch[1].range" << QStringList{"cfg.ch[1].range 1020 e 1 0"} << "";
    QTest::newRow("bit field across bytes")
        << g << g << "cfg.ch[1].offset" << QStringList{"cfg.ch[1].offset 1020 3ffc0 6 0"} << "";
    QTest::newRow("char bit fields") << g << g << "cfg.spare" << QStringList{"cfg.spare 1048 f0 4 0"} << "";
    QTest::newRow("short bit field") << g << g << "cfg.wide" << QStringList{"cfg.wide 104a 1ff 0 0"} << "";
    QTest::newRow("union member of a struct in a union")
        << g << g << "cfg.status.parts.high" << QStringList{"cfg.status.parts.high 103a ffff 0 0"} << "";
    QTest::newRow("union members share the address")
        << g << g << "status_word"
        << QStringList{"status_word.word 2100 ffffffff 0 0", "status_word.half[0] 2100 ffff 0 0",
                       "status_word.half[1] 2102 ffff 0 0", "status_word.bytes[0] 2100 ff 0 0",
                       "status_word.bytes[1] 2101 ff 0 0", "status_word.bytes[2] 2102 ff 0 0",
                       "status_word.bytes[3] 2103 ff 0 0", "status_word.parts.low 2100 ffff 0 0",
                       "status_word.parts.high 2102 ffff 0 0"}
        << "";
    QTest::newRow("plain union") << g << g << "mix.text[8]" << QStringList{"mix.text[8] 2118 ff 0 0"} << "";
    QTest::newRow("element of an array of structs")
        << g << g << "points[2].y" << QStringList{"points[2].y 213a ffff 0 0"} << "";
    QTest::newRow("whole array of structs")
        << g << g << "points"
        << QStringList{"points[0].x 2130 ffff 0 0", "points[0].y 2132 ffff 0 0", "points[1].x 2134 ffff 0 0",
                       "points[1].y 2136 ffff 0 0", "points[2].x 2138 ffff 0 0", "points[2].y 213a ffff 0 0"}
        << "";
    QTest::newRow("index by a macro") << g << g << "channels[CHANNELS - 1].tag"
                                      << QStringList{"channels[3].tag 201f ff 0 0"} << "";
    QTest::newRow("array typedef") << g << g << "vec[2]" << QStringList{"vec[2] 2128 ffffffff 0 0"} << "";
    QTest::newRow("unknown name") << g << g << "nosuch" << QStringList{}
                                  << "Could not find variable nosuch address";
    QTest::newRow("unknown member") << g << g << "cfg.nosuch" << QStringList{} << "cfg.nosuch: cfg has no member nosuch";
    QTest::newRow("index out of range") << g << g << "channels[4]" << QStringList{}
                                        << "channels[4]: index 4 is out of range 0 to 3";
    QTest::newRow("negative index") << g << g << "vec[-1]" << QStringList{} << "is out of range 0 to 2";
    QTest::newRow("index without a value") << g << g << "vec[(-9223372036854775807-1)/-1]" << QStringList{}
                                           << "is out of range 0 to 2";
    QTest::newRow("index that overflows") << g << g << "vec[0x7fffffffffffffff * 4 + 1]" << QStringList{}
                                          << "is out of range 0 to 2";
    QTest::newRow("long selector chain") << g << g << "vec" + QString("[1]").repeated(20000) << QStringList{}
                                         << "[1]: vec[1] is not an array";
    QTest::newRow("member of a scalar") << g << g << "counter.x" << QStringList{}
                                        << "counter.x: counter is not a structure";
    QTest::newRow("index on a scalar") << g << g << "counter[1]" << QStringList{}
                                       << "counter[1]: counter is not an array";
    QTest::newRow("member of an array") << g << g << "cfg.ch.gain" << QStringList{}
                                        << "cfg.ch.gain: cfg.ch is an array, not a structure";
    QTest::newRow("undeclared variable") << m << "main" << "undeclared" << QStringList{} << "undeclared not defined";
    QTest::newRow("pattern characters are text") << g << g << "c.*" << QStringList{}
                                                 << "Could not find variable c.* address";
}

void TestDbgData::expressions()
{
    QFETCH(QString, file);
    QFETCH(QString, function);
    QFETCH(QString, expression);
    QFETCH(QStringList, records);
    QFETCH(QString, message);
    DataHost host;
    KTProject project(&host);
    parseSources(project, host, fixtureDir(), {"main.c", "other.c"});
    fillFixtureVariables(project);
    host.errors.clear();
    const QVector<VariableRecord> found = project.findVariable(file, function, expression);
    QStringList got;
    for (const VariableRecord& r : found)
        got << QString("%1 %2 %3 %4 %5").arg(r.name, r.address.toString()).arg(r.mask, 0, 16).arg(r.shift).arg(r.scope);
    QCOMPARE(got, records);
    if (message.isEmpty())
        QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('\n')));
    else
        QVERIFY2(anyContains(host.errors, message), qPrintable(host.errors.join('\n')));
    for (const VariableRecord& r : found)
        QCOMPARE(r.location, r.address.toString());
}

void TestDbgData::evaluators()
{
    DataHost host;
    KTProject project(&host);
    parseSources(project, host, fixtureDir(), {"main.c"});
    const TypeNode config = project.record().types.value("config_t");

    // Member names relative to the structure.
    QVector<VariableRecord> r = project.evalVariable("1000", {"ch[1]", "tag"}, config, "main.c", "main");
    QCOMPARE(r.size(), 1);
    QCOMPARE(r.at(0).name, QString("ch[1].tag"));
    QCOMPARE(r.at(0).address.toString(), QString("1023"));
    QCOMPARE(r.at(0).scope, int(VariableRecord::FunctionScope));

    r = project.evalVariable("1000", {""}, project.record().types.value("struct point"), "", "");
    QCOMPARE(r.size(), 2);
    QCOMPARE(r.at(1).name, QString("y"));

    r = project.evalUnion("0", {"parts"}, project.record().types.value("word_t"), "", "");
    QCOMPARE(r.size(), 2);
    QCOMPARE(r.at(1).address.toString(), QString("2"));

    const TypeNode array = project.declaredType("", "", "channels");
    r = project.evalArray("2000", "channels", array, 1, "", "");
    QCOMPARE(r.size(), 6);
    QCOMPARE(r.at(0).name, QString("channels[1].id"));
    QCOMPARE(r.at(0).address.toString(), QString("2008"));
    QCOMPARE(project.evalArray("2000", "channels", array, -1, "", "").size(), 24);
}

void TestDbgData::variableList()
{
    DataHost host;
    KTProject project(&host);
    RecordSetup::inUse(project).variables["main.c"]["f"]["i"] = "c";
    RecordSetup::inUse(project).variables["main.c"][""]["s"] = "b00";
    RecordSetup::inUse(project).variables[""][""]["g"] = "a2c";
    RecordSetup::inUse(project).variables[""][""]["h"] = "100";
    RecordSetup::inUse(project).variables["other.c"]["f"]["j"] = "8";
    TypeNode shortNode;
    shortNode.kind = Short;
    shortNode.size = 2;
    shortNode.count = 1;
    RecordSetup::inUse(project).declarations["main.c"][""]["s"] = shortNode;

    const QVector<VariableRecord> list = project.buildVariableList("main.c", "f");
    QStringList got;
    for (const VariableRecord& r : list)
        got << QString("%1 %2 %3 %4").arg(r.name).arg(r.scope).arg(r.typeKind).arg(r.mask, 0, 16);
    QCOMPARE(got, (QStringList{"i 2 10 ffffffff", "h 0 10 ffffffff", "g 0 10 ffffffff", "s 1 1 ffff"}));

    // Looking up leaves the table as it was.
    QCOMPARE(project.variableRecords("", "", "g"), QString("a2c"));
    QCOMPARE(project.variableRecords("", "", "i"), QString());
    QCOMPARE(project.variableRecords("nofile.c", "f", "i"), QString());
    QVERIFY(!project.record().variables.contains("nofile.c"));

    // Globals only are listed once.
    QCOMPARE(project.buildVariableList("", "").size(), 2);

    VariableRecord fileOnly("10", "x", "a.c", "", 0, 0xff, 0);
    QCOMPARE(fileOnly.scope, int(VariableRecord::FileScope));
    VariableRecord functionOnly("10", "x", "", "f", 0, 0xff, 0);
    QCOMPARE(functionOnly.scope, int(VariableRecord::GlobalScope));
}

void TestDbgData::haltScopes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("noCode");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("message");
    QTest::newRow("in main") << "10000004" << false << QStringList{"i", "g", "s"} << "";
    QTest::newRow("function index past the end is the last function")
        << "10000008" << false << QStringList{"q", "g"} << "";
    // Outside the tables the halt is not identified: no variables, not even globals.
    const QString unidentified = "could not extract the variables since breakpoint is not correctly identified";
    // A word no listing describes (the runtime library's): the globals, and no error.
    QTest::newRow("filler word") << "1000000c" << false << QStringList{"g"} << "";
    QTest::newRow("below the code") << "fffff00" << false << QStringList{} << unidentified;
    QTest::newRow("beyond the code") << "10000100" << false << QStringList{} << unidentified;
    QTest::newRow("no code words") << "10000004" << true << QStringList{} << unidentified;
    // Code without lines (the runtime's): the globals, and no error.
    QTest::newRow("file without debug tables") << "10000010" << false << QStringList{"g"} << "";
}

void TestDbgData::haltScopes()
{
    QFETCH(QString, address);
    QFETCH(bool, noCode);
    QFETCH(QStringList, names);
    QFETCH(QString, message);
    DataHost host;
    KTProject project(&host);
    project.setTargetAddress("10000000");
    RecordSetup::inUse(project).functions = {FunctionRecord{"main", "main.c", 3, 9, "10000000", "10000008"},
                         FunctionRecord{"libf", "lib.c", -1, -1, "10000010", "10000014"}};
    if (!noCode) {
        CodeWordRecord word;
        word.fileIndex = 0;
        word.line = 4;
        word.functionIndex = 0;
        RecordSetup::inUse(project).codeWords = {word, word};
        word.functionIndex = 2;   // one past the end
        RecordSetup::inUse(project).codeWords.append(word);
        RecordSetup::inUse(project).codeWords.append(CodeWordRecord());   // filler
        word.line = -1;
        word.functionIndex = 1;
        RecordSetup::inUse(project).codeWords.append(word);
    }
    RecordSetup::inUse(project).variables["main.c"]["main"]["i"] = "c";
    RecordSetup::inUse(project).variables["main.c"][""]["s"] = "b00";
    RecordSetup::inUse(project).variables[""][""]["g"] = "a2c";
    RecordSetup::inUse(project).variables["lib.c"]["libf"]["q"] = "4";
    TypeNode intNode = project.record().types.value("int");
    intNode.kind = Int;
    intNode.size = 4;
    intNode.count = 1;
    RecordSetup::inUse(project).declarations["main.c"]["main"]["i"] = intNode;
    RecordSetup::inUse(project).declarations["main.c"][""]["s"] = intNode;
    RecordSetup::inUse(project).declarations[""][""]["g"] = intNode;

    BreakpointRecord stop;
    stop.address = address;
    QStringList got;
    for (const VariableRecord& r : project.extractLocalVariables(stop))
        got << r.name;
    QCOMPARE(got, names);
    if (message.isEmpty())
        QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('\n')));
    else
        QCOMPARE(host.errors.value(0), message);

    // The expression lookup uses the same scope.
    host.errors.clear();
    const QVector<VariableRecord> s = project.extractVariables(stop, "s");
    QCOMPARE(s.size(), names.contains("s") ? 1 : 0);
    QCOMPARE(project.extractVariables(stop, "g").size(), names.contains("g") ? 1 : 0);
}

void TestDbgData::variableTree()
{
    DataHost host;
    KTProject project(&host);
    RecordSetup::inUse(project).variables["b.c"][""]["zeta"] = "2000";
    RecordSetup::inUse(project).variables["b.c"]["run"]["Low"] = "8";
    RecordSetup::inUse(project).variables["b.c"]["run"]["high"] = "c";
    RecordSetup::inUse(project).variables["b.c"]["idle"];
    RecordSetup::inUse(project).variables["A.c"]["main"]["k"] = "4";

    // No probe window: nothing happens.
    project.fillVariableTree();

    QTreeWidget tree;
    host.tree = &tree;
    project.fillVariableTree();
    // No globals: the first item is the first file, upper case first.
    QCOMPARE(tree.topLevelItemCount(), 2);
    QCOMPARE(tree.topLevelItem(0)->text(0), QString("A.c"));
    QTreeWidgetItem* b = tree.topLevelItem(1);
    QCOMPARE(b->text(0), QString("b.c"));
    QCOMPARE(b->childCount(), 3);
    QCOMPARE(b->child(0)->text(0), QString("zeta"));
    QCOMPARE(b->child(0)->data(0, Qt::UserRole).toString(), QString("2000"));
    QCOMPARE(b->child(1)->text(0), QString("idle"));
    QCOMPARE(b->child(1)->childCount(), 0);
    QCOMPARE(b->child(2)->text(0), QString("run"));
    QCOMPARE(b->child(2)->child(0)->text(0), QString("Low"));
    QCOMPARE(b->child(2)->child(1)->data(0, 256).toString(), QString("c"));

    RecordSetup::inUse(project).variables[""][""]["g"] = "1000";
    tree.clear();
    project.fillVariableTree();
    QCOMPARE(tree.topLevelItem(0)->text(0), QString("Global Variables"));
    QCOMPARE(tree.topLevelItem(0)->child(0)->data(0, Qt::UserRole).toString(), QString("1000"));

    // A second fill (the next debug build) lists each file once.
    project.fillVariableTree();
    QCOMPARE(tree.topLevelItemCount(), 3);
}

// An opened project makes its folder the current one: the test data is
// found from the folder the test started in.
void TestDbgData::init()
{
    QDir::setCurrent(startFolder);
}

void TestDbgData::initTestCase()
{
    startFolder = QDir::currentPath();
    installDir = qEnvironmentVariable("TARVIK_INSTALL");
    binDir = installDir + "/bin";
    toolchainDir = defaultToolchainDir = installDir + "/compiler/bin";
}

void TestDbgData::endToEnd_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("projectText");   // empty: the folder's own project file
    QTest::newRow("hellodebug") << installDir + "/example/debug/hellodebug" << "hellodebug" << "";
    QTest::newRow("fixture") << fixtureDir() << "fixture"
                             << "TECH = T4\nOPTIMIZE = NONE\nLOADTYPE = FLASH_ROM\nCOM = UART\nTARGET = fixture\n"
                                "TARGET_ADDRESS = 10000000\nC_SOURCES = main.c other.c\nHEADERS = types.h\n"
                                "LIBRARY = RUNTIME2 CORE\n";
    // Locals stored through pointers, by element and member, by copies and calls.
    QTest::newRow("stores") << QFileInfo(QFINDTESTDATA("stores/stores.c")).absolutePath() << "stores"
                            << "TECH = T4\nOPTIMIZE = NONE\nLOADTYPE = FLASH_ROM\nCOM = UART\nTARGET = stores\n"
                               "TARGET_ADDRESS = 10000000\nC_SOURCES = stores.c\nLIBRARY = RUNTIME2 CORE\n";
    // C in the styles of embedded libraries: bool and atomic members,
    // locals filled by callees, case blocks, statics, headers full of #if.
    QTest::newRow("sensornode") << QFileInfo(QFINDTESTDATA("../cstyles/fixture/sensornode.tvk")).absolutePath()
                                << "sensornode" << "";
    // One small program per shape of C that the tables once got wrong.
    const QString shapes = QFileInfo(QFINDTESTDATA("shapes/blocks/blocks.c")).absolutePath() + "/..";
    for (const char* shape : {"argslines", "blocks", "atomics", "arrayarg", "tabbed", "regloop", "arraytypedef",
                              "sizeofarray", "memberread", "castinit", "nextlineinit", "casearrays", "forshadow",
                              "builtins", "commonstatic"})
        QTest::newRow(shape) << shapes + "/" + shape << shape
                             << QString("TECH = T4\nOPTIMIZE = NONE\nLOADTYPE = FLASH_ROM\nCOM = UART\nTARGET = %1\n"
                                        "TARGET_ADDRESS = 10000000\nC_SOURCES = %1.c\nLIBRARY = RUNTIME2 CORE\n")
                                    .arg(shape);
    // Projects as New Project writes them, their sources found in the folder.
    for (const char* shape : {"selftypedef", "mutualtypedef", "preinc", "pointerinit", "pointertable", "rowargs",
                              "offsetargs", "sizeofvar", "pasted", "includepath", "macroparam", "unusedarg",
                              "macrohead", "includedpaste", "iteminit", "framemix", "castconst", "twoheads", "fpcall",
                              "arrtypedef", "directivehead", "foldedlengths", "plainchar", "blockscope"})
        QTest::newRow(shape) << shapes + "/" + shape << shape
                             << QString("TECH = T4\nTARGET = %1\nLIBRARY = RUNTIME2 CORE\nMODULES = interrupt\n").arg(shape);
}

// A debug build through the project: every global, static, local and parameter
// that the compiler's debug information names is in the variable table at the
// compiler's address or frame offset, and declared with the compiler's size;
// the table names no local that the compiler does not know.
void TestDbgData::endToEnd()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, projectText);
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/" + name;
    QDir().mkpath(dir);
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString to = dir + "/" + QDir(folder).relativeFilePath(it.next());
        QDir().mkpath(QFileInfo(to).absolutePath());
        QVERIFY(QFile::copy(it.filePath(), to));
    }
    if (!projectText.isEmpty())
        writeFiles(tmp, {{name + "/" + name + ".tvk", projectText}});

    DataHost host;
    host.root = dir;
    KTProject p(&host);
    p.open(dir + "/" + name + ".tvk");
    host.errors.clear();   // the build's own messages
    p.buildDebug();
    QVERIFY(waitForBuildQueue(&p));
    QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('\n')));

    // The compiler's addresses: the build's own link again, without stripping.
    const QString elf = tmp.path() + "/linked.elf";
    QString error = relinkUnstripped(host.outputs, elf, dir);
    QVERIFY2(error.isEmpty(), qPrintable(error + "\n" + host.outputs.join('\n')));
    QMultiHash<QString, QString> linked;   // statics of two files may share a name
    for (const QString& line : run("mipsel-linux-gnu-nm", {elf}, &error).split('\n')) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() == 3)
            linked.insert(f.at(2), QString::number(f.at(0).toUInt(nullptr, 16), 16));
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A static inside a function at the address the linked program's debug
    // information gives its declaration ("function name line").
    DwarfVariables linkedDwarf;
    QVERIFY(linkedDwarf.read("mipsel-linux-gnu-readelf", elf));
    QHash<QString, QString> functionStatics;
    for (const DwarfVariable& v : linkedDwarf.variables()) {
        if (v.isStatic && !v.function.isEmpty())
            functionStatics.insert(QString("%1 %2 %3").arg(v.function, v.name).arg(v.line), QString::number(v.address, 16));
    }

    int checked = 0;
    QHash<QString, qint64> frameSizes;
    QStringList missing;
    QStringList invented;
    QStringList wrongTypes;
    QStringList misplaced;
    for (const QString& source : p.cSources) {
        const QString object = dir + "/debug/" + QString(source).replace(QRegularExpression("\\.c$"), ".o");
        DwarfVariables dwarf;
        QVERIFY(dwarf.read("mipsel-linux-gnu-readelf", object));
        // Every structure and union the compiler describes, member by member.
        const QMap<QString, QStringList> types = dwarf.types();
        for (auto it = types.constBegin(); it != types.constEnd(); ++it) {
            const TypeNode node = p.record().types.value(it.key());
            QStringList rows;
            for (int i = 0; i < node.names.size(); ++i) {
                if (node.members.at(i).kind != BitField)
                    rows << QString("%1@%2:%3").arg(node.names.at(i)).arg(node.offsets.value(i)).arg(node.members.at(i).size);
            }
            if (!p.record().types.contains(it.key()) || rows != it.value())
                wrongTypes << source + " " + it.key() + ": " + (p.record().types.contains(it.key()) ? rows.join(' ') : "none")
                                  + "; compiler " + it.value().join(' ');
        }
        QSet<QString> known;   // "function name" of every variable inside a function
        for (const DwarfVariable& v : dwarf.variables())
            known.insert(v.function + " " + v.name);
        const auto functions = p.record().variables.value(source);
        for (auto f = functions.constBegin(); f != functions.constEnd(); ++f) {
            for (const QString& local : f.value().keys()) {
                // A static of a function by the name written in the source, not the compiler's "calls.0".
                if (!known.contains(f.key() + " " + local))
                    invented << source + " " + f.key() + " " + local;
            }
        }
        for (const DwarfVariable& v : dwarf.variables()) {
            const QString file = v.function.isEmpty() && v.external ? QString() : source;
            const QString where = source + " " + v.function + " " + v.name;
            // A name declared in several blocks: the declaration of this line.
            const TypeNode node = p.declaredTypeAt(file, v.function, v.name, v.line);
            if (node.size != v.size)
                wrongTypes << where + QString(": parser %1, compiler %2").arg(node.size).arg(v.size);
            // An integer is shown with the sign the compiler gives its type (plain char included).
            if (v.isSigned >= 0 && node.kind <= Char && int(node.isSigned) != v.isSigned)
                wrongTypes << where + QString(": parser %1, compiler %2").arg(node.isSigned ? "signed" : "unsigned",
                                                                                v.isSigned ? "signed" : "unsigned");
            QString address = v.function.isEmpty() ? QString() : p.scopedLocalAt(file, v.function, v.name, v.line);
            if (address.isEmpty())
                address = p.variableRecords(file, v.function, v.name);
            if (address.isEmpty()) {
                missing << where;
                continue;
            }
            if (!v.isStatic) {
                // The compiler counts from the frame's top (its call-frame address), the
                // listing from the frame pointer: one distance, the frame size, per function.
                const qint64 offset = address.toLongLong(nullptr, 16);
                const qint64 frame = offset - v.frameOffset;
                const QString key = source + ":" + v.function;
                if (offset < 0 || frame <= 0 || frameSizes.value(key, frame) != frame)
                    misplaced << where + " at " + address;
                else
                    frameSizes.insert(key, frame);
            } else {
                const QStringList candidates =
                    v.function.isEmpty() ? linked.values(v.name)
                                         : QStringList{functionStatics.value(QString("%1 %2 %3").arg(v.function, v.name).arg(v.line))};
                if (!candidates.contains(address))
                    misplaced << where + " at " + address + " not in " + candidates.join(',');
            }
            ++checked;
        }
    }
    QVERIFY(checked > 0);

    // Halted on each line of a source: a local shown is the one whose block
    // the compiler gives that code (the whole block, also before its
    // declaration), never a same-named local of a sibling block, and every
    // local of that code is shown. A structure or array is shown by its
    // parts, the first at its start.
    const QVector<DwarfVariable> linkedVariables = linkedDwarf.variables();
    // A row's file as the project names it: a header that the include path
    // finds is named by the compiler with the project's folder.
    const auto projectFile = [&dir, &p](const LineRow& r) {
        const QString relative = QDir(dir).relativeFilePath(r.path);
        const QString name = QDir::isAbsolutePath(r.path) && !relative.startsWith("..") ? relative : r.path;
        return p.cSources.contains(name) || p.headers.contains(name) ? name : QString();
    };
    QStringList wrongScope;
    // "file:line function name" of every variable the compiler has in scope at some code of the line.
    QSet<QString> inScopeOnLine;
    for (LineRow r : lineRows(elf, &error)) {
        r.file = projectFile(r);
        for (const DwarfVariable& v : linkedVariables)
            if (!v.function.isEmpty() && v.scopeLow <= r.start && r.start < v.scopeHigh)
                inScopeOnLine.insert(QString("%1:%2 %3 %4").arg(r.file).arg(r.line).arg(v.function, v.name));
    }
    for (LineRow r : lineRows(elf, &error)) {
        r.file = projectFile(r);
        if (r.file.isEmpty() || r.line < 0)
            continue;
        BreakpointRecord stop;
        stop.address = QString::number(r.start, 16);
        host.errors.clear();
        QSet<QString> seen;
        for (const VariableRecord& shown : p.extractLocalVariables(stop)) {
            const QString name = shown.name.section(QRegularExpression("[.\\[]"), 0, 0);
            if (shown.function.isEmpty() || seen.contains(name))
                continue;
            seen.insert(name);
            const DwarfVariable* inScope = nullptr;
            for (const DwarfVariable& v : linkedVariables) {
                if (v.function != shown.function || v.name != name || v.isStatic)
                    continue;
                if (v.scopeLow <= r.start && r.start < v.scopeHigh
                    && (!inScope || v.scopeHigh - v.scopeLow < inScope->scopeHigh - inScope->scopeLow))
                    inScope = &v;
            }
            const QString where = QString("%1:%2 %3 at %4").arg(r.file).arg(r.line).arg(shown.name, shown.location);
            // A local of the frame is shown only on a line where the compiler has it in scope.
            const bool declaredInFrame = std::any_of(linkedVariables.begin(), linkedVariables.end(), [&](const DwarfVariable& v) {
                return v.function == shown.function && v.name == name && !v.isStatic;
            });
            if (declaredInFrame && !inScopeOnLine.contains(QString("%1:%2 %3 %4").arg(r.file).arg(r.line).arg(shown.function, name)))
                wrongScope << where + ", out of the compiler's scope";
            const qint64 frame = frameSizes.value(r.file + ":" + shown.function, -1);
            if (inScope && frame > 0 && shown.location.toLongLong(nullptr, 16) - frame != inScope->frameOffset)
                wrongScope << where + QString(", compiler %1").arg(inScope->frameOffset + frame, 0, 16);
        }
        // And every local the compiler has in scope there is shown.
        for (const DwarfVariable& v : linkedVariables) {
            if (!v.isStatic && !v.function.isEmpty() && v.scopeLow <= r.start && r.start < v.scopeHigh
                && !seen.contains(v.name))
                wrongScope << QString("%1:%2 %3 not shown").arg(r.file).arg(r.line).arg(v.name);
        }
    }
    QVERIFY2(wrongScope.isEmpty(), qPrintable(wrongScope.mid(0, 20).join('\n')));

    // Functions at the linker's addresses, every code word of the sources at
    // the compiler's line, and every line at its first word.
    QStringList wrongCode;
    for (const FunctionRecord& f : p.record().functions) {
        if (f.file.startsWith(dir + "/"))
            wrongCode << "function " + f.name + " of " + f.file + ", not the project's name of it";
        if ((p.cSources.contains(f.file) || p.headers.contains(f.file))
            && !linked.values(f.name).contains(QString::number(QString(f.startAddress).remove("0x").toUInt(nullptr, 16), 16)))
            wrongCode << "function " + f.file + " " + f.name + " at " + f.startAddress;
    }
    const QVector<LineRow> rows = lineRows(elf, &error);
    QVERIFY2(error.isEmpty() && !rows.isEmpty(), qPrintable(error));
    QHash<QString, quint32> firstWords;   // "file:line" to its lowest address
    for (LineRow r : rows) {
        r.file = projectFile(r);
        if (r.file.isEmpty() || r.line < 0)
            continue;
        const QString key = r.file + ":" + QString::number(r.line);
        // A header's lines have their code in each source, and so has a
        // source that another one includes: only a source's own unit counts.
        if (p.cSources.contains(r.file) && r.unit == r.file.section('/', -1))
            firstWords.insert(key, qMin(firstWords.value(key, r.start), r.start));
        for (quint32 a = r.start; a < r.end; a += 4) {
            const int i = p.wordIndex(QString::number(a, 16));
            const CodeWordRecord word = i >= 0 && i < p.record().codeWords.size() ? p.record().codeWords.at(i) : CodeWordRecord();
            if (word.file != r.file || word.line != r.line)
                wrongCode << QString("%1: %2:%3, compiler %4:%5").arg(a, 0, 16).arg(word.file).arg(word.line).arg(r.file).arg(r.line);
        }
    }
    for (auto it = firstWords.constBegin(); it != firstWords.constEnd(); ++it) {
        const QString file = it.key().section(':', 0, 0);
        const int line = it.key().section(':', 1).toInt();
        const QString address = p.record().lineAddresses.value(file).value(line);
        if (address.toUInt(nullptr, 16) != it.value())
            wrongCode << QString("line %1 at %2, compiler %3").arg(it.key(), address).arg(it.value(), 0, 16);
    }
    QVERIFY2(wrongCode.isEmpty(), qPrintable(wrongCode.mid(0, 30).join('\n')));
    QVERIFY2(wrongTypes.isEmpty(), qPrintable(wrongTypes.join('\n')));
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced.join('\n')));
    QVERIFY2(missing.isEmpty(), qPrintable("no address: " + missing.join(", ")));
    QVERIFY2(invented.isEmpty(), qPrintable("not the compiler's: " + invented.join(", ")));
}

QTEST_MAIN(TestDbgData)
#include "test_dbgdata.moc"
