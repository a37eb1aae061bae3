/*
 * Drives a KTEditor tab through loading, editing, saving, searching, breakpoint gutter work,
 * symbol following and colouring, and checks the results on disk, in the widget and in a log of
 * requests. FakeHost takes the place of the main window: a test fills its fields with the state
 * the tab will ask for, then reads back the strings it logged. The host is attached with setHost
 * before loadFile, because loading already asks for breakpoints, headers and symbols. Prompts are
 * caught by a PromptRecorder and context menus by a runner set on QCodeEditor, so no test waits
 * for a user. Tests build the host before the tab, so the tab is destroyed first and its host
 * outlives it.
 */
#include <QtTest>

#include <QCompleter>
#include <QStatusBar>
#include <QToolTip>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <memory>

#include "editorhost.h"
#include "filesizelimit.h"
#include "kteditor.h"
#include "ktproject.h"
#include "prompts.h"
#include "qcodeeditor.h"
#include "qcxxhighlighter.h"
#include "qframedtextattribute.h"
#include "qlinenumberarea.h"
#include "qsyntaxstyle.h"
#include "statementsplitter.h"
#include "tarvik.h"

namespace {

// Stands in for the main window and the project; logs every request.
class FakeHost : public EditorHost
{
public:
    // Requests in call order, each as a word and its arguments with single blanks between, such as
    // "add /p/x.c 3". Tests pick entries by that first word, so changing a format here breaks the
    // filters and comparisons below.
    QStringList log;
    // With 3, breakpoint requests from the gutter menu reach the host; the gutterMenu rows with 4
    // and 0 get a prompt instead.
    int state = 3;
    bool project = true;
    QString path = "/p";
    bool debugFile = true;
    QVector<EditorBreakpoint> records;
    QString stop;
    int stopAt = -1;
    // A header that is not a key yields an empty path, which the tab takes as not found.
    QHash<QString, QString> includes;           // header as written -> path
    QHash<QString, KTEditor*> open;             // path -> tab
    // Handed out by parseDefines whatever the tab's text is, so a test must keep these line
    // numbers in step with the file it writes. Being a hash, it has no fixed order, and tests
    // check names with contains, value or size.
    QHash<QString, int> defines;                 // name -> 0-based line
    QStringList words;

    void printError(const QString& t) override { log << "error " + t; }
    void printOutput(const QString& t) override { log << "output " + t; }
    void showStatus(const QString& t, int ms) override { log << QString("status %1 %2").arg(t).arg(ms); }
    int mcuState() override { return state; }
    QVector<EditorBreakpoint> breakpoints() override { return records; }
    QString stopFile() override { return stop; }
    int stopLine() override { return stopAt; }
    void showAssemblyLine(const QString& f, int l) override { log << QString("assembly %1 %2").arg(f).arg(l); }
    int addBreakpoint(const QString& f, int l) override { log << QString("add %1 %2").arg(f).arg(l); return 1; }
    int disableBreakpointAt(const QString& f, int l) override { log << QString("disable %1 %2").arg(f).arg(l); return 1; }
    int enableBreakpointAt(const QString& f, int l) override { log << QString("enable %1 %2").arg(f).arg(l); return 1; }
    int deleteBreakpointAt(const QString& f, int l) override { log << QString("delete %1 %2").arg(f).arg(l); return 1; }
    KTEditor* symbolEditor(const QString& n) override { return symbols.value(n); }
    void gotoSymbol(const QString& n) override { log << "goto " + n; }
    void registerSymbol(const QString& n, KTEditor* e) override { symbols.insert(n, e); log << "register " + n; }
    void addSymbol(const QString& n) override { log << "symbol " + n; }
    KTEditor* findEditor(const QString& f) override { return open.value(f); }
    void openFileInEditor(const QString& f, bool current) override
    {
        log << QString("open %1 %2").arg(f).arg(current);
        // The stored pointer only has to be non-null, so that findEditor reports the header as
        // open from now on. It is not a real KTEditor and must never be dereferenced.
        open.insert(f, reinterpret_cast<KTEditor*>(this));
    }
    void setCurrentEditor(KTEditor*) override { log << "current"; }
    bool hasProject() override { return project; }
    QString projectPath() override { return path; }
    bool isDebugFile(const QString&) override { return debugFile; }
    bool isBuiltForDebug() override { return false; }
    QString findInclude(const QString& h) override { log << "find " + h; return includes.value(h); }
    QStringList parseDefines(const QStringList&, QHash<QString, int>& lines) override
    {
        // Lines go into the caller's hash and names into the returned list; the tab needs both to
        // find where a name is defined.
        for (auto it = defines.cbegin(); it != defines.cend(); ++it)
            lines.insert(it.key(), it.value());
        return defines.keys();
    }
    QStringList completionWords() override { return words; }

    // Filled by registerSymbol or directly by a test. An unknown name gives a null pointer from
    // symbolEditor, which is how a test presents a word that cannot be followed.
    QHash<QString, KTEditor*> symbols;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // The marker text makes an absent file differ from an empty one, so comparing with empty bytes
    // cannot pass just because nothing was written.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed QVERIFY leaves only this helper, and the failure is recorded against the running
    // test. The bytes are flushed and the file closed when f goes out of scope, so a caller can
    // load the path straight after the call.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// A slot whose name ends in _data fills a table, and the slot of the same name without that ending
// runs once per row, reading the columns with QFETCH. The names tie the two together, so both have
// to be renamed at once.
class TestEditorTab : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void roundTrip_data();
    void roundTrip();
    void loadShowsTheFile_data();
    void loadShowsTheFile();
    void editsKeepLineEnds_data();
    void editsKeepLineEnds();
    void backup();
    void failedWriteKeepsOriginal();
    void saveAs();
    void unreadableFile();
    void title_data();
    void title();
    void searchReport();
    void markersOnLoad();
    void currentDebugLine_data();
    void currentDebugLine();
    void symbolsAndCompletion();
    void includedHeadersOpen();
    void statementLinesAndErrors();
    void linesAsRead_data();
    void linesAsRead();
    void gutterMenu_data();
    void gutterMenu();
    void gutterMenuEntries_data();
    void gutterMenuEntries();
    void gutterPaint();
    void doubleClickFollowsSymbol();
    void followSymbolAndTooltip();
    void framesAreNotSaved();
    void focusMakesTabCurrent();
    void mainWindowWiring();
    void largeTextColouredInSlices_data();
    void largeTextColouredInSlices();

private:
    // Only builds a path inside the temporary folder; the file exists once a test or a save has
    // written it.
    QString file(const QString& name) { return dir->path() + "/" + name; }
    int gutterY(KTEditor& tab, int line);

    std::unique_ptr<QTemporaryDir> dir;
};

void TestEditorTab::init()
{
    // QtTest calls init before each test and each data row, so every row gets an empty folder and
    // the one before is deleted with its files. Checks such as "no .backup exists" depend on that.
    dir.reset(new QTemporaryDir);
    // The runner is static and the lambdas set below capture locals by reference. Clearing it
    // keeps a later test from calling one whose locals are gone.
    QCodeEditor::setMenuRunner(nullptr);
}

void TestEditorTab::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The number of lines getSourceLines gives. A final line end closes its line without starting
    // another, so "a\n\n\n" is 3 lines and "a\r\n\r\nb" is also 3, the middle one being empty.
    QTest::addColumn<int>("lines");
    QTest::newRow("lf") << QByteArray("int a;\nint b;\n") << 2;
    QTest::newRow("crlf") << QByteArray("int a;\r\nint b;\r\n") << 2;
    QTest::newRow("no final line end") << QByteArray("int a;\nint b;") << 2;
    QTest::newRow("crlf no final line end") << QByteArray("a\r\n\r\nb") << 3;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\nc\r\n\r\nd\n") << 5;
    // A carriage return alone ends a line too, hence 2 lines here, and it has to come back as the
    // same single byte.
    QTest::newRow("lone carriage return") << QByteArray("a\rb\n") << 2;
    QTest::newRow("trailing blank lines") << QByteArray("a\n\n\n") << 3;
    QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBFint \xC3\xA4;\n") << 1;
    // The bytes B5 and A0 standing alone are not valid UTF-8, so decoding them as UTF-8 with
    // replacement characters would lose them. The row demands the same bytes after a save.
    QTest::newRow("latin1 bytes") << QByteArray("/* \xB5s */\nx = \xA0;\n") << 2;
    // QTextDocument::toPlainText turns U+00A0 into an ordinary blank, so text saved straight from
    // there would fail this row. The literal is split before the 1 because a hex escape would
    // otherwise take that digit in.
    QTest::newRow("no-break space") << QByteArray("a\xC2\xA0=\xC2\xA0" "1;\n") << 1;
    QTest::newRow("tabs and blanks") << QByteArray("\tif (x)  \n\t\ty = 1;\t\n") << 2;
    QTest::newRow("many lines") << QByteArray("l\n").repeated(500) << 500;
}

void TestEditorTab::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, lines);
    const QString path = file("a.c");
    writeAll(path, bytes);
    KTEditor tab(path);
    tab.loadFile(path);
    QCOMPARE(tab.getSourceLines().size(), lines);
    QVERIFY(!tab.isModified());

    // Untouched: nothing written. Marked modified: the same bytes come back.
    QVERIFY(tab.saveFile());
    QVERIFY(!QFile::exists(path + ".backup"));
    // An unmodified document is not written at all, so the flag is set by hand to force a real
    // write of unchanged text. The backup holds what was on disk before that write, which is why
    // both files must equal the loaded bytes.
    tab.codeEditor()->document()->setModified(true);
    QVERIFY(tab.saveFile());
    QCOMPARE(readAll(path), bytes);
    QCOMPARE(readAll(path + ".backup"), bytes);
    QVERIFY(!tab.isModified());
}

void TestEditorTab::loadShowsTheFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("blocks");      // the document's lines
    QTest::addColumn<QString>("shown");
    // The final line end leaves an empty block after "abc", so the document has 2 blocks although
    // getSourceLines would count 1 line.
    QTest::newRow("one line and its end") << QByteArray("abc\n") << 2 << "abc\n";
    QTest::newRow("no final line end") << QByteArray("abc") << 1 << "abc";
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << 3 << "a\nb\n";
    // A QTextDocument has at least one block even without text, so the count is 1 and not 0.
    QTest::newRow("empty file") << QByteArray() << 1 << "";
}

// The editor shows the file's lines and nothing after them.
void TestEditorTab::loadShowsTheFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, blocks);
    QFETCH(QString, shown);
    const QString path = file("abc.c");
    writeAll(path, bytes);
    KTEditor tab(path);
    tab.loadFile(path);
    QCOMPARE(tab.codeEditor()->document()->blockCount(), blocks);
    QCOMPARE(tab.text(), shown);
    QVERIFY(!tab.isModified());
    QVERIFY(tab.saveFile());
    QCOMPARE(readAll(path), bytes);
}

void TestEditorTab::editsKeepLineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("edit");   // "line:text" inserts text at the start of that block; "-n" deletes n trailing lines
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("edit first line") << QByteArray("abc\n") << "0:x" << QByteArray("xabc\n");
    QTest::newRow("type into the empty last line") << QByteArray("abc\n") << "1:xyz" << QByteArray("abc\nxyz");
    QTest::newRow("delete the final line end") << QByteArray("abc\n") << "-1" << QByteArray("abc");
    // Three characters go from the end of "ab\ncd\n": the line break, the d and the c. The break
    // after ab stays, leaving "ab\n".
    QTest::newRow("delete the last line") << QByteArray("ab\ncd\n") << "-3" << QByteArray("ab\n");
    // The inserted "\n" has to be saved as "\r\n", the line end used by the lines around it.
    QTest::newRow("crlf new line") << QByteArray("a\r\nb\r\n") << "1:c\n" << QByteArray("a\r\nc\r\nb\r\n");
    QTest::newRow("no final line end") << QByteArray("abc") << "0:x" << QByteArray("xabc");
    // Line ends are kept line by line: the edited middle line keeps its "\r\n" while its
    // neighbours keep "\n". Choosing one line end for the whole file would fail here.
    QTest::newRow("mixed, line edited") << QByteArray("a\nb\r\nc\n") << "1:x" << QByteArray("a\nxb\r\nc\n");
    QTest::newRow("crlf, line added at end") << QByteArray("a\r\n") << "1:b\n" << QByteArray("a\r\nb\r\n");
}

void TestEditorTab::editsKeepLineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, edit);
    QFETCH(QByteArray, saved);
    const QString path = file("e.c");
    writeAll(path, bytes);
    KTEditor tab(path);
    tab.loadFile(path);
    QTextDocument* doc = tab.codeEditor()->document();
    if (edit.startsWith('-')) {
        QTextCursor c(doc);
        c.movePosition(QTextCursor::End);
        // Each pass removes one character before the end, and a line break counts as one. The
        // number after the dash is therefore a count of characters.
        for (int i = 0; i < edit.mid(1).toInt(); ++i)
            c.deletePreviousChar();
    } else {
        // A cursor made from a block stands at the start of that block. The part before the first
        // colon is the 0-based block number, and the rest, line breaks included, is inserted
        // there.
        QTextCursor c(doc->findBlockByNumber(edit.section(':', 0, 0).toInt()));
        c.insertText(edit.section(':', 1));
    }
    QVERIFY(tab.isModified());
    QVERIFY(tab.saveFile());
    QCOMPARE(readAll(path), saved);
}

void TestEditorTab::backup()
{
    PromptRecorder recorder;
    FakeHost host;
    const QString path = file("b.c");
    writeAll(path, "one\n");
    KTEditor tab(path);
    tab.setHost(&host);
    tab.loadFile(path);
    // A cursor made from the document stands at position 0, so the text goes in front of what was
    // loaded.
    QTextCursor(tab.codeEditor()->document()).insertText("two ");
    QVERIFY(tab.saveFile());
    QCOMPARE(readAll(path), QByteArray("two one\n"));
    QCOMPARE(readAll(path + ".backup"), QByteArray("one\n"));
    // The 2000 is the time in milliseconds passed to showStatus, written to the log after the
    // message.
    QVERIFY(host.log.contains("status File " + path + " saved 2000"));

    // A second save overwrites the file and leaves the first backup alone.
    QTextCursor(tab.codeEditor()->document()).insertText("three ");
    QVERIFY(tab.saveFile());
    QCOMPARE(readAll(path), QByteArray("three two one\n"));
    QCOMPARE(readAll(path + ".backup"), QByteArray("one\n"));
    QVERIFY(recorder.records.isEmpty());
}

void TestEditorTab::failedWriteKeepsOriginal()
{
    PromptRecorder recorder;
    const QString path = file("f.c");
    const QByteArray original = "int keep;\n";
    writeAll(path, original);
    KTEditor tab(path);
    tab.loadFile(path);
    // 4096 letters and a line end, plus the 10 bytes already there, make 4107 bytes, well over the
    // 1024 allowed below, so the write cannot complete.
    const QString big = QString(4096, 'x') + "\n";
    QTextCursor(tab.codeEditor()->document()).insertText(big);

    // The file system refuses files over 1 KB for the save.
    bool saved;
    {
        const FileSizeLimit full(1024);
        saved = tab.saveFile();
    }

    QVERIFY(!saved);
    QCOMPARE(readAll(path), original);
    QVERIFY(tab.isModified());
    // A failed save must leave the typed text in the editor and the modified flag set, or the user
    // would have lost the edit both on disk and on screen.
    QVERIFY(tab.text().startsWith(big + "int keep;"));
    QCOMPARE(recorder.records.size(), 1);
    QCOMPARE(recorder.records.at(0).title, QString("Application"));
    QVERIFY(recorder.records.at(0).text.startsWith("Cannot write file " + path + ":\n"));
    QVERIFY(recorder.records.at(0).text.endsWith("."));
    const QStringList left = QDir(dir->path()).entryList(QDir::Files);
    QVERIFY2(left.size() <= 2, qPrintable(left.join(' ')));   // the file and perhaps its backup, no stray temporary

    // Closing with a failed save keeps the tab and its text.
    QCloseEvent close;
    {
        const FileSizeLimit full(1024);
        QApplication::sendEvent(&tab, &close);
    }
    QVERIFY(!close.isAccepted());

    // A name that is a folder cannot be written either.
    KTEditor folderTab(dir->path());
    // The inserted text marks the document modified. Without it saveFile would have nothing to
    // write and would return true without ever trying the folder.
    QTextCursor(folderTab.codeEditor()->document()).insertText("x");
    QVERIFY(!folderTab.saveFile());
    // The last record is read because the refused close above may have added prompts of its own.
    QVERIFY(recorder.records.last().text.startsWith("Cannot write file " + dir->path() + ":\n"));
}

void TestEditorTab::saveAs()
{
    PromptRecorder recorder;
    FakeHost host;
    KTEditor tab;
    tab.setHost(&host);
    QTextCursor(tab.codeEditor()->document()).insertText("new\n");
    // Clearing the flag shows that a tab without a file name is saved even when its document
    // counts as unmodified: the absent name is enough to make saveFile ask and write.
    tab.codeEditor()->document()->setModified(false);

    // The recorder has been given no answer yet, so the file dialog counts as cancelled and the
    // tab must stay without a name.
    QVERIFY(!tab.saveFileAs());                                   // cancelled
    QCOMPARE(recorder.records.last().kind, PromptRecord::SaveFile);
    QCOMPARE(recorder.records.last().text, QString("/p"));        // starts in the project folder
    QVERIFY(tab.getFileName().isEmpty());

    const QString path = file("n.c");
    recorder.answers << path;
    QVERIFY(tab.saveFile());                                      // no name yet: asks for one
    QCOMPARE(tab.getFileName(), path);
    // The title has room for one character per 10 pixels of tab width. The temporary path may be
    // longer or shorter than that, so the expected title is worked out from the tab's actual
    // width.
    QCOMPARE(tab.windowTitle(), path.size() <= tab.width() / 10 ? path : "..." + path.right(tab.width() / 10));
    QCOMPARE(readAll(path), QByteArray("new\n"));
}

void TestEditorTab::unreadableFile()
{
    PromptRecorder recorder;
    KTEditor tab;
    QTextCursor(tab.codeEditor()->document()).insertText("kept");
    const QString path = file("missing.c");
    tab.loadFile(path);
    QCOMPARE(recorder.records.size(), 1);
    QCOMPARE(recorder.records.at(0).title, QString("Application"));
    QCOMPARE(recorder.records.at(0).text, QString("Cannot read file %1:\nNo such file or directory.").arg(path));
    // The tab takes the new name even though reading failed, while the text it already held stays
    // as it was.
    QCOMPARE(tab.getFileName(), path);
    QCOMPARE(tab.text(), QString("kept"));
}

void TestEditorTab::title_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("kept");   // -1: whole name
    // 640 pixels allow 640 / 10 = 64 characters, so the last 64 of the 70 are kept after "...". A
    // name of exactly 64 still fits whole.
    QTest::newRow("70 in 640") << 640 << 70 << 64;
    QTest::newRow("64 in 640") << 640 << 64 << -1;
    // 9 / 10 is 0 in integer division, so no character of the name is kept and the title is only
    // "...".
    QTest::newRow("narrow") << 9 << 5 << 0;
}

void TestEditorTab::title()
{
    QFETCH(int, width);
    QFETCH(int, length);
    QFETCH(int, kept);
    KTEditor tab;
    tab.resize(width, 100);
    QString name;
    // The letters run through the alphabet so that the end of the name differs from its start.
    // With one repeated letter, a title that kept the wrong end would pass.
    for (int i = 0; i < length; ++i)
        name += QChar('a' + i % 26);
    tab.updateTitle(name);
    QCOMPARE(tab.windowTitle(), kept < 0 ? name : "..." + name.right(kept));
}

void TestEditorTab::searchReport()
{
    KTEditor tab("/p/s.c");
    tab.codeEditor()->setPlainText("a\n  X marks\nb\nc\n\txx twice\n");
    // The head gives the number of matching lines, not of matches: "xx twice" counts once. Case is
    // ignored, so "X marks" is found by "x", and each line is listed by its 1-based number with
    // its leading blanks removed.
    QCOMPARE(tab.findText("x"), QString("/p/s.c (2)\n  2\tX marks\n  5\txx twice\n"));
    QCOMPARE(tab.findText("nothing"), QString());
    QCOMPARE(tab.findText(""), QString());
}

void TestEditorTab::markersOnLoad()
{
    FakeHost host;
    const QString path = file("m.c");
    writeAll(path, "a\nb\nc\n");
    host.records = {{QString(), -1, false}, {path, 2, true}, {path, 3, false}, {file("other.c"), 1, true},
                    {path, -4, true}};
    KTEditor tab(path);
    tab.setHost(&host);
    tab.loadFile(path);
    QCOMPARE(tab.getBreakpointLines(), QVector<int>{2});
    QCOMPARE(tab.getDisabledBreakpointLines(), QVector<int>{3});

    tab.loadFile(path);   // a reload shows each marker once
    QCOMPARE(tab.getBreakpointLines(), QVector<int>{2});
    QCOMPARE(tab.getDisabledBreakpointLines(), QVector<int>{3});
    tab.removeBreakpointLine(2);
    QVERIFY(tab.getBreakpointLines().isEmpty());

    // A file that is not debuggable gets no enabled markers, only the message.
    host.debugFile = false;
    KTEditor plain(path);
    plain.setHost(&host);
    host.log.clear();
    plain.loadFile(path);
    QVERIFY(!plain.isDebuggable());
    QVERIFY(plain.getBreakpointLines().isEmpty());
    QCOMPARE(plain.getDisabledBreakpointLines(), QVector<int>{3});
    QCOMPARE(host.log.count("output Info: file is not debuggable, need to set it debuggable in project file"), 1);
    plain.addDisabledBreakpointLine(7);
    QVERIFY(plain.hasDisabledBreakpointLine(7));
}

void TestEditorTab::currentDebugLine_data()
{
    QTest::addColumn<QString>("tabFile");
    QTest::addColumn<bool>("project");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<int>("expected");
    QTest::newRow("same file") << "C:/p/src/main.c" << true << "src/main.c" << 12;
    QTest::newRow("other file") << "C:/p/main.c" << true << "src/main.c" << -1;
    QTest::newRow("other case") << "C:/p/src/Main.c" << true << "src/main.c" << -1;
    QTest::newRow("no stop") << "C:/p/src/main.c" << true << "" << -1;
    QTest::newRow("no project") << "C:/p/src/main.c" << false << "src/main.c" << -1;
}

void TestEditorTab::currentDebugLine()
{
    QFETCH(QString, tabFile);
    QFETCH(bool, project);
    QFETCH(QString, stop);
    QFETCH(int, expected);
    FakeHost host;
    host.path = "C:/p";
    host.project = project;
    host.stop = stop;
    host.stopAt = 12;
    KTEditor tab(tabFile);
    // The tab has to answer -1 when it has no host to ask, so this check comes before setHost.
    QCOMPARE(tab.currentDebugLine(), -1);   // no main window
    tab.setHost(&host);
    QCOMPARE(tab.currentDebugLine(), expected);
}

void TestEditorTab::symbolsAndCompletion()
{
    FakeHost host;
    host.defines = {{"main", 4}, {"LED", 0}};
    host.words = QStringList{"UART_BASE", "putc", "UART_BASE"};
    const QString path = file("s.c");
    writeAll(path, "#define LED 1\n\n\n\nint main(void)\n{\n}\n");
    KTEditor tab(path);
    QVERIFY(!tab.registerSymbols());        // no main window
    tab.setHost(&host);
    tab.loadFile(path);
    QVERIFY(host.log.contains("register main"));
    QVERIFY(host.log.contains("symbol LED"));
    QCOMPARE(host.symbols.value("main"), &tab);
    QCOMPARE(tab.symbolLine("main"), 5);     // 1-based, so following lands on the definition
    QCOMPARE(tab.symbolLine("LED"), 1);
    QCOMPARE(tab.symbolLine("none"), -1);
    QCOMPARE(tab.symbols().size(), 2);
    auto* model = qobject_cast<QStringListModel*>(tab.getCompleter()->model());
    QVERIFY(model);
    // The words reach the model as the host gives them, in the same order and with the repeated
    // UART_BASE kept.
    QCOMPARE(model->stringList(), host.words);

    host.project = false;
    QVERIFY(tab.updateCompleter());
    // Without a project the list is emptied in the same model object, so the pointer taken above
    // is still good to read, and updateCompleter counts this as success.
    QVERIFY(model->stringList().isEmpty());
}

void TestEditorTab::includedHeadersOpen()
{
    FakeHost host;
    host.includes = {{"board.h", "/p/inc/board.h"}, {"sub/x.h", "/p/sub/x.h"}};
    const QString path = file("i.c");
    writeAll(path, "#include \"board.h\"\n#include <stdio.h>\n#include \"sub/x.h\"\n#include \"missing.h\"\n");
    KTEditor tab(path);
    tab.setHost(&host);
    tab.loadFile(path);
    // Headers are looked up in file order. A quoted name is passed without its quotes, while
    // <stdio.h> keeps its angle brackets, so a host can tell the two kinds apart.
    QCOMPARE(host.log.filter("find "), (QStringList{"find board.h", "find <stdio.h>", "find sub/x.h", "find missing.h"}));
    // Only the two headers with a known path are opened. The trailing 1 is the "current" argument,
    // true, as it appears in the log.
    QCOMPARE(host.log.filter("open "), (QStringList{"open /p/inc/board.h 1", "open /p/sub/x.h 1"}));

    // A second file including the same header does not open it again.
    host.log.clear();
    KTEditor second(path);
    second.setHost(&host);
    second.loadFile(path);
    QVERIFY(host.log.filter("open ").isEmpty());

    // Without a project no header is followed.
    host.project = false;
    // Forgetting the open headers matters here: if they still counted as open, nothing would be
    // opened anyway and the check would not show the effect of the absent project.
    host.open.clear();
    host.log.clear();
    KTEditor third(path);
    third.setHost(&host);
    third.loadFile(path);
    QVERIFY(host.log.filter("open ").isEmpty());
}

void TestEditorTab::statementLinesAndErrors()
{
    FakeHost host;
    const QString path = file("t.c");
    // The brace is never closed, so the text ends inside the enum. The lines read so far are still
    // given as one statement joined with blanks, and the host gets an error that quotes it.
    writeAll(path, "typedef enum {\nA,\nB\n");
    KTEditor tab(path);
    tab.setHost(&host);
    tab.loadFile(path);
    QCOMPARE(tab.getStatementLines(), QStringList{"typedef enum { A, B"});
    QVERIFY(host.log.contains("error typedef enum { A, B stuct missing end }"));
    QString line = "a /* b */ c";
    bool inBlock = false;
    QVERIFY(KTEditor::stripComments(line, inBlock));
    // Only the comment itself is cut out. The blanks on both sides stay, so two are left between a
    // and c.
    QCOMPARE(line, QString("a  c"));
}

// The lines and statement lines a tab gives are those of a plain split of
// its file, whether a statement stands as it is on its line or not.
void TestEditorTab::linesAsRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("lf") << QByteArray("int a;\nint b;\n");
    QTest::newRow("crlf, no final end") << QByteArray("int a;\r\n\r\nint b;");
    QTest::newRow("lone and doubled cr") << QByteArray("a;\rb;\r\r\nc;\n\r");
    QTest::newRow("comments and spacing") << QByteArray("int  a; /* x */\n\tint b;   // y\n/* z\n*/ int c;\n");
    QTest::newRow("statements sharing a line") << QByteArray("a = 1; b = 2;\nif (a) { b = 3; }\n");
    QTest::newRow("continued and joined") << QByteArray("#define A \\\n  1\nint f(int x,\n      int y);\n");
    QTest::newRow("typedef block") << QByteArray("typedef struct {\n  int a;\n  char b;\n} pair;\nint g;\n");
    QTest::newRow("blank lines only") << QByteArray("\n\n\n");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("non-ascii") << QByteArray("const char* s = \"\xC3\xA4\";\n");
}

void TestEditorTab::linesAsRead()
{
    QFETCH(QByteArray, bytes);
    const QString path = file("lines.c");
    writeAll(path, bytes);
    // "\r\n" comes first in the pattern so that the pair counts as one line end.
    // "a;\rb;\r\r\nc;\n\r" splits into a;, b;, an empty line, c; and two more empty pieces.
    QStringList lines = QString::fromUtf8(bytes).split(QRegularExpression("\r\n|\n|\r"));
    // Just one empty piece is dropped, the one after a final line end. "\n\n\n" splits into 4
    // pieces and keeps 3 lines, and an empty file ends with no lines.
    if (lines.last().isEmpty())
        lines.removeLast();
    QVector<int> numbers;
    const QStringList statements = StatementSplitter::split(lines, nullptr, &numbers);
    FakeHost host;
    for (const bool shownFirst : {false, true}) {
        KTEditor tab(path);
        tab.setHost(&host);
        tab.loadFile(path);
        // Calling codeEditor() before the getters must not change what they return, so each row is
        // checked once with the call and once without it.
        if (shownFirst)
            tab.codeEditor();
        QCOMPARE(tab.getSourceLines(), lines);
        QCOMPARE(tab.getStatementLines(), statements);
        QCOMPARE(tab.getStatementLineNumbers(), numbers);
    }
}

int TestEditorTab::gutterY(KTEditor& tab, int line)
{
    QTextCursor c(tab.codeEditor()->document()->findBlockByNumber(line - 1));
    // Takes a 1-based line and returns the middle of its height in viewport coordinates, which the
    // callers also use for the gutter's menu and its image. The result only means something once
    // the tab is shown and laid out, so callers wait for the window first.
    return tab.codeEditor()->cursorRect(c).center().y();
}

void TestEditorTab::gutterMenu_data()
{
    QTest::addColumn<QString>("marker");   // "enabled", "disabled" or ""
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("choice");   // "" dismisses the menu
    QTest::addColumn<QString>("call");     // expected request, "" none
    QTest::addColumn<bool>("notReady");

    QTest::newRow("set in debug") << "" << 3 << "set breakpoint" << "add" << false;
    QTest::newRow("disable in debug") << "enabled" << 3 << "disable breakpoint" << "disable" << false;
    QTest::newRow("enable in debug") << "disabled" << 3 << "enable breakpoint" << "enable" << false;
    QTest::newRow("delete enabled in debug") << "enabled" << 3 << "delete breakpoint" << "delete" << false;
    QTest::newRow("delete disabled in debug") << "disabled" << 3 << "delete breakpoint" << "delete" << false;
    // Outside state 3 the breakpoint entries can still be chosen but send nothing to the host; the
    // user gets one prompt instead. The assembly entry two rows down goes through in state 4
    // without a prompt.
    QTest::newRow("set when connected") << "" << 4 << "set breakpoint" << "" << true;
    QTest::newRow("delete when disconnected") << "enabled" << 0 << "delete breakpoint" << "" << true;
    QTest::newRow("assembly when connected") << "" << 4 << "go to assembly code" << "assembly" << false;
    QTest::newRow("dismissed in debug") << "" << 3 << "" << "" << false;
    QTest::newRow("dismissed when connected") << "" << 4 << "" << "" << false;
}

void TestEditorTab::gutterMenu()
{
    QFETCH(QString, marker);
    QFETCH(int, state);
    QFETCH(QString, choice);
    QFETCH(QString, call);
    QFETCH(bool, notReady);

    PromptRecorder recorder;
    FakeHost host;
    host.state = state;
    const QString path = file("g.c");
    KTEditor tab(path);
    tab.setHost(&host);
    tab.setDebuggable(true);
    tab.codeEditor()->setPlainText("a\nb\nc\nd");
    if (marker == "enabled")
        tab.addBreakpointLine(3);
    else if (marker == "disabled")
        tab.addDisabledBreakpointLine(3);
    tab.show();
    // The line's position comes from the laid-out text, so the window has to be on screen before
    // gutterY is asked.
    QVERIFY(QTest::qWaitForWindowExposed(&tab));

    // Called in place of showing the menu, with its return value standing for the user's choice.
    // No entry has an empty text, so a choice of "" matches none and the null result counts as
    // dismissing the menu.
    QCodeEditor::setMenuRunner([&](QMenu* menu, const QPoint&) -> QAction* {
        for (QAction* action : menu->actions()) {
            if (action->text() == choice)
                return action;
        }
        return nullptr;
    });
    tab.codeEditor()->showBrkPtMenu(QPoint(2, gutterY(tab, 3)));

    // Keeps only the requests a gutter menu can cause, so other log entries do not disturb the
    // comparison. The anchor makes the word count only at the start of an entry.
    const QStringList requests = host.log.filter(QRegularExpression("^(add|disable|enable|delete|assembly) "));
    if (call.isEmpty())
        QVERIFY2(requests.isEmpty(), qPrintable(requests.join(';')));
    else
        QCOMPARE(requests, QStringList{call + " " + path + " 3"});
    QCOMPARE(recorder.records.size(), notReady ? 1 : 0);
    if (notReady) {
        QCOMPARE(recorder.records.at(0).title, QString("MCU not ready"));
        QCOMPARE(recorder.records.at(0).text, QString("Please switch MCU to User debug program"));
    }
}

void TestEditorTab::gutterMenuEntries_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<bool>("debuggable");
    QTest::addColumn<QString>("enabledEntries");

    QTest::newRow("enabled breakpoint") << "enabled" << true
                                        << "disable breakpoint,delete breakpoint,go to assembly code";
    QTest::newRow("disabled breakpoint") << "disabled" << true
                                         << "enable breakpoint,delete breakpoint,go to assembly code";
    // A line in both lists is treated as enabled: it can be disabled but not enabled again. The
    // painting in gutterPaint gives the opposite precedence, blue for disabled.
    QTest::newRow("both lists") << "both" << true << "disable breakpoint,delete breakpoint,go to assembly code";
    QTest::newRow("none") << "" << true << "set breakpoint,go to assembly code";
    QTest::newRow("not debuggable") << "" << false << "set breakpoint";
}

void TestEditorTab::gutterMenuEntries()
{
    QFETCH(QString, marker);
    QFETCH(bool, debuggable);
    QFETCH(QString, enabledEntries);

    FakeHost host;
    KTEditor tab(file("g.c"));
    tab.setHost(&host);
    tab.setDebuggable(true);
    tab.codeEditor()->setPlainText("a\nb\nc");
    if (marker == "enabled" || marker == "both")
        tab.addBreakpointLine(2);
    if (marker == "disabled" || marker == "both")
        tab.addDisabledBreakpointLine(2);
    // The flag gets its row value only after the markers are in, since it was set to true above
    // for adding them.
    tab.setDebuggable(debuggable);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));

    QStringList all;
    QStringList enabled;
    QCodeEditor::setMenuRunner([&](QMenu* menu, const QPoint&) -> QAction* {
        for (QAction* action : menu->actions()) {
            all << action->text();
            if (action->isEnabled())
                enabled << action->text();
        }
        return nullptr;
    });
    tab.codeEditor()->showBrkPtMenu(QPoint(2, gutterY(tab, 2)));
    // The menu has the same five entries in the same order for each row; the state of the line
    // only decides which of them are enabled.
    QCOMPARE(all, (QStringList{"set breakpoint", "disable breakpoint", "enable breakpoint", "delete breakpoint",
                               "go to assembly code"}));
    QCOMPARE(enabled.join(','), enabledEntries);

    // Below the last line every choice does nothing.
    QCodeEditor::setMenuRunner([&](QMenu* menu, const QPoint&) { return menu->actions().first(); });
    tab.codeEditor()->showBrkPtMenu(QPoint(2, tab.codeEditor()->height() - 5));
    QVERIFY(host.log.filter("add ").isEmpty());
}

// Circles for breakpoints (blue over red when a line is in both lists), the
// yellow bar of the debug line over them.
void TestEditorTab::gutterPaint()
{
    FakeHost host;
    host.stop = "x.c";
    host.stopAt = 4;
    KTEditor tab("/p/x.c");
    tab.setHost(&host);
    tab.setDebuggable(true);
    tab.codeEditor()->setPlainText("a\nb\nc\nd\ne");
    tab.addBreakpointLine(1);
    tab.addDisabledBreakpointLine(2);
    tab.addBreakpointLine(3);
    tab.addDisabledBreakpointLine(3);
    tab.addBreakpointLine(4);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    const QImage image = tab.codeEditor()->lineNumberArea()->grab().toImage();
    auto colourAt = [&](int line) { return QColor(image.pixel(3, gutterY(tab, line))); };
    QCOMPARE(colourAt(1), QColor(Qt::red));
    QCOMPARE(colourAt(2), QColor(Qt::blue));
    QCOMPARE(colourAt(3), QColor(Qt::blue));
    QCOMPARE(colourAt(4), QColor(Qt::yellow));
    QCOMPARE(colourAt(5), tab.syntaxStyle()->formatFor("Text").background().color());
}

void TestEditorTab::doubleClickFollowsSymbol()
{
    FakeHost host;
    KTEditor tab(file("d.c"));
    KTEditor other(file("h.h"));
    tab.setHost(&host);
    host.symbols.insert("blink", &other);
    tab.codeEditor()->setPlainText("x = blink(1);");
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));

    QString offered;
    QCodeEditor::setMenuRunner([&](QMenu* menu, const QPoint&) {
        offered = menu->actions().first()->text();
        return menu->actions().first();
    });
    QTextCursor c(tab.codeEditor()->document());
    // Position 6 in "x = blink(1);" is in front of the i, well inside the word that spans 4 to 9,
    // so small differences in font width do not move the click off it.
    c.setPosition(6);
    const QPoint at = tab.codeEditor()->cursorRect(c).center();
    // Mouse events of a scrolling text editor arrive at its viewport, and cursorRect is given in
    // the same coordinates.
    QTest::mouseDClick(tab.codeEditor()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(offered, QString("Follow Symbol Under Cursor"));
    QVERIFY(host.log.contains("goto blink"));

    // An unknown word offers nothing.
    offered.clear();
    // Position 0 is on the x, for which the host has no editor, so the runner must not be called
    // and the cleared string stays empty.
    c.setPosition(0);
    QTest::mouseDClick(tab.codeEditor()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       tab.codeEditor()->cursorRect(c).center());
    QVERIFY(offered.isEmpty());
}

void TestEditorTab::followSymbolAndTooltip()
{
    FakeHost host;
    KTEditor tab(file("d.c"));
    KTEditor other("/p/inc/led.h");
    tab.setHost(&host);
    host.symbols.insert("blink", &other);
    QCodeEditor* editor = tab.codeEditor();
    editor->setPlainText("x = blink(1);");
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));

    int menus = 0;
    QCodeEditor::setMenuRunner([&](QMenu* menu, const QPoint&) {
        ++menus;
        return menu->actions().first();
    });
    QTextCursor c(editor->document());
    c.setPosition(6);
    editor->setTextCursor(c);
    editor->followSymbolUnderCursor();
    QCOMPARE(menus, 1);
    QVERIFY(host.log.contains("goto blink"));
    // The call must leave the editor's normal context menu policy in force, or the ordinary
    // right-click menu would be gone afterwards.
    QCOMPARE(editor->contextMenuPolicy(), Qt::DefaultContextMenu);

    // With a bracket match highlighted only the green word shows, no menu.
    c.setPosition(9);   // before "("
    editor->setTextCursor(c);
    editor->followSymbolUnderCursor();
    QCOMPARE(menus, 1);
    QCOMPARE(editor->extraSelections().size(), 4);

    // Hovering over the name names its file.
    c.setPosition(6);
    // The event is built and sent directly, so the check depends neither on the real mouse pointer
    // nor on mouse tracking being switched on.
    QMouseEvent move(QEvent::MouseMove, editor->cursorRect(c).center(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &move);
    QCOMPARE(QToolTip::text(), QString("/p/inc/led.h::blink"));
}

void TestEditorTab::framesAreNotSaved()
{
    const QString path = file("o.c");
    writeAll(path, "int led;\nled = 1;\n");
    KTEditor tab(path);
    tab.loadFile(path);
    QCodeEditor* editor = tab.codeEditor();
    QTextCursor c(editor->document());
    // Positions 4 to 7 select "led" in the first line. The same word starts the second line, so
    // two frames are expected, one for each occurrence.
    c.setPosition(4);
    c.setPosition(7, QTextCursor::KeepAnchor);
    editor->setTextCursor(c);
    QCOMPARE(editor->framedAttribute()->frameCount(editor->document()), 2);
    // Putting frames into the document must not set its modified flag. If it did, just selecting a
    // word would make the next save write the file.
    QVERIFY(!tab.isModified());
    QVERIFY(tab.saveFile());
    QVERIFY(!QFile::exists(path + ".backup"));   // nothing to write

    editor->document()->setModified(true);
    QVERIFY(tab.saveFile());
    QCOMPARE(readAll(path), QByteArray("int led;\nled = 1;\n"));
}

void TestEditorTab::focusMakesTabCurrent()
{
    FakeHost host;
    KTEditor tab;
    tab.setHost(&host);
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(&tab, &focus);
    // The whole log is compared, so the tab must make this one request on gaining focus and no
    // other.
    QCOMPARE(host.log, QStringList{"current"});
}

// The tab reaches a real main window: breakpoints, MCU state, symbols, status bar.
void TestEditorTab::mainWindowWiring()
{
    PromptRecorder recorder;
    const QString previous = QDir::currentPath();
    // The main window is built with the bin folder of the installation as current directory. The
    // path is made absolute before the change, so a relative TARVIK_INSTALL is resolved against
    // the old directory, which is restored right after the construction.
    QVERIFY(QDir::setCurrent(QDir(qEnvironmentVariable("TARVIK_INSTALL")).absolutePath() + "/bin"));
    Tarvik window(qApp);
    QDir::setCurrent(previous);

    const QString path = file("w.c");
    writeAll(path, "int blink(void)\n{\n}\n");
    BreakpointRecord disabled;
    disabled.file = path;
    disabled.line = 2;
    // Added before loadFile, which is when the tab copies the matching records. Nothing but file
    // and line is set, and such a record has to show up as a disabled marker.
    window.breakpoints.append(disabled);

    KTEditor tab(path);
    KTEditor other(file("h.h"));
    tab.setMainWindow(&window);
    QCOMPARE(tab.getMainWindow(), &window);
    tab.loadFile(path);
    QCOMPARE(tab.getDisabledBreakpointLines(), QVector<int>{2});
    QCOMPARE(tab.currentDebugLine(), -1);
    QVERIFY(tab.registerSymbols());

    window.symbolEditors.insert("blink", &other);
    // Proves that setMainWindow gave the tab a host that reads the window's own table, since the
    // entry was put in there directly.
    QCOMPARE(tab.host()->symbolEditor("blink"), &other);

    window.setMCUState(4);
    tab.setDebuggable(true);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    // The first entry is "set breakpoint". In state 4 it leads to the same prompt as with the fake
    // host, this time from the state held by the window.
    QCodeEditor::setMenuRunner([](QMenu* menu, const QPoint&) { return menu->actions().first(); });
    tab.codeEditor()->showBrkPtMenu(QPoint(2, gutterY(tab, 1)));
    QCOMPARE(recorder.titles(), QStringList{"MCU not ready"});

    QTextCursor(tab.codeEditor()->document()).insertText("static ");
    QVERIFY(tab.saveFile());
    QCOMPARE(window.statusBar()->currentMessage(), "File " + path + " saved");

    // With a project open, the names the file defines lead to the tab, and the
    // stop location, relative to the project folder, marks the debug line.
    auto* project = new KTProject(&window);
    project->setPath(dir->path());
    window.project = project;
    KTEditor withProject(path);
    withProject.setMainWindow(&window);
    withProject.loadFile(path);
    QCOMPARE(withProject.symbols(), QStringList{"blink"});
    // The load has replaced the entry for "blink" that pointed to the other tab, so the tab that
    // registers a name last is the one it leads to.
    QCOMPARE(window.symbolEditors.value("blink"), &withProject);
    // The scan records a function at its "{"; the line shown is the one that names it.
    QCOMPARE(withProject.symbolLine("blink"), 1);
    window.stopLocation.file = "w.c";
    window.stopLocation.line = 2;
    QCOMPARE(withProject.currentDebugLine(), 2);
    // The window outlives the project here, so its pointer is cleared before the project is
    // deleted and is not left pointing at freed memory.
    window.project = nullptr;
    delete project;
}

namespace {
// A few MB of C: block comments spanning many lines near the top and the end,
// code after each.
QString largeSource()
{
    QString text;
    for (int i = 0; i < 60000; ++i) {
        if (i == 40 || i == 59000)
            text += QStringLiteral("int opened%1; /* a comment\n").arg(i);
        else if (i == 700 || i == 59400)
            text += QStringLiteral("   still comment */ int closed%1 = 0x%1;\n").arg(i);
        else
            text += QStringLiteral("unsigned long value_%1 = %1; // \"note\" #define f(x)\n").arg(i);
    }
    return text;
}

QString formatsOf(const QTextBlock& block)
{
    // The block state is included because it decides how the next line is coloured: two lines can
    // look alike and still pass on different states. Each format follows as start+length:colour,
    // so three characters from column 0 start with " 0+3:".
    QString out = QString::number(block.userState());
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        out += QStringLiteral(" %1+%2:%3").arg(range.start).arg(range.length)
                   .arg(range.format.foreground().color().name());
    return out;
}
} // namespace

void TestEditorTab::largeTextColouredInSlices_data()
{
    QTest::addColumn<int>("editLine");   // -1: no edit while the slices run
    QTest::addColumn<QString>("edit");   // typed at the start of that line; "-" removes the line
    QTest::newRow("no edit") << -1 << QString();
    QTest::newRow("comment opened above the unreached lines") << 20 << QString("/* ");
    QTest::newRow("comment closed above the unreached lines") << 100 << QString("*/ ");
    QTest::newRow("comment opener removed") << 40 << QString("-");
    QTest::newRow("typed in the unreached lines") << 50000 << QString("/* ");
    QTest::newRow("tab closed") << -1 << QString("close");
    QTest::newRow("put in by the show's slices") << -1 << QString("fill");
    QTest::newRow("tab closed while its text goes in") << -1 << QString("close fill");
}

// A large file's tab shows before its colours are all done; the event loop
// turns meanwhile; at the end every line has the colours a whole-document
// highlight gives the same text, edits made meanwhile included.
void TestEditorTab::largeTextColouredInSlices()
{
    QFETCH(int, editLine);
    QFETCH(QString, edit);
    const QString path = file("big.h");
    const QString source = largeSource();
    writeAll(path, source.toUtf8());
    // Held by pointer so that the closing rows can destroy the tab in mid-test. After a reset the
    // reference below is dead, which is why those rows return without touching it again.
    auto owned = std::make_unique<KTEditor>(path);
    KTEditor& tab = *owned;
    tab.loadFile(path);
    tab.show();
    if (edit.endsWith("fill")) {
        // The show puts the text in a slice at a time, coloured as it comes.
        QVERIFY(tab.isFilling());
        if (edit == "close fill") {
            owned.reset();
            // Runs the event loop for a while after the tab is gone, so that work still queued for
            // it would run now and fail in this row.
            QTest::qWait(50);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isFilling(), 60000);
    }
    QCodeEditor* editor = tab.codeEditor();
    QTextDocument* doc = editor->document();
    const QTextBlock last = doc->lastBlock().previous();
    QVERIFY(last.text().contains("value_"));
    if (edit == "close") {
        // The slices end with the tab.
        owned.reset();
        QTest::qWait(50);
        return;
    }
    if (edit != "fill")
        QVERIFY2(last.layout()->formats().isEmpty(), "the last line is coloured before the tab is shown");
    bool turned = false;
    // A timer of 0 ms fires as soon as the event loop gets a turn. If it has fired while the last
    // line is still without colours, the colouring gives way to other events between its slices.
    QTimer::singleShot(0, [&] { turned = true; });
    if (editLine >= 0) {
        // Lets pending events run once before the edit, so the change can meet colouring that is
        // already under way.
        QTest::qWait(0);
        QTextCursor cursor(doc->findBlockByNumber(editLine));
        if (edit == "-") {
            // The selection takes in the line break as well, so the whole line goes and the lines
            // below move up by one.
            cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else {
            cursor.insertText(edit);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(turned, 60000);
    if (edit != "fill")
        QVERIFY2(last.layout()->formats().isEmpty(), "the event loop turned only after the last line was coloured");
    QTRY_VERIFY_WITH_TIMEOUT(!last.layout()->formats().isEmpty(), 120000);
    // Waiting for the last line is not enough, since an edit further up may leave lines to be
    // coloured again. The comparison starts once the highlighter itself says that its slices are
    // done.
    QTRY_VERIFY_WITH_TIMEOUT(!editor->highlighter()->isHighlightingInSlices(), 120000);

    QTextDocument reference;
    // The text is taken from the edited document, so the comparison includes whatever the row
    // typed or removed.
    reference.setPlainText(doc->toPlainText());
    QCXXHighlighter whole;
    whole.setSyntaxStyle(KTEditor::loadStyle());
    whole.setDocument(&reference);
    // Attaching a highlighter to a document only schedules its first pass for the event loop. The
    // direct call colours the text now, before the comparison.
    whole.rehighlight();
    QCOMPARE(doc->blockCount(), reference.blockCount());
    QTextBlock shown = doc->begin();
    // Both documents are walked in step, which the equal block counts checked above make possible.
    // The first line that differs ends the test and is named by its 1-based number with both
    // format strings.
    for (QTextBlock b = reference.begin(); b.isValid(); b = b.next(), shown = shown.next()) {
        if (formatsOf(shown) != formatsOf(b))
            QFAIL(qPrintable(QStringLiteral("line %1: %2 / %3").arg(b.blockNumber() + 1)
                                 .arg(formatsOf(shown), formatsOf(b))));
    }
}

// Supplies main() and the application object that the widgets and qApp need. The moc output is
// included below it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestEditorTab)
#include "test_editortab.moc"
