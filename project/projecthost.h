#ifndef PROJECTHOST_H
#define PROJECTHOST_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class QPlainTextEdit;
class QTreeWidget;
class QWidget;
class PackedLines;

// What a project needs of the window that holds it. The main window answers
// through TarvikProjectHost; tests give a project a recording stand-in, so the
// project reader and writer run without a window.
class ProjectHost
{
public:
    virtual ~ProjectHost() = default;

    virtual QWidget* dialogParent() { return nullptr; }
    virtual QPlainTextEdit* projectEditor() { return nullptr; }

    virtual void printError(const QString& text) = 0;

    virtual void setLoadMode(int mode) = 0;
    virtual int getLoadMode() = 0;
    virtual void setConnectionKind(int kind) = 0;
    virtual int getConnectionKind() = 0;
    virtual void checkPortKind() {}
    virtual void setMasterSlave(bool on) = 0;
    virtual bool isMasterSlave() = 0;
    virtual void setBreakpointRegisters(const QString& brk0, const QString& brk1) = 0;
    virtual void setRomVersion(int version) = 0;
    virtual void setTechnology(const QString& name) = 0;
    virtual void setLoadAddress(const QString& address) = 0;

    // The technology file and the addresses it gave.
    virtual void readTechFile(const QString& path) = 0;
    virtual QString getAppHandleAddr() = 0;
    virtual QString getAppHandleAddrRomLoad() = 0;
    virtual QString getAppDataHandleAddr() = 0;

    // Editor tabs and the project file tree.
    virtual void openFileInEditor(const QString& path, bool makeCurrent) = 0;
    virtual void addOpenFilesToTree() {}
    virtual void resetFileTree(const QString& target) { Q_UNUSED(target) }
    virtual QStringList modifiedFiles() { return QStringList(); }
    // The statement lines of the open tab of a file; false when no tab shows it.
    virtual bool editorStatementLines(const QString& file, QStringList* lines)
    {
        Q_UNUSED(file) Q_UNUSED(lines)
        return false;
    }
    // The same lines as the tab keeps them (no copy of each); false when no tab shows it.
    virtual bool editorPackedStatementLines(const QString& file, PackedLines* lines)
    {
        Q_UNUSED(file) Q_UNUSED(lines)
        return false;
    }
    // True while the open tab of a file reads its text beside the window:
    // its statement lines are there once the read is taken up.
    virtual bool editorReadComing(const QString& file)
    {
        Q_UNUSED(file)
        return false;
    }
    // The 1-based source line of each of those statement lines; false when unknown.
    virtual bool editorStatementLineNumbers(const QString& file, QVector<int>* lines)
    {
        Q_UNUSED(file) Q_UNUSED(lines)
        return false;
    }
    // The probe window's variable tree, after any running trace has been
    // stopped; nullptr when there is no probe window.
    virtual QTreeWidget* variableTree() { return nullptr; }

    // The build: printers, editors, the connection and the loader.
    virtual void printOutput(const QString& text) { Q_UNUSED(text) }
    virtual void printInfo(const QString& text) { Q_UNUSED(text) }
    virtual void saveAllEditors() {}
    virtual void setEditorDebuggable(const QString& file, bool on) { Q_UNUSED(file) Q_UNUSED(on) }
    virtual bool isPortOpen() { return false; }
    virtual void uploadProgram(const QString& mac, const QString& address, const QString& file, int speed)
    {
        Q_UNUSED(mac) Q_UNUSED(address) Q_UNUSED(file) Q_UNUSED(speed)
    }
    virtual void codeImageReady() {}
    // The debugger holds a session on the program on the MCU: the record in
    // use stops following the project's readings.
    virtual bool sessionHoldsRecord() { return false; }
    // A project read's compiler runs go on while the host answers; false:
    // the read has them before it returns.
    virtual bool readsInBackground() { return false; }
    // The debugger: how many user breakpoints are enabled on a source line.
    virtual int countActiveBreakpoints() { return 0; }
    // Build, Build Debug, Build Library and the cleans are off while a build runs.
    virtual void setBuildActionsEnabled(bool enabled) { Q_UNUSED(enabled) }
    // An exchange with the MCU runs: the build's next step and the read's
    // next slice wait for its end (they change what it uses).
    virtual bool exchangeRuns() { return false; }
    // Files listed in the host's editors are still to be read: the read's
    // parse waits for them rather than reading them at once.
    virtual bool filesToRead() { return false; }
    // A wait for the project read begins or ends: the controls follow.
    virtual void readAwaited() {}
    // A file the program itself has written anew (Generate Code).
    virtual void fileRewritten(const QString& path) { Q_UNUSED(path) }

    // The user's answer about a compiler folder that a project names, by its
    // real absolute path: 1 allowed, 0 declined, -1 not asked yet. The main
    // window keeps the answers while it lives; another host keeps its own.
    virtual int toolchainAnswer(const QString& folder) { return toolchainAnswers.value(folder, -1); }
    virtual void rememberToolchainAnswer(const QString& folder, bool allowed)
    {
        toolchainAnswers.insert(folder, allowed ? 1 : 0);
    }

private:
    QHash<QString, int> toolchainAnswers;
};

#endif // PROJECTHOST_H
