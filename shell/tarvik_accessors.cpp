/*
 * Gives the rest of the program access to the main window's state: its widgets and helper windows,
 * the memory ranges, the load and port settings, the output switches and the breakpoints. The
 * setters store what they are given without checking it. Some also act at once: a change of the
 * standalone ROM flag resets the receiver of an open port, the sync flag refreshes the controls,
 * and the load speed goes straight to its dialog.
 */
#include "tarvik.h"

#include "bootloaderdialog.h"
#include "ktserialport.h"

#include <QPushButton>

QTabWidget* Tarvik::getFileTabs() { return ui->fileTabs; }
QTreeWidget* Tarvik::getFileTree() { return ui->fileTree; }
QPlainTextEdit* Tarvik::getProjEditor() { return ui->projEditor; }
Console* Tarvik::getSportWindow() { return sportWindow; }
projDialog* Tarvik::getProjDialog() { return projectDialog; }
KTDebugMon* Tarvik::getProbeWindow() { return probeWindow; }
KTSerialPort* Tarvik::getSerialPort() { return serialPort; }
// Hands out the address of the member itself, so a change a caller makes in the hash holds for the
// whole window.
QHash<QString, QString>* Tarvik::getTechDefines() { return &techDefines; }

// Null while no project is open. setProject deletes the old project when another takes its place,
// so a pointer kept from here does not outlive that switch.
KTProject* Tarvik::getProject() { return project; }
// The list is returned by value: adding or removing entries in the result leaves the window's own
// list as it was.
QVector<VariableRecord> Tarvik::getVarList() { return varList; }
QVector<VariableRecord> Tarvik::getCoreRegList() { return coreRegs; }
QVector<VariableRecord> Tarvik::getPeriRegList() { return periRegs; }

void Tarvik::getRamRange(int& base, int& size)
{
    base = ramBase;
    size = ramSize;
}

void Tarvik::setRamRange(int base, int size)
{
    ramBase = base;
    ramSize = size;
}

void Tarvik::getFlashRange(int& base, int& size)
{
    base = flashBase;
    size = flashSize;
}

void Tarvik::setFlashRange(int base, int size)
{
    flashBase = base;
    flashSize = size;
}

QString Tarvik::getTechnology() { return technology; }
QString Tarvik::getLoadAddress() { return loadAddress; }
void Tarvik::setRomVersion(int version) { romVersion = version; }
int Tarvik::getRomVersion() { return romVersion; }
void Tarvik::setLoadMode(int mode) { loadMode = mode; }
int Tarvik::getLoadMode() { return loadMode; }
int Tarvik::getConnectionKind() { return connectionKind; }

void Tarvik::setBreakpointRegisters(QString reg0Address, QString reg1Address)
{
    brk0RegAddr = reg0Address;
    brk1RegAddr = reg1Address;
}

void Tarvik::setBrp(QString value) { brp = value; }
QString Tarvik::getAppHandleAddr() { return appHandleAddr; }
QString Tarvik::getAppHandleAddrRomLoad() { return appHandleAddrRomLoad; }
QString Tarvik::getAppHandleAddrFlashLoad() { return appHandleAddrFlashLoad; }
QString Tarvik::getAppDataHandleAddr() { return appDataHandleAddr; }
QString Tarvik::getEraseWaitTime() { return eraseWaitTime; }
QString Tarvik::getHalvoUartMax() { return halvoUartMax; }
QString Tarvik::getHalvoUartMin() { return halvoUartMin; }
void Tarvik::selectLoadSpeed(int baud) { loadDialog->setLoadSpeed(baud); }

void Tarvik::setWriteAck(bool on) { writeAck = on; }
bool Tarvik::isWriteAck() { return writeAck; }
bool Tarvik::isRomStandalone() { return romStandalone; }

// The receiver's framing depends on the flag: restart it on an open port.
void Tarvik::setRomStandalone(bool on)
{
    romStandalone = on;
    if (serialPort && serialPort->isOpen())
        serialPort->resetPacketState();
}
void Tarvik::setMasterSlave(bool on) { masterSlave = on; }
bool Tarvik::isMasterSlave() { return masterSlave; }

void Tarvik::setUartSync(bool on)
{
    uartSync = on;
    updateControls();
}

bool Tarvik::isUartSync() { return uartSync; }
void Tarvik::setPortId(quint8 id) { portId = id; }
quint8 Tarvik::getPortId() { return portId; }
void Tarvik::setRecvPortId(quint8 id) { recvPortId = id; }
quint8 Tarvik::getRecvPortId() { return recvPortId; }
// Needs master-slave mode with standalone ROM off: with both flags on the answer is false, though
// the stored ids stay as they were.
bool Tarvik::usePortIds() { return masterSlave && !romStandalone; }
void Tarvik::setDebugMonitorActive(bool on) { debugMonitorActive = on; }
void Tarvik::setInterruptFlag(bool on) { interruptFlag = on; }

void Tarvik::setDebugMessages(bool on) { debugMessages = on; }
void Tarvik::setUartDebug(bool on) { uartDebug = on; }
void Tarvik::disableSportOutput() { sportOutput = false; }
void Tarvik::enableSportOutput() { sportOutput = true; }
// While this is off printLog returns at once, so text that arrives meanwhile is dropped, not kept
// for later.
void Tarvik::disableLogOutput() { logOutput = false; }
void Tarvik::enableLogOutput() { logOutput = true; }

QVector<BreakpointRecord> Tarvik::getBreakpoints() { return breakpoints; }
BreakpointRecord Tarvik::getStopLocation() { return stopLocation; }
