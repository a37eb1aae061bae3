// The main window as the host of its project.

#include <QAction>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "ktdebugmon.h"
#include "ktplotgroup.h"
#include "kteditor.h"
#include "projecthost.h"
#include "tarvik.h"
#include "tarvikform.h"

namespace {

// Adapts the Tarvik window to the ProjectHost interface: nearly every override is a direct
// forward, and the adapter keeps no state besides the window pointer. Only dialogParent,
// projectEditor and printError allow for a null window; the other overrides that use the window
// dereference it straight away, so it must be non-null and outlive this object.
class TarvikProjectHost : public ProjectHost
{
public:
    explicit TarvikProjectHost(Tarvik* window) : w(window) {}

    QWidget* dialogParent() override { return w; }
    QPlainTextEdit* projectEditor() override { return w ? w->getProjEditor() : nullptr; }

    void printError(const QString& text) override
    {
        // Without a window the text is dropped.
        if (w)
            w->printError(text);
    }

    void setLoadMode(int mode) override { w->setLoadMode(mode); }
    int getLoadMode() override { return w->getLoadMode(); }
    void setConnectionKind(int kind) override { w->setConnectionKind(kind); }
    void checkPortKind() override { w->checkPortKind(); }
    int getConnectionKind() override { return w->getConnectionKind(); }
    void setMasterSlave(bool on) override { w->setMasterSlave(on); }
    bool isMasterSlave() override { return w->isMasterSlave(); }
    void setBreakpointRegisters(const QString& brk0, const QString& brk1) override
    {
        w->setBreakpointRegisters(brk0, brk1);
    }
    void setRomVersion(int version) override { w->setRomVersion(version); }
    void setTechnology(const QString& name) override { w->setTechnology(name); }
    void setLoadAddress(const QString& address) override { w->setLoadAddress(address); }

    void readTechFile(const QString& path) override { w->readTechFile(path); }
    QString getAppHandleAddr() override { return w->getAppHandleAddr(); }
    QString getAppHandleAddrRomLoad() override { return w->getAppHandleAddrRomLoad(); }
    QString getAppDataHandleAddr() override { return w->getAppDataHandleAddr(); }

    // The project's files are read in the window's event loop after the open.
    void openFileInEditor(const QString& path, bool makeCurrent) override { w->listFileInEditor(path, makeCurrent); }
    void addOpenFilesToTree() override { w->addOpenFilesToTree(); }
    QStringList modifiedFiles() override { return w->modifiedFiles(); }
    void fileRewritten(const QString& path) override { w->fileRewritten(path); }
    int toolchainAnswer(const QString& folder) override { return w->toolchainAnswer(folder); }
    void rememberToolchainAnswer(const QString& folder, bool allowed) override
    {
        w->rememberToolchainAnswer(folder, allowed);
    }

    // False means that no editor was found for the file, and then *lines is left untouched. A
    // caller can so tell a file that is not open from an open one whose list is empty. The packed
    // and the line number variants below keep the same rule.
    bool editorStatementLines(const QString& file, QStringList* lines) override
    {
        KTEditor* editor = w->findEditor(file);
        if (!editor)
            return false;
        *lines = editor->getStatementLines();
        return true;
    }

    bool editorPackedStatementLines(const QString& file, PackedLines* lines) override
    {
        KTEditor* editor = w->findEditor(file);
        if (!editor)
            return false;
        *lines = editor->getPackedStatementLines();
        return true;
    }

    // False covers two cases, an editor that is not reading and no editor at all, so it does not
    // prove that the file's text is at hand.
    bool editorReadComing(const QString& file) override
    {
        KTEditor* editor = w->findEditor(file);
        return editor && editor->isReadingInBackground();
    }

    bool editorStatementLineNumbers(const QString& file, QVector<int>* lines) override
    {
        KTEditor* editor = w->findEditor(file);
        if (!editor)
            return false;
        *lines = editor->getStatementLineNumbers();
        return true;
    }

    // Gives null when there is no probe window or it has no plot group; callers must check the
    // result.
    QTreeWidget* variableTree() override
    {
        KTDebugMon* monitor = w->getProbeWindow();
        if (!monitor)
            return nullptr;
        // Asking for the tree has a side effect: a running trace is stopped first, even if null is
        // returned afterwards for want of a plot group.
        if (monitor->isTracing())
            monitor->stop();
        return monitor->getPlotGroup() ? monitor->getPlotGroup()->getNameTree() : nullptr;
    }

    void resetFileTree(const QString& target) override
    {
        w->getFileTree()->clear();
        // clear() removes the items but leaves the header, so the header is replaced separately.
        // The tree widget takes ownership of the new item.
        w->getFileTree()->setHeaderItem(new QTreeWidgetItem(QStringList{target}));
    }

    // The build. The loader's upload and the debugger's breakpoint and debug
    // data resets keep the defaults until those land.
    void printOutput(const QString& text) override { w->printOutput(text); }
    void printInfo(const QString& text) override { w->printInfo(text); }
    void saveAllEditors() override { w->on_actionSave_All_triggered(); }
    // Either flag is enough: debugSupportOn counts even while debugging is false.
    bool sessionHoldsRecord() override { return w->debugging || w->debugSupportOn; }
    bool readsInBackground() override { return true; }
    bool filesToRead() override { return !w->listedEditors.isEmpty(); }
    int countActiveBreakpoints() override { return w->countActiveBreakpoints(); }
    void setEditorDebuggable(const QString& file, bool on) override
    {
        // Does nothing for a file without an editor; the setting is not stored for a later open.
        if (KTEditor* editor = w->findEditor(file))
            editor->setDebuggable(on);
    }
    bool isPortOpen() override { return w->isPortOpen(); }
    void uploadProgram(const QString& mac, const QString& address, const QString& file, int speed) override
    {
        w->uploadProgram(mac, address, file, speed);
    }
    // The window's one busy state sets the build actions.
    void setBuildActionsEnabled(bool) override { w->updateControls(); }
    bool exchangeRuns() override { return w->busy.inExchange(); }
    // Does the same refresh as setBuildActionsEnabled, which ignores its argument: the window
    // works out the state of its controls itself.
    void readAwaited() override { w->updateControls(); }

private:
    // Not owned: set once by the constructor and not deleted here.
    Tarvik* w;
};

} // namespace

// The class is local to this source, so callers can create it only through here and see it only as
// a ProjectHost. The object comes from new without a parent, so the caller has to see to its
// deletion.
ProjectHost* makeTarvikProjectHost(Tarvik* window)
{
    return new TarvikProjectHost(window);
}
