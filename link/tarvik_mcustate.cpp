// The MCU state, its label and menu, and the readiness checks.
#include "tarvik.h"

#include "ktclicklabel.h"
#include "ktlinkhost.h"
#include "linkoperation.h"
#include "prompts.h"

#include <QCoreApplication>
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
