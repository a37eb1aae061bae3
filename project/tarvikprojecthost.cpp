// The main window as the host of its project. Where the window has no
// accessor of its own yet, the member is set directly here; this file is the
// one place to switch to the accessors (printError, setLoadMode,
// setConnectionKind, checkPortKind, openFileInEditor, modifiedFiles ...) as
// they land.

#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTreeWidget>

#include "projecthost.h"
#include "tarvik.h"

namespace {

class TarvikProjectHost : public ProjectHost
{
public:
    explicit TarvikProjectHost(Tarvik* window) : w(window) {}

    QWidget* dialogParent() override { return w; }
    QPlainTextEdit* projectEditor() override { return w ? w->ui->projEditor : nullptr; }

    void printError(const QString& text) override
    {
        if (!w)
            return;
        QTextBrowser* pane = w->ui->textBrowser;
        QTextCursor cursor(pane->document());
        cursor.movePosition(QTextCursor::End);
        QTextCharFormat red;
        red.setForeground(Qt::red);
        cursor.insertText("\nERR: " + text, red);
    }

    void setLoadMode(int mode) override { w->loadMode = mode; }
    int getLoadMode() override { return w->loadMode; }
    void setConnectionKind(int kind) override { w->connectionKind = kind; }
    int getConnectionKind() override { return w->connectionKind; }
    void setMasterSlave(bool on) override { w->masterSlave = on; }
    bool isMasterSlave() override { return w->masterSlave; }
    void setBreakpointRegisters(const QString& brk0, const QString& brk1) override
    {
        w->brk0RegAddr = brk0;
        w->brk1RegAddr = brk1;
    }
    void setRomVersion(int version) override { w->romVersion = version; }
    void setTechnology(const QString& name) override { w->technology = name; }
    void setLoadAddress(const QString& address) override { w->loadAddress = address; }

    void readTechFile(const QString& path) override { w->readTechFile(path); }
    QString getAppHandleAddr() override { return w->appHandleAddr; }
    QString getAppHandleAddrRomLoad() override { return w->appHandleAddrRomLoad; }
    QString getAppDataHandleAddr() override { return w->appDataHandleAddr; }

    // Until the editor tabs land, a file to open is listed in the file tree.
    void openFileInEditor(const QString& path, bool makeCurrent) override
    {
        Q_UNUSED(makeCurrent)
        QTreeWidget* tree = w->ui->fileTree;
        if (tree->findItems(path, Qt::MatchExactly).isEmpty())
            tree->addTopLevelItem(new QTreeWidgetItem(QStringList{path}));
    }

    void resetFileTree(const QString& target) override
    {
        w->ui->fileTree->clear();
        w->ui->fileTree->setHeaderItem(new QTreeWidgetItem(QStringList{target}));
    }

private:
    Tarvik* w;
};

} // namespace

ProjectHost* makeTarvikProjectHost(Tarvik* window)
{
    return new TarvikProjectHost(window);
}
