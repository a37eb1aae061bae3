/*
 * Lets a KTProject run without the application's window. Setters overwrite a public field, so the
 * last call counts, while messages and file paths are appended in call order; getters hand the
 * same fields back. A test may therefore set a field before the project reads it, or look at it
 * afterwards.
 */
#ifndef FAKEHOST_H
#define FAKEHOST_H

// A stand-in for the main window: records what a project asks of it.

#include <QHash>
#include <QPlainTextEdit>
#include <QStringList>

#include "projecthost.h"

class FakeHost : public ProjectHost
{
public:
    QPlainTextEdit pane;
    // Set to false, the project gets a null editor.
    bool withPane = true;
    QStringList errors;
    int loadMode = 0;
    int connectionKind = 0;
    bool masterSlave = false;
    QString brk0, brk1;
    int romVersion = 0;
    QString technology;
    QString loadAddress;
    QStringList techFiles;
    QStringList openedFiles;
    QString treeTarget;
    QString appHandleAddr = "10000000";
    // The address startupSources expects for code loaded through the ROM; the one above is
    // expected for the other load ways.
    QString appHandleAddrRomLoad = "10001000";
    QString appDataHandleAddr = "1000100";
    // Keyed by the full path; a file without an entry counts as not open in an editor.
    QHash<QString, QStringList> editorLines;

    QPlainTextEdit* projectEditor() override { return withPane ? &pane : nullptr; }
    void printError(const QString& text) override { errors.append(text); }
    void setLoadMode(int mode) override { loadMode = mode; }
    int getLoadMode() override { return loadMode; }
    void setConnectionKind(int kind) override { connectionKind = kind; }
    int getConnectionKind() override { return connectionKind; }
    void setMasterSlave(bool on) override { masterSlave = on; }
    bool isMasterSlave() override { return masterSlave; }
    void setBreakpointRegisters(const QString& a, const QString& b) override
    {
        brk0 = a;
        brk1 = b;
    }
    void setRomVersion(int version) override { romVersion = version; }
    void setTechnology(const QString& name) override { technology = name; }
    void setLoadAddress(const QString& address) override { loadAddress = address; }
    void readTechFile(const QString& path) override { techFiles.append(path); }
    QString getAppHandleAddr() override { return appHandleAddr; }
    QString getAppHandleAddrRomLoad() override { return appHandleAddrRomLoad; }
    QString getAppDataHandleAddr() override { return appDataHandleAddr; }
    void openFileInEditor(const QString& path, bool) override { openedFiles.append(path); }
    void resetFileTree(const QString& target) override { treeTarget = target; }
    // An entry with an empty list still returns true: the file is open but has no lines. On false
    // the caller's list is left alone.
    bool editorStatementLines(const QString& file, QStringList* lines) override
    {
        if (!editorLines.contains(file))
            return false;
        *lines = editorLines.value(file);
        return true;
    }
};

#endif // FAKEHOST_H
