// The main window's write path and the two receive buffers of the link.
#include "tarvik.h"

#include "ktserialport.h"
#include "linkoperation.h"
#include "mcurule.h"
#include "prompts.h"

#include <QMutexLocker>

namespace {
// The break request: the byte on which a running program's debug monitor
// stops it.
const char BreakByte = '\x06';
}

void Tarvik::writeData(QByteArray data, bool toFlash)
{
    // Nothing more goes out for an operation or exchange that has ended.
    if (exchangeEnded())
        return;
    if (mcuState == 0 && linkRun) {
        LinkOperation::record(this, LinkFault::Disconnected);  // its final line tells
        return;
    }
    if (mcuState == 0) {
        // A scan or a loader may write many times in a row: one box for the
        // burst, not one per write.
        if (lastRefusal.isValid() && lastRefusal.elapsed() < RefusalQuietMs) {
            lastRefusal.restart();
            return;
        }
        lastRefusal.restart(); // also quiets refusals made while the box shows
        Prompts::information(this, "MCU not connected", "Please connect MCU to Tarvik for writing to Tarvik",
                             QMessageBox::Ok);
        lastRefusal.restart();
        return;
    }
    lastRefusal.invalidate();
    replyTimedOut = false;
    serialPort->writeData(data, toFlash);
}

void Tarvik::writeData2MCU(QByteArray data)
{
    // Keys typed in the terminal go out between exchanges, never inside one.
    if (busy.inExchange())
        return;
    writeData(data, false);
}

void Tarvik::sendCommand(QString text)
{
    sendCommandBytes(text.toLocal8Bit());
}

void Tarvik::sendCommandBytes(QByteArray bytes)
{
    if (mcuState == 0) {
        Prompts::information(this, "MCU not connected", "Please connect MCU to Tarvik", QMessageBox::Ok);
        return;
    }
    const quint8 kept = recvPortId;
    recvPortId = 0; // every MCU on the bus takes it
    writeData(bytes, false);
    recvPortId = kept;
}

void Tarvik::on_actionSync_triggered()
{
    // The pair would land among an exchange's commands and reset its replies.
    if (exchangeBusy("Sync"))
        return;
    clearSPortBuf();
    serialPort->resetPacketState();
    const bool kept = masterSlave;
    masterSlave = false; // the pair always goes out bare
    writeData(QByteArray("\x01\x01", 2), false);
    masterSlave = kept;
}

void Tarvik::on_actionInterrupt_triggered()
{
    // Inside an exchange the byte would land among its commands: a step
    // ends at the halt it reads, and a program left running gets the byte
    // once the exchange has ended. The flag, which lets the next halt be
    // shown wherever it is, waits for the byte: a byte dropped because the
    // program halted meanwhile leaves it as it was.
    if (busy.inExchange()) {
        busy.holdInterrupt();
        return;
    }
    // Over JTAG the debugger leaves the MCU's UART alone: no byte reaches
    // the running program's debug monitor.
    if (connectionKind == 1 && McuRule::doing(this) == McuRule::Doing::RunsDebug) {
        printError("Interrupt: over JTAG no break request reaches the running program; Tool > Debugger off "
                   "restarts it without the debugger, Tool > Debugger on then holds the MCU for a breakpoint where "
                   "it should halt and Start Debugging");
        return;
    }
    interruptFlag = true;
    // The running program's debug monitor enters on this byte, whatever the
    // technology (0x00 is the boot ROM's marker request).
    writeData(QByteArray(1, BreakByte), false);
}

bool Tarvik::isPortOpen()
{
    return serialPort && serialPort->isOpen();
}

void Tarvik::writeMemReadData(QByteArray data)
{
    QMutexLocker lock(&memReadMutex);
    memReadBuf.append(data);
    memReadBuf.append('\x03');
}

QByteArray Tarvik::takeMemReadReply()
{
    QByteArray reply;
    QMutexLocker lock(&memReadMutex);
    if (memReadBuf.isEmpty()) {
        printError("Memory Read: no response from MCU\r");
        return reply;
    }
    const int end = memReadBuf.indexOf('\x03');
    if (end < 0) {
        reply = memReadBuf;
        memReadBuf.clear();
        printError("Memory Read data corrupted, no end charactor\r");
    } else {
        reply = memReadBuf.left(end);
        memReadBuf.remove(0, end + 1);
    }
    while (reply.endsWith(' '))
        reply.chop(1);
    return reply;
}

QByteArray Tarvik::getSPortBuf()
{
    QMutexLocker lock(&sportBufMutex);
    return sportBuf;
}

void Tarvik::clearSPortBuf()
{
    QMutexLocker lock(&sportBufMutex);
    sportBuf.clear();
}
