// Breakpoints: the list and its numbering, lines mapped to code addresses
// through a project's debug tables, the markers in a real editor tab, the two
// hardware breakpoint registers written to the simulated MCU, refusals outside
// the debug state, the Debug menu actions and the gutter menu.
#include <QtTest>

#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>

#include "breakpointlines.h"
#include "kteditor.h"
#include "linefollow.h"
#include "recordsetup.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "mcupeer.h"
#include "persona_monitor.h"
#include "prompts.h"
#include "qcodeeditor.h"
#include "tarvik.h"

namespace {

const QString Off = "1FFFFFFF";

// A fixture file, found from the sources whatever the current folder is.
QString fixturePath(const QString& name)
{
    return qEnvironmentVariable("TARVIK_SOURCE") + "/tests/breakpoints/fixture/" + name;
}

// The register writes the monitor has heard since the last call, each as
// "address=value".
QStringList takeWrites(MonitorPersona& monitor)
{
    QStringList writes;
    for (const QByteArray& line : qAsConst(monitor.lines)) {
        const QList<QByteArray> words = line.split(' ');
        if (line.startsWith('w') && words.size() == 3 && words[1] == "1")
            writes << QString::fromLatin1(words[0].mid(1) + "=" + words[2]);
    }
    monitor.lines.clear();
    return writes;
}

QStringList loaded(const QString& b0, const QString& b1, const QString& reg0 = "1f800c04",
                   const QString& reg1 = "1f800c05")
{
    return {reg0 + "=" + b0, reg1 + "=" + b1};
}

// A main window with the fixture project open, its debug tables filled as a
// debug build gives them, attached to the simulated MCU halted in its debug
// monitor, and main.c open in an editor tab.
struct Bench
{
    PromptRecorder recorder;
    QTemporaryDir dir;
    McuPeer peer;
    MonitorPersona monitor;
    Tarvik* w = nullptr;
    KTEditor* tab = nullptr;
    QVector<KTEditor*> ownTabs;
    QString mainFile;

    Bench()
    {
        const QString previous = QDir::currentPath();
        QDir::setCurrent(QDir(qEnvironmentVariable("TARVIK_INSTALL")).absoluteFilePath("bin"));
        w = new Tarvik(qApp);
        QDir::setCurrent(previous);

        for (const QString& name : {"blink.tvk", "main.c"})
            QFile::copy(fixturePath(name), dir.filePath(name));
        mainFile = dir.filePath("main.c");
        w->openProject(dir.filePath("blink.tvk"));
        if (w->project)
            loadDebugTables(w->project);

        w->serialPort->setSettings(peer.slavePath(), 115200, QSerialPort::Data8, QSerialPort::NoParity,
                                   QSerialPort::OneStop, QSerialPort::NoFlowControl);
        w->serialPort->openPort();
        peer.setPersona(&monitor);
        w->setMCUState(3);
        w->debugMonitorActive = true;

        // Opening the project opened its sources.
        tab = w->findEditor(mainFile);
    }
    ~Bench()
    {
        for (KTEditor* t : qAsConst(ownTabs)) {
            w->editors.removeAll(t);
            w->editorIndexStale = true;
            delete t;
        }
        delete w->serialPort;
        w->serialPort = nullptr;  // the project's end still updates the window
        delete w->project;
        w->project = nullptr;  // the window's end must not reach it
        delete w;
    }

    KTEditor* openTab(const QString& file)
    {
        auto* t = new KTEditor(file);
        t->setMainWindow(w);
        w->editors.append(t);
        w->editorIndexStale = true;
        ownTabs.append(t);
        t->loadFile(file);
        return t;
    }

    // fixture/lines.txt: "line address listing-line" for each line with code.
    static void loadDebugTables(KTProject* p)
    {
        QFile f(fixturePath("lines.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        QVector<QString>& addresses = RecordSetup::reading(*p).lineAddresses["main.c"];
        while (!f.atEnd()) {
            const QStringList words = QString::fromLatin1(f.readLine()).simplified().split(' ');
            if (words[0].isEmpty() || words[0].startsWith('#'))
                continue;
            const int line = words[0].toInt();
            if (addresses.size() <= line)
                addresses.resize(line + 1);
            if (words.size() == 3) {
                addresses[line] = words[1];
                RecordSetup::reading(*p).assemblyLines["main.c"][line] = words[2].toInt();
            }
        }
        RecordSetup::reading(*p).debugTablesValid = true;
        RecordSetup::publish(*p);
    }

    QString output() const { return w->ui->textBrowser->toPlainText(); }
    void clearOutput() { w->ui->textBrowser->clear(); }

    // The list without its placeholder, as "file-name:line:en|dis:address".
    QStringList list() const
    {
        QStringList shown;
        const QVector<BreakpointRecord> all = w->getBreakpoints();
        for (int i = 1; i < all.size(); ++i)
            shown << QFileInfo(all[i].file).fileName() + ":" + QString::number(all[i].line) + ":"
                         + (all[i].enabled ? "en" : "dis") + ":" + all[i].address;
        return shown;
    }
    Tarvik* operator->() { return w; }
};

QString lineText(const QString& text, int line)
{
    return text.section('\n', line - 1, line - 1).trimmed();
}

int gutterY(KTEditor* tab, int line)
{
    QTextCursor c(tab->codeEditor()->document()->findBlockByNumber(line - 1));
    return tab->codeEditor()->cursorRect(c).center().y();
}

// Chooses the gutter menu entry with this text.
void chooseInGutterMenu(const QString& text)
{
    QCodeEditor::setMenuRunner([text](QMenu* menu, const QPoint&) -> QAction* {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    });
}

BreakpointRecord record(const QString& address, bool enabled = true)
{
    BreakpointRecord bp;
    bp.file = "main.c";
    bp.line = 1;
    bp.enabled = enabled;
    bp.address = address;
    return bp;
}

} // namespace

class TestBreakpoints : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL")); }
    void cleanup() { QCodeEditor::setMenuRunner(nullptr); }

    void fixtureOpens();
    void lineAddress_data();
    void lineAddress();
    void numbering();
    void sameCodeEnablesExisting();
    void headerLineCopies();
    void headerCopiesBesideAnother();
    void markers();
    void bareFileName();
    void notDebuggableFile();
    void registers();
    void skipAndRemoveAll();
    void removeAllEndsWhenStateChanges();
    void invalidRegisterValues();
    void refusedOutsideDebugState();
    void withoutDebugMonitor();
    void gutterMenu();
    void whileTabRead_data();
    void whileTabRead();
    void linesMovedWithTheLinkGone();
    void linesFollowed_data();
    void linesFollowed();
    void linesFollowedInRepeatedText();
    void largeTabFollowed();
    void clearAndReset();
    void openingProjectClearsMarkers();
    void assemblyLine();
    void closest_data();
    void closest();
};

void TestBreakpoints::fixtureOpens()
{
    Bench b;
    QVERIFY(b->project);
    QVERIFY(b.tab);
    QCOMPARE(b->brk0RegAddr, QString("1f800c04"));
    QCOMPARE(b->brk1RegAddr, QString("1f800c05"));
    QVERIFY(b.tab->isDebuggable());
    QCOMPARE(b->getBreakpoints().size(), 1);
    QCOMPARE(b.recorder.titles(), QStringList());
}

void TestBreakpoints::lineAddress_data()
{
    QTest::addColumn<int>("tech");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("expected");   // "line:address", or the error

    const QString noCode = "cannot set breakpoint, no corresponding executable code associated with this";
    QTest::newRow("T4 code line") << int(TechT4) << "main.c" << 13 << 1 << "13:10000048";
    QTest::newRow("T5 adds c") << int(TechT5) << "main.c" << 5 << 1 << "5:1000000c";
    QTest::newRow("D6 adds 4") << int(TechD6) << "main.c" << 13 << 1 << "13:10000040";
    QTest::newRow("Y7 adds 4") << int(TechY7) << "main.c" << 19 << 1 << "19:10000074";
    QTest::newRow("comment to next code") << int(TechT4) << "main.c" << 12 << 1 << "13:10000048";
    QTest::newRow("declaration to function") << int(TechT4) << "main.c" << 2 << 1 << "5:1000000c";
    QTest::newRow("blank line") << int(TechT4) << "main.c" << 9 << 1 << "11:1000003c";
    QTest::newRow("no code after") << int(TechT4) << "main.c" << 20 << -1 << noCode;
    QTest::newRow("past the table") << int(TechT4) << "main.c" << 40 << -1 << noCode;
    QTest::newRow("line 0") << int(TechT4) << "main.c" << 0 << -1 << noCode;
    QTest::newRow("file without tables") << int(TechT4) << "other.c" << 5 << -1 << noCode;
}

void TestBreakpoints::lineAddress()
{
    QFETCH(int, tech);
    QFETCH(QString, file);
    QFETCH(int, line);
    QFETCH(int, result);
    QFETCH(QString, expected);
    Bench b;
    b->project->techIndex = tech;
    QCOMPARE(b->addBreakpoint(b.dir.filePath(file), line), result);
    if (result < 0) {
        QVERIFY2(b.output().contains("ERR: " + expected), qPrintable(b.output()));
        QCOMPARE(b.list(), QStringList());
        QCOMPARE(takeWrites(b.monitor), QStringList());
        return;
    }
    const QString address = expected.section(':', 1);
    QCOMPARE(b.list(), QStringList{file + ":" + expected.section(':', 0, 0) + ":en:" + address});
    // The marker stands on the line with code, where the list has it.
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>{expected.section(':', 0, 0).toInt()});
    QCOMPARE(takeWrites(b.monitor), loaded(address, Off));
}

void TestBreakpoints::numbering()
{
    Bench b;
    QCOMPARE(b->addBreakpoint(b.mainFile, 6), 1);
    QCOMPARE(b->addBreakpoint(b.mainFile, 13), 2);
    QCOMPARE(b->countActiveBreakpoints(), 2);

    // A third active one is refused.
    QCOMPARE(b->addBreakpoint(b.mainFile, 16), -1);
    QVERIFY(b.output().contains("Info: only two break points can be set, this one is ignored"));
    QCOMPARE(b->getBreakpoints().size(), 3);

    // The same file and line again enables the existing one.
    b->disableBreakpoint(1);
    QCOMPARE(b->addBreakpoint(b.mainFile, 6), 1);
    QCOMPARE(b->getBreakpoints().size(), 3);
    QCOMPARE(b->getBreakpoints()[1].enabled, true);

    b->disableBreakpoint(2);
    QCOMPARE(b->addBreakpoint(b.mainFile, 16), 3);
    QCOMPARE(b->findBreakpoint(b.mainFile, 16), 3);
    QCOMPARE(b->findBreakpoint("main.c", 16), 3);   // the bare name names the same file
    QCOMPARE(b->findBreakpoint(b.mainFile, 17), 0);

    // Enabling a third is refused too: it stays off and is named, and the
    // registers hold the two that show enabled.
    takeWrites(b.monitor);
    b.clearOutput();
    b->enableBreakpoint(2);
    QCOMPARE(b->countActiveBreakpoints(), 2);
    QCOMPARE(b->getBreakpoints()[2].enabled, false);
    QVERIFY2(b.output().contains("main.c:13 stays disabled"), qPrintable(b.output()));
    // One rule, said in one spelling for a set and an enable.
    QVERIFY2(b.output().contains("Info: only two break points can be enabled, main.c:13"), qPrintable(b.output()));
    QCOMPARE(takeWrites(b.monitor), loaded("10000018", "10000068"));

    // Deleting number 1 renumbers the others; the freed register takes 13.
    b->deleteBreakpoint(1);
    QCOMPARE(b->findBreakpoint(b.mainFile, 16), 2);
    b->enableBreakpoint(1);
    QCOMPARE(b.list(), QStringList({"main.c:13:en:10000048", "main.c:16:en:10000068"}));
    QCOMPARE(takeWrites(b.monitor), loaded("10000068", "1FFFFFFF") + loaded("10000048", "10000068"));

    // Numbers out of range change nothing and write nothing.
    for (int n : {0, -1, 3, 99}) {
        b->disableBreakpoint(n);
        b->enableBreakpoint(n);
        b->deleteBreakpoint(n);
    }
    QCOMPARE(b.list(), QStringList({"main.c:13:en:10000048", "main.c:16:en:10000068"}));
    QCOMPARE(takeWrites(b.monitor), QStringList());
    QCOMPARE(b->getBreakpoints()[0].line, -1);
    QCOMPARE(b.recorder.titles(), QStringList());
}

// Two lines with the same code: the second request enables the first record
// and answers its number.
void TestBreakpoints::sameCodeEnablesExisting()
{
    Bench b;
    QCOMPARE(b->addBreakpoint(b.mainFile, 13), 1);
    QCOMPARE(b->addBreakpoint(b.mainFile, 6), 2);
    b->disableBreakpoint(1);
    QCOMPARE(b.tab->getDisabledBreakpointLines(), QVector<int>{13});

    QCOMPARE(b->addBreakpoint(b.mainFile, 12), 1);
    QCOMPARE(b.list(), QStringList({"main.c:13:en:10000048", "main.c:6:en:10000018"}));
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>({6, 13}));
    QVERIFY(b.tab->hasBreakpointLine(13));
    QVERIFY(!b.tab->hasDisabledBreakpointLine(13));

    // The project-relative spelling reaches the same tab and the same record.
    b->disableBreakpoint(1);
    QCOMPARE(b->addBreakpoint("main.c", 13), 1);
    QCOMPARE(b->getBreakpoints().size(), 3);
    QCOMPARE(b.tab->getBreakpointLines().count(13), 1);
    QCOMPARE(b.tab->getDisabledBreakpointLines(), QVector<int>());
}

// util.h's line 8 compiled into a.c and b.c: two copies of its code in the
// debug tables; the header's path.
static QString addHeaderCopies(Bench& b)
{
    KTProject* p = b->project;
    RecordSetup::inUse(*p).codeWords.resize(44);
    for (const QString unit : {"a.c", "b.c"}) {
        FunctionRecord f;
        f.name = "peek";
        f.file = "util.h";
        f.unit = unit;
        RecordSetup::inUse(*p).functions.append(f);
        CodeWordRecord& word = RecordSetup::inUse(*p).codeWords[38 + 2 * p->record().functions.size()];
        word.file = "util.h";
        word.line = 8;
        word.functionIndex = p->record().functions.size() - 1;
    }
    const QString header = b.dir.filePath("util.h");
    return header;
}

// A header's line has code in each source that compiles a copy of it: one
// record per copy, and setting the line again enables every copy.
void TestBreakpoints::headerLineCopies()
{
    Bench b;
    const QString header = addHeaderCopies(b);
    const QStringList enabled = {"util.h:8:en:100000ac", "util.h:8:en:100000b4"};
    const QStringList disabled = {"util.h:8:dis:100000ac", "util.h:8:dis:100000b4"};

    QCOMPARE(b->addBreakpoint(header, 8), 1);
    QCOMPARE(b.list(), enabled);
    QVERIFY(b.output().contains("Info: the breakpoint at util.h:8 halts in the copies of a.c, b.c"));
    QCOMPARE(b->disableBreakpointAt(header, 8), 1);
    QCOMPARE(b.list(), disabled);

    takeWrites(b.monitor);
    QCOMPARE(b->addBreakpoint(header, 8), 1);
    QCOMPARE(b.list(), enabled);
    const QStringList writes = takeWrites(b.monitor);   // the registers end with both copies
    QCOMPARE(writes.mid(writes.size() - 2), loaded("100000ac", "100000b4"));
}

// A header's line set, disabled, another line set, the header's line set
// again: never more than two breakpoints enabled, the registers hold exactly
// the enabled ones, and the copy left off is named.
void TestBreakpoints::headerCopiesBesideAnother()
{
    Bench b;
    const QString header = addHeaderCopies(b);
    QCOMPARE(b->addBreakpoint(header, 8), 1);
    QCOMPARE(b->disableBreakpointAt(header, 8), 1);
    QCOMPARE(b->addBreakpoint(b.mainFile, 13), 3);
    b.clearOutput();
    takeWrites(b.monitor);
    QCOMPARE(b->addBreakpoint(header, 8), 1);

    QStringList enabled;
    for (const BreakpointRecord& bp : b->getBreakpoints())
        if (bp.enabled && bp.line >= 0)
            enabled << bp.address;
    QCOMPARE(enabled.size(), 2);
    QVERIFY(b.list().contains("main.c:13:en:10000048"));
    const QStringList writes = takeWrites(b.monitor);
    QCOMPARE(writes.mid(writes.size() - 2), loaded(enabled.at(0), enabled.at(1)));
    QVERIFY2(b.output().contains("util.h:8 stays disabled"), qPrintable(b.output()));
    // The line halts in one copy: its marker shows enabled.
    QVERIFY(b.tab->hasBreakpointLine(13));
}

void TestBreakpoints::markers()
{
    Bench b;
    QCOMPARE(b->addBreakpoint(b.mainFile, 12), 1);   // drawn and kept on line 13
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>{13});

    QCOMPARE(b->disableBreakpointAt(b.mainFile, 13), 1);
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>());
    QCOMPARE(b.tab->getDisabledBreakpointLines(), QVector<int>{13});

    QCOMPARE(b->enableBreakpointAt(b.mainFile, 13), 1);
    QCOMPARE(b->enableBreakpointAt(b.mainFile, 13), 1);   // twice: still one marker
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>{13});
    QCOMPARE(b.tab->getDisabledBreakpointLines(), QVector<int>());

    // A tab opened later shows the breakpoint where the first one does.
    b->disableBreakpoint(1);
    QCOMPARE(b->addBreakpoint(b.mainFile, 6), 2);
    KTEditor* second = b.openTab(b.mainFile);
    QCOMPARE(second->getDisabledBreakpointLines(), QVector<int>{13});
    QCOMPARE(second->getBreakpointLines(), QVector<int>{6});

    QCOMPARE(b->deleteBreakpointAt(b.mainFile, 13), 1);
    QCOMPARE(b->deleteBreakpointAt(b.mainFile, 13), 0);   // none left there: nothing done
    QCOMPARE(b.tab->getDisabledBreakpointLines(), QVector<int>());
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>{6});
    QCOMPARE(b.list(), QStringList{"main.c:6:en:10000018"});
}

// A breakpoint set by the bare file name (as the command line takes it) is
// drawn in the tab that was opened by the full path.
void TestBreakpoints::bareFileName()
{
    Bench b;
    QVERIFY(b.tab);
    QCOMPARE(b->addBreakpoint("main.c", 12), 1);
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>{13});
    KTEditor* later = b.openTab(b.mainFile);  // a tab opened after the breakpoint was set
    QCOMPARE(later->getBreakpointLines(), QVector<int>{13});
    QCOMPARE(b->disableBreakpointAt(b.mainFile, 13), 1);  // either spelling finds it
    QCOMPARE(b->enableBreakpointAt("main.c", 13), 1);
    QCOMPARE(b->disableBreakpointAt("main.c", 13), 1);
    QCOMPARE(b.tab->getDisabledBreakpointLines(), QVector<int>{13});
    QCOMPARE(b->deleteBreakpointAt("main.c", 13), 1);
    QCOMPARE(b.tab->getDisabledBreakpointLines(), QVector<int>());
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>());
}

// A file the project does not debug gets no marker, but the breakpoint is set.
void TestBreakpoints::notDebuggableFile()
{
    Bench b;
    b.tab->setDebuggable(false);
    QCOMPARE(b->addBreakpoint(b.mainFile, 13), 1);
    QVERIFY(b.output().contains("Info: file is not debuggable, need to set it debuggable in project file"));
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>());
    QCOMPARE(takeWrites(b.monitor), loaded("10000048", Off));
}

void TestBreakpoints::registers()
{
    Bench b;
    b->setDebugMessages(true);
    QCOMPARE(b->addBreakpoint(b.mainFile, 13), 1);
    QCOMPARE(takeWrites(b.monitor), loaded("10000048", Off));
    QCOMPARE(b->brk0, QString("10000048"));
    QCOMPARE(b->brk1, Off);
    QVERIFY(b.output().contains("INFO: set brk0 at 10000048 set brk1 at 1FFFFFFF"));

    QCOMPARE(b->addBreakpoint(b.mainFile, 6), 2);
    QCOMPARE(takeWrites(b.monitor), loaded("10000048", "10000018"));

    b->disableBreakpoint(1);
    QCOMPARE(takeWrites(b.monitor), loaded("10000018", Off));
    b->disableBreakpoint(2);
    QCOMPARE(takeWrites(b.monitor), loaded(Off, Off));

    // Every load writes both registers, register 0 first, with the exact command.
    b.peer.clearReceived();
    b->applyBreakpoints();
    QCOMPARE(b.peer.received(), QByteArray("w1f800c04 1 1FFFFFFF\rw1f800c05 1 1FFFFFFF\r"));
    QCOMPARE(takeWrites(b.monitor), loaded(Off, Off));

    // Technology T5 has its registers elsewhere.
    b->setBreakpointRegisters("1f800c01", "1f800c02");
    b->enableBreakpoint(2);
    QCOMPARE(takeWrites(b.monitor), loaded("10000018", Off, "1f800c01", "1f800c02"));
    QVERIFY(!b.output().contains("ERR:"));
}

void TestBreakpoints::skipAndRemoveAll()
{
    Bench b;
    // With only the placeholder, both do nothing beyond their check.
    b->on_actionSkip_All_Breakpoints_triggered();
    b->on_actionRemove_All_Breakpoints_triggered();
    QCOMPARE(takeWrites(b.monitor), QStringList());

    b->addBreakpoint(b.mainFile, 13);
    b->addBreakpoint(b.mainFile, 6);
    takeWrites(b.monitor);
    b->on_actionSkip_All_Breakpoints_triggered();
    QCOMPARE(b.list(), QStringList({"main.c:13:dis:10000048", "main.c:6:dis:10000018"}));
    QCOMPARE(b.tab->getDisabledBreakpointLines().size(), 2);
    QCOMPARE(takeWrites(b.monitor), loaded("10000018", Off) + loaded(Off, Off));

    b->enableBreakpoint(1);
    takeWrites(b.monitor);
    b->on_actionRemove_All_Breakpoints_triggered();
    QCOMPARE(b->getBreakpoints().size(), 1);
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>());
    QCOMPARE(b.tab->getDisabledBreakpointLines(), QVector<int>());
    QCOMPARE(takeWrites(b.monitor).mid(2), loaded(Off, Off));
    QCOMPARE(b.recorder.titles(), QStringList());

    // The menu reaches them.
    b->addBreakpoint(b.mainFile, 13);
    b->ui->actionRemove_All_Breakpoints->trigger();
    QCOMPARE(b->getBreakpoints().size(), 1);
}

// The MCU leaves the debug state while a register write waits: Remove All
// stops instead of trying the same deletion for ever.
void TestBreakpoints::removeAllEndsWhenStateChanges()
{
    Bench b;
    b->addBreakpoint(b.mainFile, 13);
    b->addBreakpoint(b.mainFile, 6);
    QTimer::singleShot(0, b.w, [&b] { b->setMCUState(0); });
    b->on_actionRemove_All_Breakpoints_triggered();
    QCOMPARE(b->getBreakpoints().size(), 2);
    QVERIFY(b.recorder.titles().contains("MCU not ready"));
}

void TestBreakpoints::invalidRegisterValues()
{
    Bench b;
    b->brk0 = "10000048";
    b->brk1 = Off;
    b->setHwBreakpoints("", Off);
    QVERIFY(b.output().contains("ERR: cannot set breakpoint, invalid address"));
    b->setHwBreakpoints("10000048", "main");
    QVERIFY(b.output().contains("ERR: cannot set breakpoint, invalid breakpoint format"));
    QCOMPARE(takeWrites(b.monitor), QStringList());
    QCOMPARE(b->brk0, QString("10000048"));
    QCOMPARE(b->brk1, Off);
}

void TestBreakpoints::refusedOutsideDebugState()
{
    Bench b;
    QCOMPARE(b->addBreakpoint(b.mainFile, 13), 1);
    takeWrites(b.monitor);
    b->setMCUState(2);   // running, T4: not debuggable now

    QCOMPARE(b->disableBreakpointAt(b.mainFile, 13), -1);
    QCOMPARE(b->enableBreakpointAt(b.mainFile, 13), -1);
    QCOMPARE(b->deleteBreakpointAt(b.mainFile, 13), -1);
    b->disableBreakpoint(1);
    b->deleteBreakpoint(1);
    b->on_actionSkip_All_Breakpoints_triggered();
    b->on_actionRemove_All_Breakpoints_triggered();
    b->applyBreakpoints();
    QCOMPARE(b.recorder.titles(), QVector<QString>(8, "MCU not ready").toList());
    QCOMPARE(b.recorder.texts().first(), QString("Please switch MCU to User debug program"));
    QCOMPARE(b.list(), QStringList{"main.c:13:en:10000048"});
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>{13});
    QCOMPARE(takeWrites(b.monitor), QStringList());
}

// Without the debug monitor nothing is added and nothing reaches the
// registers, while the list and the markers still follow the user.
void TestBreakpoints::withoutDebugMonitor()
{
    Bench b;
    QCOMPARE(b->addBreakpoint(b.mainFile, 13), 1);
    takeWrites(b.monitor);
    b->debugMonitorActive = false;
    b.clearOutput();

    QCOMPARE(b->addBreakpoint(b.mainFile, 6), -1);
    QVERIFY(b.output().contains(
        "ERR: fail to set breakpoint, please make sure the MCU is running in the customer code region"));
    b.clearOutput();
    b->disableBreakpoint(1);
    QCOMPARE(b.tab->getDisabledBreakpointLines(), QVector<int>{13});
    b->deleteBreakpoint(1);
    QCOMPARE(b->getBreakpoints().size(), 1);
    QCOMPARE(b.tab->getDisabledBreakpointLines(), QVector<int>());
    QCOMPARE(takeWrites(b.monitor), QStringList());
    QCOMPARE(b.output(), QString());
    QCOMPARE(b.recorder.titles(), QStringList());

    // The monitor answers but no project is open: nothing to map the line with.
    b->debugMonitorActive = true;
    KTProject* kept = b->project;
    b->project = nullptr;
    QCOMPARE(b->addBreakpoint(b.mainFile, 13), -1);
    b->project = kept;
    QVERIFY(b.output().contains("ERR: No project loaded"));
    QCOMPARE(b->getBreakpoints().size(), 1);
}

// The gutter menu of a real editor tab sets, disables, enables and deletes.
void TestBreakpoints::gutterMenu()
{
    Bench b;
    b.tab->show();
    QVERIFY(QTest::qWaitForWindowExposed(b.tab));
    QCodeEditor* editor = b.tab->codeEditor();

    chooseInGutterMenu("set breakpoint");
    editor->showBrkPtMenu(QPoint(2, gutterY(b.tab, 13)));
    QCOMPARE(b.list(), QStringList{"main.c:13:en:10000048"});
    QCOMPARE(b->getBreakpoints()[1].file, b.mainFile);
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>{13});
    QCOMPARE(takeWrites(b.monitor), loaded("10000048", Off));

    chooseInGutterMenu("disable breakpoint");
    editor->showBrkPtMenu(QPoint(2, gutterY(b.tab, 13)));
    QCOMPARE(b.list(), QStringList{"main.c:13:dis:10000048"});
    QCOMPARE(b.tab->getDisabledBreakpointLines(), QVector<int>{13});

    chooseInGutterMenu("enable breakpoint");
    editor->showBrkPtMenu(QPoint(2, gutterY(b.tab, 13)));
    QCOMPARE(b.list(), QStringList{"main.c:13:en:10000048"});

    chooseInGutterMenu("delete breakpoint");
    editor->showBrkPtMenu(QPoint(2, gutterY(b.tab, 13)));
    QCOMPARE(b.list(), QStringList());
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>());
    QCOMPARE(takeWrites(b.monitor), loaded(Off, Off) + loaded("10000048", Off) + loaded(Off, Off));

    // A comment line: the breakpoint goes to the code below, and the gutter
    // menu there finds it.
    chooseInGutterMenu("set breakpoint");
    editor->showBrkPtMenu(QPoint(2, gutterY(b.tab, 12)));
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>{13});
    chooseInGutterMenu("delete breakpoint");
    editor->showBrkPtMenu(QPoint(2, gutterY(b.tab, 13)));
    QCOMPARE(b.list(), QStringList());

    chooseInGutterMenu("go to assembly code");
    editor->showBrkPtMenu(QPoint(2, gutterY(b.tab, 13)));
    QCOMPARE(b->ui->tabWidget->currentIndex(), 8);
    QCOMPARE(b.recorder.titles(), QStringList());
}

// The file of a shown tab changed on disk and read again beside the window
// (a large file): the gutter menu and the list's operations answer while the
// read runs, on the lines the tab shows, and the markers stand on those lines
// once the new text is in. (The monitor is off meanwhile: a register write
// would run the event loop, which may take the read up.)
void TestBreakpoints::whileTabRead_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("gutter menu enables") << "enable breakpoint";
    QTest::newRow("gutter menu deletes") << "delete breakpoint";
    QTest::newRow("list disables") << "disable";
}

void TestBreakpoints::whileTabRead()
{
    QFETCH(QString, action);
    Bench b;
    b.tab->show();
    QVERIFY(QTest::qWaitForWindowExposed(b.tab));
    QCodeEditor* editor = b.tab->codeEditor();
    QTRY_VERIFY_WITH_TIMEOUT(!b.tab->isLoadDeferred() && !b.tab->isFilling(), 60000);
    QCOMPARE(b->addBreakpoint(b.mainFile, 13), 1);
    if (action == "enable breakpoint")
        b->disableBreakpoint(1);
    takeWrites(b.monitor);
    b->debugMonitorActive = false;
    // The same code, a large comment below it.
    QFile file(b.mainFile);
    QVERIFY(file.open(QIODevice::Append));
    const QByteArray pad = QByteArray("/* ").append(QByteArray(60, 'x')).append(" */\n");
    for (int i = 0; i < 6000; ++i)
        file.write(pad);
    file.close();
    const int y = gutterY(b.tab, 13);
    KTEditor::catchUpWithDisk(b->editors);
    QVERIFY(b.tab->isReadingInBackground());

    if (action == "disable") {
        b->disableBreakpoint(1);
    } else {
        chooseInGutterMenu(action);
        editor->showBrkPtMenu(QPoint(2, y));
    }
    QVERIFY2(b.tab->isReadingInBackground(), "the read was waited for");
    QVector<int> enabled;
    QVector<int> disabled;
    b.tab->markersNow(&enabled, &disabled);
    const QVector<int> on = action == "enable breakpoint" ? QVector<int>{13} : QVector<int>();
    const QVector<int> off = action == "disable" ? QVector<int>{13} : QVector<int>();
    QCOMPARE(enabled, on);
    QCOMPARE(disabled, off);
    const QStringList listed = action == "enable breakpoint" ? QStringList{"main.c:13:en:10000048"}
                               : action == "disable"         ? QStringList{"main.c:13:dis:10000048"}
                                                             : QStringList();
    QCOMPARE(b.list(), listed);

    QTRY_VERIFY_WITH_TIMEOUT(!b.tab->isLoadDeferred() && !b.tab->isFilling(), 60000);
    QVERIFY(b.tab->text().endsWith(QString::fromLatin1(pad)));
    QCOMPARE(b.list(), listed);
    b.tab->markersNow(&enabled, &disabled);
    QCOMPARE(enabled, on);
    QCOMPARE(disabled, off);
    QCOMPARE(b.recorder.titles(), QStringList());
}

// A tab read again takes an active breakpoint's line away while the port has
// gone under the window (before its loss is handled, the label still at the
// debug stage): what the MCU does (nothing answers) decides, and no
// register write is tried.
void TestBreakpoints::linesMovedWithTheLinkGone()
{
    Bench b;
    QCOMPARE(b->addBreakpoint(b.mainFile, 13), 1);
    takeWrites(b.monitor);
    b->serialPort->closePort();
    QCOMPARE(b->mcuState, 3);
    b->ui->textBrowser->clear();
    QVector<int> to;
    for (int line = 0; line < 40; ++line)
        to << (line == 13 ? 0 : line);
    breakpointLinesMoved(*b.w, b.mainFile, to);
    QCOMPARE(b.list(), QStringList());
    const QString out = b->ui->textBrowser->toPlainText();
    QVERIFY2(out.contains("is gone from it") && !out.contains("ERR:"), qPrintable(out));
    QCOMPARE(b.recorder.titles(), QStringList());
}

void TestBreakpoints::linesFollowed_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QVector<int>>("to");   // for lines 1, 2, ... of before; 0: gone

    const QString body = "int f(void)\n{\n    a();\n    add(t, 2);\n    p();\n}\n";
    QTest::newRow("lines added above") << body << "// x\n// y\n" + body << QVector<int>{3, 4, 5, 6, 7, 8};
    QTest::newRow("lines removed above") << "// x\n\n" + body << body << QVector<int>{0, 0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("lines added below") << body << body + "int g;\n" << QVector<int>{1, 2, 3, 4, 5, 6};
    QTest::newRow("one removed above, one added below")
        << "#include \"r.h\"\n\n" + body << "#include \"r.h\"\n" + body + "int g;\n"
        << QVector<int>{1, 0, 2, 3, 4, 5, 6, 7};
    QTest::newRow("one removed above, one added in the body")
        << "h\n\na();\nadd(t, 2);\np();\nd();\n}\n" << "h\na();\nadd(t, 2);\np();\nd();\nc++;\n}\n"
        << QVector<int>{1, 0, 2, 3, 4, 5, 7};
    QTest::newRow("edited in place") << body << QString(body).replace("add(t, 2)", "add(t, 3)")
                                     << QVector<int>{1, 2, 3, 4, 5, 6};
    QTest::newRow("two edited in place, lines added above")
        << "f\n{\n  acc = scale(i, 3);\n  total = add(total, 2);\n  p();\n}\n"
        << "// x\n// y\nf\n{\n  acc = scale(i, 5);\n  total = add(total, 3);\n  p();\n}\n"
        << QVector<int>{3, 4, 5, 6, 7, 8};
    QTest::newRow("text twice, a comment above, an edit below")
        << "a();\nadd(t, 2);\np();\nadd(t, 2);\ndelay(100);\n}\n"
        << "// c\na();\nadd(t, 2);\np();\nadd(t, 2);\ndelay(200);\n}\n" << QVector<int>{2, 3, 4, 5, 6, 7};
    QTest::newRow("text twice, neither unique anywhere")
        << "x\nx\ny\nx\ny\n" << "z\nx\nx\ny\nx\ny\n" << QVector<int>{2, 3, 4, 5, 6};
    QTest::newRow("moved") << "a();\nb();\nc();\nd();\n" << "a();\nc();\nd();\nb();\n"
                           << QVector<int>{1, 4, 2, 3};
    QTest::newRow("moved into a replaced stretch")
        << "a();\nb();\nc();\nd();\n" << "a();\nx();\nc();\nd();\nb();\n" << QVector<int>{1, 5, 3, 4};
    QTest::newRow("re-indented") << "a();\n  b();\nc();\n" << "a();\n        b();\nc();\n"
                                 << QVector<int>{1, 2, 3};
    QTest::newRow("deleted") << body << QString(body).remove("    add(t, 2);\n") << QVector<int>{1, 2, 3, 0, 4, 5};
    QTest::newRow("replaced by two lines")
        << body << QString(body).replace("add(t, 2);", "add(t, 3);\n    c++;") << QVector<int>{1, 2, 3, 0, 6, 7};
    QTest::newRow("replaced by another statement")
        << body << QString(body).replace("add(t, 2);", "delay(5);") << QVector<int>{1, 2, 3, 0, 5, 6};
    // A line left without code keeps its place: the upload says it has none.
    QTest::newRow("made blank") << body << QString(body).replace("    add(t, 2);", "") << QVector<int>{1, 2, 3, 4, 5, 6};
    QTest::newRow("made a comment") << body << QString(body).replace("add(t, 2);", "/* no code here */")
                                    << QVector<int>{1, 2, 3, 4, 5, 6};
    QTest::newRow("a comment given code") << QString(body).replace("add(t, 2);", "/* no code here */") << body
                                          << QVector<int>{1, 2, 3, 4, 5, 6};
    QTest::newRow("emptied") << body << "" << QVector<int>{0, 0, 0, 0, 0, 0};
    QTest::newRow("blank lines only") << body << "\n\n\n\n\n\n" << QVector<int>{0, 0, 0, 0, 0, 0};
    QTest::newRow("the { lines") << "f()\n{\nx();\n}\ng()\n{\ny();\n}\n"
                                 << "// top\nf()\n{\nx();\n}\ng() {\ny();\n}\n"
                                 << QVector<int>{2, 3, 4, 5, 0, 0, 7, 8};
}

// The line diff by which breakpoints follow a file read again.
void TestBreakpoints::linesFollowed()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QVector<int>, to);
    const QVector<int> followed = followLines(PackedLines::ofText(before), PackedLines::ofText(after));
    QCOMPARE(followed.mid(1), to);
}

// Two lines repeated in turn, the turn shifted by one: no line stands once,
// a run of equal lines starts at every other line. The diff ends (its work
// is bounded) and pairs only equal lines, in order.
void TestBreakpoints::linesFollowedInRepeatedText()
{
    const QString before = QString("x();\ny();\n").repeated(200000);
    const QString after = "y();\n" + before + "z();\n";
    const PackedLines was = PackedLines::ofText(before);
    const PackedLines is = PackedLines::ofText(after);
    const QVector<int> to = followLines(was, is);
    QCOMPARE(to.size(), was.size() + 1);
    int last = 0;
    for (int line = 1; line < to.size(); ++line) {
        if (to.at(line) == 0)
            continue;
        QCOMPARE(is.at(to.at(line) - 1), was.at(line - 1));
        QVERIFY(to.at(line) > last);
        last = to.at(line);
    }
    QCOMPARE(to.at(1), 2);   // the common run
}

// A tab too large to read on the window's thread: read again beside it, its
// breakpoints follow their lines (lines added above, the line edited, a
// large comment below), and one set while the read runs follows too.
void TestBreakpoints::largeTabFollowed()
{
    Bench b;
    QTRY_VERIFY_WITH_TIMEOUT(!b.tab->isLoadDeferred(), 60000);
    QCOMPARE(b->addBreakpoint(b.mainFile, 13), 1);
    QFile file(b.mainFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    const QByteArray pad = QByteArray("/* ").append(QByteArray(60, 'x')).append(" */\n").repeated(6000);
    const auto write = [&](const QByteArray& bytes) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
    };
    write(text + pad);
    KTEditor::catchUpWithDisk(b->editors);
    QTRY_VERIFY_WITH_TIMEOUT(!b.tab->isLoadDeferred() && !b.tab->isFilling(), 60000);
    QCOMPARE(b.list(), QStringList{"main.c:13:en:10000048"});

    write("// one\n// two\n" + QByteArray(text).replace("count = 0;", "count = 1;") + pad);
    KTEditor::catchUpWithDisk(b->editors);
    QVERIFY(b.tab->isReadingInBackground());
    QCOMPARE(b->addBreakpoint(b.mainFile, 15), 2);   // while the read runs
    QTRY_VERIFY_WITH_TIMEOUT(!b.tab->isLoadDeferred() && !b.tab->isFilling(), 60000);
    QCOMPARE(b.list(), (QStringList{"main.c:15:en:10000048", "main.c:17:en:1000005c"}));
    QCOMPARE(lineText(b.tab->text(), 15), QString("count = 1;"));
    QVector<int> markers = b.tab->getBreakpointLines();
    std::sort(markers.begin(), markers.end());
    QCOMPARE(markers, (QVector<int>{15, 17}));
    QVERIFY2(!b.output().contains("is gone from it"), qPrintable(b.output()));
}

void TestBreakpoints::clearAndReset()
{
    Bench b;
    b->addBreakpoint(b.mainFile, 13);
    b->addBreakpoint(b.mainFile, 6);
    b->disableBreakpoint(2);
    takeWrites(b.monitor);

    b->clearBreakpoints();
    QCOMPARE(b->getBreakpoints().size(), 1);
    QCOMPARE(b->getBreakpoints()[0].line, -1);
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>());
    QCOMPARE(b.tab->getDisabledBreakpointLines(), QVector<int>());
    QCOMPARE(takeWrites(b.monitor), QStringList());   // the registers keep their values
    QCOMPARE(b->brk0, QString("10000048"));

    // resetDebugData leaves the markers and the open tabs' symbols but
    // empties the per-project state.
    b->addBreakpoint(b.mainFile, 13);
    b->symbolEditors.insert("main", b.tab);
    b->varList.append(VariableRecord());
    b->monitoredVars.append(VariableRecord());
    b->resetDebugData();
    QCOMPARE(b->getBreakpoints().size(), 1);
    QCOMPARE(b->symbolEditors.value("main"), b.tab);
    QVERIFY(b->varList.isEmpty());
    QVERIFY(b->monitoredVars.isEmpty());
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>{13});
}

void TestBreakpoints::openingProjectClearsMarkers()
{
    Bench b;
    b->addBreakpoint(b.mainFile, 13);
    b->symbolEditors.insert("stale", b.tab);
    b->openProject(b.dir.filePath("blink.tvk"));
    QCOMPARE(b->getBreakpoints().size(), 1);
    QCOMPARE(b.tab->getBreakpointLines(), QVector<int>());
    QVERIFY(!b->symbolEditors.contains("stale"));   // the reopened sources register their own
}

void TestBreakpoints::assemblyLine()
{
    Bench b;
    QStringList listing;
    for (int i = 1; i <= 60; ++i)
        listing << QString("listing line %1").arg(i);
    b->ui->assemblyBrowser->setPlainText(listing.join('\n'));

    b->showAssemblyLine(b.mainFile, 13);
    QCOMPARE(b->ui->tabWidget->currentIndex(), 8);
    QCOMPARE(b->ui->assemblyBrowser->textCursor().blockNumber(), 27);

    // A line without listing: the cursor stays, the status bar says why.
    b->showAssemblyLine(b.mainFile, 12);
    QCOMPARE(b->ui->assemblyBrowser->textCursor().blockNumber(), 27);
    QCOMPARE(b->statusBar()->currentMessage(), QString("No assembly code for line 12"));

    // No project: nothing happens.
    b->ui->tabWidget->setCurrentIndex(0);
    KTProject* kept = b->project;
    b->project = nullptr;
    b->showAssemblyLine(b.mainFile, 13);
    b->project = kept;
    QCOMPARE(b->ui->tabWidget->currentIndex(), 0);
}

void TestBreakpoints::closest_data()
{
    QTest::addColumn<QString>("pc");
    QTest::addColumn<QStringList>("active");   // addresses; "-" marks a disabled one
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("message");

    QTest::newRow("none") << "100" << QStringList{"-110"} << -1 << "" << ""
                          << "getClosetBrkpt4Cont --> no existing brkpts";
    QTest::newRow("one") << "100" << QStringList{"-200", "110"} << 0 << "110" << ""
                         << "getClosetBrkpt4Cont --> one existing brkpt 110";
    QTest::newRow("first at pc") << "110" << QStringList{"110", "200"} << 0 << "110" << "200"
                                 << "getClosetBrkpt4Cont --> two existing brkpt --> close to 110 other 200";
    QTest::newRow("first 12 ahead") << "104" << QStringList{"110", "200"} << 0 << "110" << "200"
                                    << "getClosetBrkpt4Cont --> two existing brkpt --> close to 110 other 200";
    QTest::newRow("first 13 ahead") << "103" << QStringList{"110", "200"} << -1 << "110" << "200"
                                    << "getClosetBrkpt4Cont --> two existing brkpt --> no close one --> 110 other 200";
    QTest::newRow("first behind") << "114" << QStringList{"110", "200"} << -1 << "110" << "200"
                                  << "getClosetBrkpt4Cont --> two existing brkpt --> no close one --> 110 other 200";
    QTest::newRow("second close") << "1fc" << QStringList{"110", "-150", "200", "300"} << 1 << "200" << "110"
                                  << "getClosetBrkpt4Cont --> two existing brkpt --> close to 200 other 110";
}

void TestBreakpoints::closest()
{
    QFETCH(QString, pc);
    QFETCH(QStringList, active);
    QFETCH(int, which);
    QFETCH(QString, result);
    QFETCH(QString, other);
    QFETCH(QString, message);
    Bench b;
    b->setDebugMessages(true);
    for (const QString& address : active)
        b->breakpoints.append(record(address.startsWith('-') ? address.mid(1) : address, !address.startsWith('-')));
    int found = 99;
    BreakpointRecord second = record("dummy");
    const BreakpointRecord closest = b->getClosetBrkpt4Cont(pc, &found, &second);
    QCOMPARE(found, which);
    QCOMPARE(closest.address, result);
    QCOMPARE(second.address, other);
    if (other.isEmpty())
        QCOMPARE(second.line, -1);
    QVERIFY2(b.output().contains("INFO: " + message), qPrintable(b.output()));
}

QTEST_MAIN(TestBreakpoints)
#include "test_breakpoints.moc"
