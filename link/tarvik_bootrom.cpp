// The boot ROM 1.0 menu: a word write through its prompts, the MCU's id word,
// and the wait for one line of UART text.
#include "tarvik.h"

#include "ktserialport.h"

// romMenuWait is set before the text goes out, so that a quick prompt already meets the new value.
// True only when the prompt's signal arrives within replyWaitMs.
bool Tarvik::romMenuStep(int wait, const QString& text, const char* signal)
{
    romMenuWait = wait;
    writeData(text.toLocal8Bit(), false);
    return waitForSignal(this, signal, replyWaitMs) == 0;
}

// Answers three prompts in turn: "1" starts the write, then come the address and the value, each
// ended by a newline. The last wait is for the menu's choice prompt, so the next write can start
// with "1" again.
bool Tarvik::romMenuWrite(QString address, QString value)
{
    if (!isWireAddress(address)) {
        printError("MCU communication fail: address " + address + " is not hexadecimal");
        return false;
    }
    if (!romMenuStep(2, "1", SIGNAL(romMenuAddrReady()))) {
        printError("MCU communication fail at 01");
        return false;
    }
    if (!romMenuStep(3, address + "\n", SIGNAL(romMenuValueReady()))) {
        printError("MCU communication fail at 02");
        return false;
    }
    if (!romMenuStep(1, value + "\n", SIGNAL(romMenuChoiceReady()))) {
        printError("MCU communication fail at 03");
        return false;
    }
    return true;
}

void Tarvik::writeSlaveId(QString value)
{
    // Cleared first, so that a refused state leaves it false.
    primitiveOk = false;
    if (!requireROMState())
        return;
    if (romVersion == 2) {
        writeMemory("1001f3f0", value);
        return;
    }
    primitiveOk = romMenuStep(2, "1", SIGNAL(romMenuAddrReady()))
                  && romMenuStep(3, "1001f3f0\n", SIGNAL(romMenuValueReady()))
                  && romMenuStep(1, value + "\n", SIGNAL(romMenuChoiceReady()));
}

bool Tarvik::waitUartRead()
{
    return waitForSignal(serialPort, SIGNAL(uartReadReady(QByteArray)), replyWaitMs) == 0;
}
