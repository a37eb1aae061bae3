// Load modes FLASH and FLASH_ROM: reset, load start, erase, flash writes.
#include "tarvik.h"

#include "ktserialport.h"
#include "linkoperation.h"
#include "loadsteps.h"

bool Tarvik::loadCodeFlashMode(const QByteArray& image, const QString& address, const QString& file,
                               const QTime& clock)
{
    printOutput("\rFlash Load");
    const bool withHeader = loadMode == 1;
    // The build writes the counted layout: the count word, the converter's
    // header (load address, entry, code size and the clock words first), the
    // register table, then the program. The program goes to the load address;
    // with FLASH the first six header words go to the NRV area, FLASH_ROM
    // writes no header. Taken from the file's start, the count and header
    // words would land at the load address and shift the program.
    const QVector<QString> header = withHeader ? LoadSteps::sixHeaderWords(image) : QVector<QString>();
    const QVector<QString> code = LoadSteps::programWords(image);
    // The flash commands are the monitor's; the generation found is kept.
    const int generation = romVersion;
    romVersion = 2;
    printOutput("Erasing Flash Memory...");

    // The main loader has reset the MCU: its boot ROM answers.
    writeData(QByteArray("\x04", 1), false);
    printElapsed("send load start: ", clock);
    // The MCU erases its whole flash before it answers.
    if (waitForSignal(serialPort, SIGNAL(flashBlockEraseReady()), eraseBoundMs(flashBlocks())) != 0) {
        printError("MCU communication fail at flash erase\r");
        romVersion = generation;
        return false;
    }
    printElapsed("receive flash clean done: ", clock);
    printOutput("Loading code " + file + " ...");
    // The window goes on answering while the MCU settles.
    pause(1000);

    bool ok = enableFlashWrite();
    const bool on = ok;
    if (ok) {
        writeFlashBlock(address, code, false);
        ok = primitiveOk;
    }
    // The header goes in while flash writing is still enabled.
    if (ok && withHeader) {
        writeFlashBlock("10200000", header, false);
        ok = primitiveOk;
    }
    if (on) {
        LinkCleanup cleanup(this);  // tried once even after a missing answer
        ok = disableFlashWrite() && ok;
    }
    romVersion = generation;
    if (!ok) {
        printError("Data not correctly written to flash\r");
        return false;
    }
    // The main loader's tail writes the MAC address on this road, then marks
    // the MCU as running from flash.
    return true;
}
