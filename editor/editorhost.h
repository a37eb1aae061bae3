#ifndef EDITORHOST_H
#define EDITORHOST_H

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class KTEditor;
class Tarvik;

// A breakpoint as the editor sees it: file as its tab held it, 1-based line.
struct EditorBreakpoint
{
    QString file;
    int line = -1;
    bool enabled = false;
};

// What an editor tab and its widget need of the main window and the open
// project. The program reaches the real main window through it; a test can
// stand in its own. Every default is the behaviour without a main window and
// without a project.
class EditorHost
{
public:
    virtual ~EditorHost() = default;

    // Output pane and status bar.
    virtual void printError(const QString&) {}
    virtual void printOutput(const QString&) {}
    virtual void showStatus(const QString&, int) {}

    // MCU and debugger.
    virtual int mcuState() { return 0; }
    // True, having said so, while an exchange with the MCU runs: the
    // breakpoint registers wait for its end.
    virtual bool mcuBusy(const QString&) { return false; }
    virtual bool mcuBusyNow() { return false; }
    virtual QVector<EditorBreakpoint> breakpoints() { return {}; }
    // A file read again: to (from followLines) gives where each old line
    // stands now; the breakpoints of the file move with their lines.
    virtual void breakpointLinesMoved(const QString&, const QVector<int>&) {}
    // The stop location: file relative to the project folder (empty: none), 1-based line.
    virtual QString stopFile() { return QString(); }
    virtual int stopLine() { return -1; }
    // The digest of the file version whose lines the stop's line counts
    // (the text the program on the MCU was built from); empty: not known.
    virtual QByteArray stopVersion() { return QByteArray(); }
    virtual void showAssemblyLine(const QString&, int) {}
    virtual int addBreakpoint(const QString&, int) { return -1; }
    virtual int disableBreakpointAt(const QString&, int) { return -1; }
    virtual int enableBreakpointAt(const QString&, int) { return -1; }
    virtual int deleteBreakpointAt(const QString&, int) { return -1; }

    // Symbols and editor tabs.
    virtual KTEditor* symbolEditor(const QString&) { return nullptr; }
    virtual void gotoSymbol(const QString&) {}
    virtual void registerSymbol(const QString&, KTEditor*) {}
    // count names are about to be registered: a table of them takes its room once.
    virtual void expectSymbols(int) {}
    virtual void addSymbol(const QString&) {}
    virtual KTEditor* findEditor(const QString&) { return nullptr; }
    virtual void openFileInEditor(const QString&, bool) {}
    virtual void setCurrentEditor(KTEditor*) {}

    // The open project.
    virtual bool hasProject() { return false; }
    virtual QString projectPath() { return QString(); }
    virtual bool isDebugFile(const QString&) { return false; }
    virtual bool isBuiltForDebug() { return false; }
    virtual QString findInclude(const QString&) { return QString(); }
    // Names the lines define; records each with its 0-based line in symbolLines.
    virtual QStringList parseDefines(const QStringList&, QHash<QString, int>&) { return {}; }
    // The same parse as a plain function that any thread may run (a large
    // file is read beside the window); null when parseDefines must be called.
    using DefinesParser = QStringList (*)(const QStringList&, QHash<QString, int>&);
    virtual DefinesParser definesParser() { return nullptr; }
    // The names of every header the project has read, header after header.
    virtual QStringList completionWords() { return {}; }
    // The names the project has read of one file (its path), in the order
    // read; empty while it has read none (no read is started).
    virtual QStringList projectNames(const QString&) { return {}; }
};

// The host that forwards to a real main window (editor/tarvik_editor.cpp).
EditorHost* createTarvikEditorHost(Tarvik* window);

#endif // EDITORHOST_H
