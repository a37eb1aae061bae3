// The MCU state, its label and menu, and the readiness checks.
#include "tarvik.h"

#include "ktclicklabel.h"
#include "ktlinkhost.h"
#include "linkoperation.h"
#include "prompts.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QThread>

void Tarvik::setMCUState(int state)
{
    mcuState = state;
    if (state == 0)
        LinkOperation::record(this, LinkFault::Disconnected);  // ends a running operation
    static const struct
    {
        const char* text;
        const char* style;
    } shown[] = {
        {"MCU Disconnected", "QLabel { background-color : green; color : black; }"},
        {"MCU Run in ROM", "QLabel { background-color : green; color : blue; }"},
        {"MCU Run in Flash", "QLabel { background-color : yellow; color : blue; }"},
        {"MCU Debug Stage", "QLabel { background-color : yellow; color : black; }"},
        {"MCU Connected", "QLabel { background-color : blue; color : yellow; }"},
    };
    if (state >= 0 && state <= 4) {
        ui->mcuStateLabel->setText(shown[state].text);
        ui->mcuStateLabel->setStyleSheet(shown[state].style);
    } else {
        ui->mcuStateLabel->setText("MCU unkown Stage");
        ui->mcuStateLabel->setStyleSheet("QLabel { background-color : red; color : black; }");
    }
    if (state == 1 && notReadyBox) {
        // The box may be inside its own modal run: close it, free it later.
        notReadyBox->close();
        notReadyBox->deleteLater();
        notReadyBox = nullptr;
    }
    updateControls();
}

void Tarvik::updateControls()
{
    if (!controlsReady)
        return;
    const bool port = isPortOpen();
    const bool link = port && mcuState != 0;
    const bool waiting = mcuWaiting > 0;
    const bool free = link && !waiting;
    // The debug monitor answers, or the program runs under the debugger; a
    // greeting, Run, a load or Disable Debugging ends both.
    debugSupportOn = link && (mcuState == 3 || (mcuState == 2 && debugging));
    ui->actionDebugger->setChecked(debugSupportOn);
    ui->actionDebugger->setEnabled(free && !loadRunning);
    ui->menuDebug->setEnabled(debugSupportOn);
    const bool halted = debugging && debugPhase == DebugHalted && mcuState == 3;
    const bool running = debugging && debugPhase == DebugRunning;
    ui->actionStart_Debugging->setEnabled(debugSupportOn && !debugging && free);
    // Interrupt and Disconnect end an exchange that waits.
    ui->actionInterrupt->setEnabled(link && running);
    for (QAction* a : {ui->actionStop_Debugging, ui->actionContinue, ui->actionStep_Over, ui->actionStep_In,
                       ui->actionStep_Out, ui->actionReset_Debugging})
        a->setEnabled(halted && free);
    for (QAction* a : {ui->actionSkip_All_Breakpoints, ui->actionRemove_All_Breakpoints})
        a->setEnabled(debugSupportOn && !waiting);
    for (QAction* a : {ui->actionBuild, ui->actionBuild_Debug, ui->actionCore_Registors_View,
                       ui->actionPeripheral_Registors_View})
        a->setEnabled(!waiting);
    ui->actionDisconnect->setEnabled(true);
    ui->actionRun->setEnabled(free && !loadRunning);
    ui->actionUpload->setEnabled(port && !waiting && !loadRunning);
    ui->lineEdit->setEnabled(!waiting);
}

bool Tarvik::exchangeBusy(const QString& action)
{
    if (mcuWaiting == 0)
        return false;
    printOutput(action + ": waits for the MCU's answer to " + (exchangeName.isEmpty() ? "a command" : exchangeName)
                + "; try again when it has answered");
    return true;
}

McuExchange::McuExchange(Tarvik* window, const QString& name) : w(window), kept(window->exchangeName)
{
    if (kept.isEmpty())
        w->exchangeName = name;
}

McuExchange::~McuExchange()
{
    w->exchangeName = kept;
}

McuWait::McuWait(Tarvik* window) : w(window)
{
    if (w->mcuWaiting++ == 0) {
        w->endedByDisconnect = false;
        w->updateControls();
    }
}

McuWait::~McuWait()
{
    if (--w->mcuWaiting == 0)
        w->updateControls();
}

bool Tarvik::requireROMState()
{
    if (LinkOperation::halted(this))
        return false;  // the operation has ended: no box
    if (mcuState == 1)
        return true;
    if (!notReadyBox) {
        notReadyBox = new QMessageBox(QMessageBox::NoIcon, "MCU not ready",
                                      "Please make sure MCU is connected to PC, switch MCU to ROM space, make sure "
                                      "the correct serial port is selected for the tarvik, and push reset, then set "
                                      "the tarvik to MCU ROM state",
                                      QMessageBox::Ok);
    }
    // Link traffic goes on while the box is up and may close it (state 1);
    // the box is not touched after its run.
    Prompts::run(notReadyBox);
    return false;
}

bool Tarvik::requireDebugState()
{
    if (LinkOperation::halted(this))
        return false;
    if (linkTechIndex(this) > 2)
        return mcuState >= 2 && mcuState <= 4;
    if (mcuState == 3)
        return true;
    Prompts::information(this, "MCU not ready", "Please switch MCU to User debug program", QMessageBox::Ok);
    return false;
}

bool Tarvik::requireUserSpaceState()
{
    if (LinkOperation::halted(this))
        return false;
    if (mcuState == 2)
        return true;
    Prompts::information(this, "MCU not ready", "Please switch MCU to run User Space program", QMessageBox::Ok);
    return false;
}

bool Tarvik::requireWritableState()
{
    if (LinkOperation::halted(this))
        return false;
    if (mcuState == 1 && (romVersion >= 2 || connectionKind == 1))
        return true;
    // Over JTAG the flash writer, which runs from flash, takes the commands.
    if (mcuState == 2 && (loadMode == 1 || connectionKind == 1))
        return true;
    return requireDebugState();
}

void Tarvik::probeROMPrompt()
{
    writeData(QByteArray("\r"), false);
    QCoreApplication::processEvents();
    QThread::sleep(1);
    // The answer comes as a read and then as queued UART text: let both run.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    const QByteArray tail = getSPortBuf().right(3);
    romVersion = tail.endsWith("> ") ? 1 : 2;
}

void Tarvik::selMCUState(QPoint pt)
{
    const QPoint global = ui->mcuStateLabel->mapToGlobal(pt);
    QMenu menu;
    QAction* rom = menu.addAction("Run in ROM");
    QAction* debug = menu.addAction("Run in Debug");
    // Without an open port there is no MCU to say anything about.
    rom->setEnabled(isPortOpen());
    debug->setEnabled(isPortOpen());
    QAction* chosen = menu.exec(global);
    if (chosen == rom)
        setMCUState(1);
    else if (chosen == debug)
        setMCUState(3);
}
