// The main window as the host of the command interpreter.
#include "consolehost.h"

#include "halvorun.h"
#include "kteditor.h"
#include "mcurule.h"
#include "ktproject.h"
#include "tarvik.h"
#include "tablewindow.h"
#include "tarvikform.h"

#include <QTabWidget>

namespace {

// Carries out the command interpreter's requests on one Tarvik window, which it points to and does
// not own. Most calls pass straight through with their arguments. The project queries first test
// for an open project and give a fallback without one. The two block writes share one follow-up,
// showWrittenValues, which brings the Variables view up to date when the program is halted. The
// object keeps no state but the pointer, so answers come from the window as it is at the moment of
// the call, and the window has to outlive the host.
class TarvikConsoleHost : public ConsoleHost
{
public:
    explicit TarvikConsoleHost(Tarvik* window) : w(window) {}

    void printOutput(const QString& text) override { w->printOutput(text); }
    void printError(const QString& text) override { w->printError(text); }

    void clearOutputWindow() override { w->clearOutputWindow(); }
    void clearSportWindow() override { w->clearSportWindow(); }
    void clearSearchWindow() override { w->clearSearchWindow(); }
    void setSportOutput(bool on) override { on ? w->enableSportOutput() : w->disableSportOutput(); }
    void setLogOutput(bool on) override { on ? w->enableLogOutput() : w->disableLogOutput(); }

    int addBreakpoint(const QString& file, int line) override { return w->addBreakpoint(file, line); }
    void enableBreakpoint(int n) override { w->enableBreakpoint(n); }
    void disableBreakpoint(int n) override { w->disableBreakpoint(n); }
    void deleteBreakpoint(int n) override { w->deleteBreakpoint(n); }
    QVector<BreakpointRecord> breakpoints() override { return w->getBreakpoints(); }
    // Goes by the visible tab, not by the project's list of sources. The cast gives null both when
    // there is no tab and when the tab holds something other than a KTEditor, and either case
    // returns an empty name.
    QString currentEditorFile() override
    {
        // The project keeps tabs of its sources that are not on show.
        KTEditor* editor = qobject_cast<KTEditor*>(w->ui->fileTabs->currentWidget());
        return editor ? editor->getFileName() : QString();
    }

    void printVariable(const QString& format, const QString& name) override { w->printVariable(format, name); }
    void setVariable(const QString& name, const QString& value) override { w->setVariable(name, value); }
    void monitorVariable(const QString& name) override { w->monitorVariable(name); }
    void unmonitorVariable(const QString& name) override { w->unmonitorVariable(name); }

    bool hasProject() override { return w->getProject() != nullptr; }
    // Without a project the result is -1, so a caller has to test it before using it as an index.
    int techIndex() override { return w->getProject() ? w->getProject()->getTechIndex() : -1; }
    // Without a project the answer is 0x20, which looks the same as a project whose address is
    // 0x20; hasProject tells the two apart.
    quint8 macAddress() override { return w->getProject() ? w->getProject()->getMacAddress() : quint8(0x20); }
    // False has two meanings here: no project is open, or the project's own runConvert returned
    // false.
    bool runConvert(int option) override { return w->getProject() && w->getProject()->runConvert(option); }
    // Without a project this does nothing and prints nothing, so a caller that wants a message
    // must ask hasProject first.
    void dumpFunctionMap() override
    {
        if (w->getProject())
            w->getProject()->dumpFunctionMap();
    }

    void setTechnology(const QString& name) override { w->setTechnology(name); }
    void readTechFile(const QString& path) override { w->readTechFile(path); }
    // The window hands out a pointer to its table, and the result here is a copy of it: later
    // changes to the window's defines do not show in a table fetched earlier.
    QHash<QString, QString> techDefines() override { return *w->getTechDefines(); }
    QVector<VariableRecord> periRegs() override { return w->getPeriRegList(); }
    void flashRange(int& base, int& size) override { w->getFlashRange(base, size); }
    void ramRange(int& base, int& size) override { w->getRamRange(base, size); }
    QString eraseWaitTime() override { return w->getEraseWaitTime(); }
    QString halvoUartMax() override { return w->getHalvoUartMax(); }
    QString halvoUartMin() override { return w->getHalvoUartMin(); }

    int mcuState() override { return w->getMCUState(); }
    void setMCUState(int state) override { w->setMCUState(state); }
    void writeData(const QByteArray& data) override { w->writeData(data, false); }
    void sendCommand(const QByteArray& bytes) override { w->sendCommandBytes(bytes); }
    QStringList readMemory(const QString& address, const QString& count) override
    {
        return w->readMemory(address, count);
    }
    bool mcuRefuses(McuRule::Ask ask, const QString& action) override { return McuRule::refuse(w, ask, action); }
    bool exchangeEnded() override { return w->exchangeEnded(); }
    // The view is refreshed only when the window reports the write as done; after a failed write
    // the old values stay on show.
    void writeMemoryBlock(const QString& address, const QVector<QString>& words) override
    {
        if (w->writeMemoryBlock(address, words))
            showWrittenValues();
    }
    // Unlike the memory write above, success is read from the window's primitiveOk flag after the
    // call, so the test must follow the write directly, with no other window operation in between.
    void writeFlashBlock(const QString& address, const QVector<QString>& words) override
    {
        w->writeFlashBlock(address, words, false);
        if (w->primitiveOk)
            showWrittenValues();
    }
    void jumpTo(const QString& address) override { w->jumpTo(address); }
    bool isMasterSlave() override { return w->isMasterSlave(); }
    void setLoadAddress(const QString& address) override { w->setLoadAddress(address); }
    void uploadProgram(const QString& mac, const QString& address, const QString& file, int speed) override
    {
        w->uploadProgram(mac, address, file, speed);
    }
    void flashTest(const QString& start, int count) override { w->flashTest(start, count); }
    void ramTest(const QString& start, int count) override { w->ramTest(start, count); }
    void findMCUBaudRate(int low, int high) override { w->findMCUBaudRate(low, high); }
    QString resetRequestRefusal(const QString& action) override { return HalvoRun::resetRequestRefusal(*w, action); }

    void setWriteAck(bool on) override { w->setWriteAck(on); }
    void setConnectionKind(int kind) override { w->setConnectionKind(kind); }
    void setPortId(quint8 id) override { w->setPortId(id); }
    void setRecvPortId(quint8 id) override { w->setRecvPortId(id); }
    void setRomStandalone(bool on) override { w->setRomStandalone(on); }
    void setUartSync(bool on) override { w->setUartSync(on); }
    void setEditorFontSize(int size) override { w->setEditorFontSize(size); }
    void setClockFrequency(int mhz, const QString& divisor) override { w->setClockFrequency(mhz, divisor); }
    void setLoadMode(int mode) override { w->setLoadMode(mode); }
    void setBrp(const QString& value) override { w->setBrp(value); }
    void setUartDebug(bool on) override { w->setUartDebug(on); }
    void setDebugMessages(bool on) override { w->setDebugMessages(on); }
    void setInterruptFlag(bool on) override { w->setInterruptFlag(on); }
    // Puts the arrow cursor back before the window's actions are set for the end of debugging.
    void endDebugActions() override
    {
        w->setCursor(Qt::ArrowCursor);
        w->setDebugEndedActions();
    }

    void listSerialPorts() override { w->listSerialPorts(); }
    void openLogFile(const QString& fileName) override { w->openLogFile(fileName); }
    void closeLogFile() override { w->closeLogFile(); }
    void plotSelected(const QString& name) override { Q_UNUSED(name) }

private:
    // A write at a halt shows in the Variables view at once, as set var does.
    void showWrittenValues()
    {
        // The order of the two tests matters: the variables are read again only at a halt, and the
        // table type is set only when that reading succeeded.
        if (w->debugPhase == Tarvik::DebugHalted && w->refreshVariables())
            w->ui->vartable->setTableType(0);
    }

    // Not owned: the host has no destructor that deletes it.
    Tarvik* w;
};

} // namespace

// The class is local to this file, so other code gets a host through this function. The caller
// owns the returned object and has to delete it before the window goes.
ConsoleHost* createMainWindowConsoleHost(Tarvik* mainWindow)
{
    return new TarvikConsoleHost(mainWindow);
}
