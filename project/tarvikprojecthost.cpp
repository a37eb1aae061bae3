// The main window as the host of its project. Where the window has no
// accessor of its own yet (setConnectionKind, checkPortKind, setTechnology,
// setLoadAddress, openFileInEditor, addOpenFilesToTree, modifiedFiles,
// findEditor), the member is set directly here; this file is the one place
// to switch to them as they land.

#include <QPlainTextEdit>
#include <QTreeWidget>

#include "projecthost.h"
#include "tarvik.h"

namespace {

class TarvikProjectHost : public ProjectHost
{
public:
    explicit TarvikProjectHost(Tarvik* window) : w(window) {}

    QWidget* dialogParent() override { return w; }
    QPlainTextEdit* projectEditor() override { return w ? w->getProjEditor() : nullptr; }

    void printError(const QString& text) override
    {
        if (w)
            w->printError(text);
    }

    void setLoadMode(int mode) override { w->setLoadMode(mode); }
    int getLoadMode() override { return w->getLoadMode(); }
    void setConnectionKind(int kind) override { w->connectionKind = kind; }
    int getConnectionKind() override { return w->getConnectionKind(); }
    void setMasterSlave(bool on) override { w->setMasterSlave(on); }
    bool isMasterSlave() override { return w->isMasterSlave(); }
    void setBreakpointRegisters(const QString& brk0, const QString& brk1) override
    {
        w->setBreakpointRegisters(brk0, brk1);
    }
    void setRomVersion(int version) override { w->setRomVersion(version); }
    void setTechnology(const QString& name) override { w->technology = name; }
    void setLoadAddress(const QString& address) override { w->loadAddress = address; }

    void readTechFile(const QString& path) override { w->readTechFile(path); }
    QString getAppHandleAddr() override { return w->getAppHandleAddr(); }
    QString getAppHandleAddrRomLoad() override { return w->getAppHandleAddrRomLoad(); }
    QString getAppDataHandleAddr() override { return w->getAppDataHandleAddr(); }

    // Until the editor tabs land, a file to open is listed in the file tree.
    void openFileInEditor(const QString& path, bool makeCurrent) override
    {
        Q_UNUSED(makeCurrent)
        QTreeWidget* tree = w->getFileTree();
        if (tree->findItems(path, Qt::MatchExactly).isEmpty())
            tree->addTopLevelItem(new QTreeWidgetItem(QStringList{path}));
    }

    void resetFileTree(const QString& target) override
    {
        w->getFileTree()->clear();
        w->getFileTree()->setHeaderItem(new QTreeWidgetItem(QStringList{target}));
    }

private:
    Tarvik* w;
};

} // namespace

ProjectHost* makeTarvikProjectHost(Tarvik* window)
{
    return new TarvikProjectHost(window);
}
