/*
 * Drives TarvikEditorHost, a template over a window class and a project class, with three pairs of
 * types and checks where each call ends up. With FullWindow the calls must reach the window's
 * methods, which write to a log that is compared as a whole, so order counts too. With BareWindow,
 * which has data members but hardly any methods, the host must get its results by reading and
 * changing those members. With NoProjectClass the host must act as if there were no project, even
 * though the window holds one.
 */
#include <QtTest>

#include <QMainWindow>

#include "breakpointrecord.h"
#include "kteditor.h"
#include "qcodeeditor.h"
#include "tarvikeditorhost.h"

namespace {

// A project class with the operations the editor calls.
struct FullProject
{
    // Borrowed list, not owned. isDebugFile writes through it without a null check, so a project
    // built with nullptr serves only tests that do not reach that method.
    QStringList* log;
    QString getPath() { return "/p"; }
    bool isDebugFile(QString f) { *log << "isDebugFile " + f; return true; }
    bool isBuiltForDebug() { return false; }
    QString findInclude(QString h) { return "/p/inc/" + h; }
    QVector<QString> parseDefines(QVector<QString> lines, QHash<QString, int>& hash)
    {
        // Records the index of the last line passed in: two lines give "main" the value 1, which
        // the test reads back through the host's own hash argument.
        hash.insert("main", lines.size() - 1);
        return {"main"};
    }
    QHash<QString, QVector<QString>> getHeaderDefines() { return {{"a.h", {"A1", "A2"}}}; }
};

// The main window before the other subsystems add their methods: members only.
class BareWindow : public QMainWindow
{
public:
    int getMCUState() const { return 3; }
    QVector<BreakpointRecord> breakpoints;
    BreakpointRecord stopLocation;
    QHash<QString, KTEditor*> symbolEditors;
    QVector<KTEditor*> editors;
    // Starts outside the valid indexes, so the 1 expected after setCurrentEditor cannot be a
    // leftover start value.
    int currentEditorIndex = -1;
    FullProject* project = nullptr;
};

// The main window with every method the editor calls.
class FullWindow : public BareWindow
{
public:
    QStringList log;
    void printError(QString t) { log << "error " + t; }
    void printOutput(QString t) { log << "output " + t; }
    QVector<BreakpointRecord> getBreakpoints() { log << "getBreakpoints"; return breakpoints; }
    BreakpointRecord getStopLocation() { log << "getStopLocation"; return stopLocation; }
    void showAssemblyLine(QString f, int l) { log << QString("assembly %1 %2").arg(f).arg(l); }
    int addBreakpoint(QString f, int l) { log << QString("add %1 %2").arg(f).arg(l); return 1; }
    int disableBreakpointAt(QString f, int l) { log << QString("disable %1 %2").arg(f).arg(l); return 1; }
    int enableBreakpointAt(QString f, int l) { log << QString("enable %1 %2").arg(f).arg(l); return 1; }
    int deleteBreakpointAt(QString f, int l) { log << QString("delete %1 %2").arg(f).arg(l); return 1; }
    KTEditor* symbolEditor(QString n) { log << "symbolEditor " + n; return symbolEditors.value(n); }
    void gotoSymbol(QString n) { log << "gotoSymbol " + n; }
    void registerSymbol(QString n, KTEditor* e) { log << "registerSymbol " + n; symbolEditors.insert(n, e); }
    void addSymbol(QString n) { log << "addSymbol " + n; }
    KTEditor* findEditor(QString f) { log << "findEditor " + f; return nullptr; }
    void openFileInEditor(QString f, bool current) { log << QString("open %1 %2").arg(f).arg(current); }
    void setCurrentEditor(int index) { log << QString("setCurrentEditor %1").arg(index); }
    // The editors list stays empty in the test that uses this class, so a logged index of 7 can
    // only have come from this method.
    int indexOfEditor(KTEditor*) { return 7; }
};

} // namespace

class TestEditorHost : public QObject
{
    Q_OBJECT
private slots:
    void forwardsToWindowMethods();
    void fallsBackOnMembers();
    void withoutProjectClass();
};

void TestEditorHost::forwardsToWindowMethods()
{
    FullWindow w;
    // The project writes to the window's own log, so the window has to be created first and
    // outlive the project.
    FullProject project{&w.log};
    w.project = &project;
    TarvikEditorHost<FullWindow, FullProject> host(&w);
    KTEditor tab("/p/m.c");

    host.printError("e");
    host.printOutput("o");
    host.showAssemblyLine("f", 2);
    // The window's return value has to come back through the host; 1 differs from the -1 that a
    // window without the method gives.
    QCOMPARE(host.addBreakpoint("f", 3), 1);
    host.disableBreakpointAt("f", 4);
    host.enableBreakpointAt("f", 5);
    host.deleteBreakpointAt("f", 6);
    host.registerSymbol("s", &tab);
    host.addSymbol("s");
    QCOMPARE(host.symbolEditor("s"), &tab);
    host.gotoSymbol("s");
    host.findEditor("x.c");
    host.openFileInEditor("/p/h.h", true);
    host.setCurrentEditor(&tab);
    host.breakpoints();
    host.stopFile();
    // One entry for each call above, in call order. The last two come from breakpoints() and
    // stopFile(), which fetch their data through the getters, and true is printed as 1 in the
    // "open" entry.
    QCOMPARE(w.log, (QStringList{"error e", "output o", "assembly f 2", "add f 3", "disable f 4", "enable f 5",
                                 "delete f 6", "registerSymbol s", "addSymbol s", "symbolEditor s", "gotoSymbol s",
                                 "findEditor x.c", "open /p/h.h 1", "setCurrentEditor 7", "getBreakpoints",
                                 "getStopLocation"}));

    // The project calls follow the log comparison because isDebugFile adds an entry of its own to
    // the same list.
    QVERIFY(host.hasProject());
    QCOMPARE(host.projectPath(), QString("/p"));
    QVERIFY(host.isDebugFile("/p/m.c"));
    QCOMPARE(host.findInclude("b.h"), QString("/p/inc/b.h"));
    QHash<QString, int> lines;
    QCOMPARE(host.parseDefines({"int main(void)", "{"}, lines), QStringList{"main"});
    QCOMPARE(lines.value("main"), 1);
    // The words are the defines listed under the header; the key "a.h" is not one of them.
    QCOMPARE(host.completionWords(), (QStringList{"A1", "A2"}));
    QCOMPARE(host.mcuState(), 3);
}

void TestEditorHost::fallsBackOnMembers()
{
    BareWindow w;
    FullProject project{nullptr};
    TarvikEditorHost<BareWindow, FullProject> host(&w);
    KTEditor tab("/p/m.c");
    tab.codeEditor()->setPlainText("a\nb\nc");
    // The null slot comes first on purpose: the search must step over it, and the tab's index must
    // still count it, which is why currentEditorIndex becomes 1 below.
    w.editors = {nullptr, &tab};

    host.registerSymbol("s", &tab);
    // An empty name must not be stored, so "s" stays the single key.
    host.registerSymbol("", &tab);
    QCOMPARE(w.symbolEditors.keys(), QStringList{"s"});
    QCOMPARE(host.symbolEditor("s"), &tab);
    QCOMPARE(host.findEditor("/p/m.c"), &tab);
    QCOMPARE(host.findEditor("m.c"), nullptr);     // relative names need a project
    w.project = &project;
    // getPath gives "/p", so "m.c" now stands for "/p/m.c", the tab's file.
    QCOMPARE(host.findEditor("m.c"), &tab);
    host.setCurrentEditor(&tab);
    QCOMPARE(w.currentEditorIndex, 1);

    BreakpointRecord record;
    record.file = "/p/m.c";
    record.line = 2;
    record.enabled = true;
    // A default record goes in front of the filled one to show that the host passes every record
    // on and keeps the positions.
    w.breakpoints = {BreakpointRecord(), record};
    const QVector<EditorBreakpoint> list = host.breakpoints();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(1).file, QString("/p/m.c"));
    QCOMPARE(list.at(1).line, 2);
    QVERIFY(list.at(1).enabled);
    // The stop file comes back as it was stored: "m.c" is not turned into "/p/m.c", although a
    // project is set by now.
    w.stopLocation.file = "m.c";
    w.stopLocation.line = 3;
    QCOMPARE(host.stopFile(), QString("m.c"));
    QCOMPARE(host.stopLine(), 3);

    host.showStatus("hello", 2000);
    QCOMPARE(w.statusBar()->currentMessage(), QString("hello"));
    QCOMPARE(host.addBreakpoint("f", 1), -1);      // nothing to call yet
}

void TestEditorHost::withoutProjectClass()
{
    BareWindow w;
    FullProject project{nullptr};
    // The member is set, so the empty answers below are due to the template argument and not to a
    // null pointer.
    w.project = &project;
    TarvikEditorHost<BareWindow, NoProjectClass> host(&w);
    QVERIFY(!host.hasProject());
    QVERIFY(host.projectPath().isEmpty());
    QVERIFY(host.completionWords().isEmpty());
}

QTEST_MAIN(TestEditorHost)
#include "test_editorhost.moc"
