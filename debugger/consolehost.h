#ifndef CONSOLEHOST_H
#define CONSOLEHOST_H

// What the command interpreter needs of the main window: the same operations
// the menus, the breakpoint gutter and the loaders use. The program answers
// through the main window's adapter (createMainWindowConsoleHost); the
// interpreter keeps no state and no copy of their logic.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include "breakpointrecord.h"
#include "mcurule.h"
#include "variablerecord.h"

class Tarvik;

class ConsoleHost
{
public:
    virtual ~ConsoleHost() = default;

    // Output pane: results in black, usage and errors in red.
    virtual void printOutput(const QString& text) = 0;
    virtual void printError(const QString& text) = 0;

    // Panes.
    virtual void clearOutputWindow() = 0;
    virtual void clearSportWindow() = 0;
    virtual void clearSearchWindow() = 0;
    virtual void setSportOutput(bool on) = 0;
    virtual void setLogOutput(bool on) = 0;

    // Breakpoints.
    virtual int addBreakpoint(const QString& file, int line) = 0;
    virtual void enableBreakpoint(int n) = 0;
    virtual void disableBreakpoint(int n) = 0;
    virtual void deleteBreakpoint(int n) = 0;
    virtual QVector<BreakpointRecord> breakpoints() = 0;
    // File of the editor tab on show as it was opened; empty when no tab shows.
    virtual QString currentEditorFile() = 0;

    // Variables of the halted target.
    virtual void printVariable(const QString& format, const QString& name) = 0;
    virtual void setVariable(const QString& name, const QString& value) = 0;
    virtual void monitorVariable(const QString& name) = 0;
    virtual void unmonitorVariable(const QString& name) = 0;

    // The open project.
    virtual bool hasProject() = 0;
    virtual int techIndex() = 0;  // -1 without a project
    virtual quint8 macAddress() = 0;
    virtual bool runConvert(int option) = 0;
    virtual void dumpFunctionMap() = 0;

    // Technology.
    virtual void setTechnology(const QString& name) = 0;
    virtual void readTechFile(const QString& path) = 0;
    virtual QHash<QString, QString> techDefines() = 0;
    virtual QVector<VariableRecord> periRegs() = 0;
    virtual void flashRange(int& base, int& size) = 0;
    virtual void ramRange(int& base, int& size) = 0;
    virtual QString eraseWaitTime() = 0;
    virtual QString halvoUartMax() = 0;
    virtual QString halvoUartMin() = 0;

    // Link primitives, loaders and tests.
    virtual int mcuState() = 0;
    virtual void setMCUState(int state) = 0;
    virtual void writeData(const QByteArray& data) = 0;
    // A command for every target on the bus; its bytes go out unchanged.
    virtual void sendCommand(const QByteArray& bytes) = 0;
    virtual QStringList readMemory(const QString& address, const QString& count) = 0;
    // What the MCU does now refuses the action's read, write or breakpoint
    // (McuRule::Ask): said, and true.
    virtual bool mcuRefuses(McuRule::Ask ask, const QString& action) = 0;
    // Disconnect or a lost port ended the command's exchange (and said so):
    // what it read is nothing to show.
    virtual bool exchangeEnded() { return false; }
    virtual void writeMemoryBlock(const QString& address, const QVector<QString>& words) = 0;
    virtual void writeFlashBlock(const QString& address, const QVector<QString>& words) = 0;
    virtual void jumpTo(const QString& address) = 0;
    virtual bool isMasterSlave() = 0;
    virtual void setLoadAddress(const QString& address) = 0;
    virtual void uploadProgram(const QString& mac, const QString& address, const QString& file, int speed) = 0;
    virtual void flashTest(const QString& start, int count) = 0;
    virtual void ramTest(const QString& start, int count) = 0;
    virtual void findMCUBaudRate(int low, int high) = 0;
    // Why the reset request of action may not go out on this link; empty
    // when it may.
    virtual QString resetRequestRefusal(const QString& /*action*/) { return QString(); }

    // Settings of the link and the program.
    virtual void setWriteAck(bool on) = 0;
    virtual void setConnectionKind(int kind) = 0;
    virtual void setPortId(quint8 id) = 0;
    virtual void setRecvPortId(quint8 id) = 0;
    virtual void setRomStandalone(bool on) = 0;
    virtual void setUartSync(bool on) = 0;
    virtual void setEditorFontSize(int size) = 0;
    virtual void setClockFrequency(int mhz, const QString& divisor) = 0;
    virtual void setLoadMode(int mode) = 0;
    virtual void setBrp(const QString& value) = 0;
    virtual void setUartDebug(bool on) = 0;
    virtual void setDebugMessages(bool on) = 0;
    virtual void setInterruptFlag(bool on) = 0;
    // Arrow cursor and the debugging-ended action set.
    virtual void endDebugActions() = 0;

    // Host-side services.
    virtual void listSerialPorts() = 0;
    virtual void openLogFile(const QString& fileName) = 0;
    virtual void closeLogFile() = 0;
    virtual void plotSelected(const QString& name) = 0;
};

// The adapter that answers for the main window (owned by the caller).
ConsoleHost* createMainWindowConsoleHost(Tarvik* mainWindow);

#endif // CONSOLEHOST_H
