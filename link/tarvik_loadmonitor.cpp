// Loads through the command monitor of ROM generations 2.0, 3.0 and 4.0.
#include "tarvik.h"

#include "ktserialport.h"
#include "linkoperation.h"
#include "loadsteps.h"

namespace {
const char* const FlashMismatch = "Data not correctly written to flash";
}

bool Tarvik::loadCodeMonitor(const QByteArray& image, const QString& address, const QString& file,
                             const QTime& clock)
{
    const int generation = romVersion;
    // Ends the load; flash writing is switched off again when it was on.
    bool flashOn = false;
    auto fail = [&](const QString& message) {
        if (!message.isEmpty())
            printError(message);
        if (flashOn) {
            LinkCleanup cleanup(this);  // tried once even after a missing answer
            disableFlashWrite();
        }
        return false;
    };
    // A primitive whose answer did not come (or was refused).
    auto ok = [&](bool result) { return result && primitiveOk; };
    // The reset's greeting may name another generation; the flash writes
    // keep to the one the load started with (4.0 answers with its checksum).
    auto flashBlock = [&](const QString& at, const QVector<QString>& words) {
        romVersion = generation;
        return writeFlashBlock(at, words, false);
    };

    if (generation == 2) {
        printOutput("\rROM VERSION 2.0");
        // The build's counted image: the program after the header goes to
        // the load address; 2.0 takes no header.
        const QVector<QString> code = LoadSteps::programWords(image);
        if (!ok(writeMemory("10300000", "0")))
            return fail("MCU communication fail at flash erase\r");
        printOutput("Erasing Flash Memory...");
        // The MCU erases meanwhile; the window goes on answering.
        pause(1000);
        printOutput("Loading code " + file + " ...");
        if (!ok(enableFlashWrite()))
            return fail("MCU communication fail at flash write enable\r");
        flashOn = true;
        if (!ok(writeMemoryBlock(address, code)))
            return fail(FlashMismatch);
        flashOn = false;
        if (!ok(disableFlashWrite()))
            return fail("MCU communication fail at flash write disable\r");
        const QStringList back = readMemory(address, "1");
        if (!ok(!back.isEmpty() && !back.first().isEmpty()))
            return fail("MCU communication fail at read back\r");
        // The word read back must be the first word written.
        if (!code.isEmpty() && back.first().toUInt(nullptr, 16) != code.first().toUInt(nullptr, 16))
            return fail(FlashMismatch);
        return true;
    }

    printOutput(generation == 3 ? "\rROM VERSION 3.0" : "\rROM VERSION 4.0");
    const int n = int(imageHeaderCount(image));
    const QVector<QString> nrv = imageWordTexts(image, 1, n + 1);
    const QVector<QString> code = LoadSteps::programWords(image);
    printOutput("Erasing Flash Memory...");
    const QByteArray reset = generation == 3 ? QByteArray("\x11\x07", 2) : QByteArray("\x11\x07\x00", 3);
    if (!LoadSteps::resetMcu(this, reset, "send reset", clock))
        return fail(QString());
    writeData("0", false);
    printElapsed("force mcu into gdb mode: ", clock);
    if (!ok(enableFlashWrite()))
        return fail("MCU communication fail at flash write enable\r");
    flashOn = true;
    if (!ok(writeMemory("1F800b07", "A5")))
        return fail("MCU communication fail at 1F800b07\r");
    printElapsed("start clear NRV: ", clock);
    if (!ok(!readMemory("10300000", "1").isEmpty()))
        return fail("MCU communication fail at clear NRV\r");
    printElapsed("start loading NRV: ", clock);
    if (n > 0) {
        const QString reply = flashBlock("10200000", nrv);
        if (!ok(generation != 4 || reply == hexWordSum(nrv)))
            return fail(FlashMismatch);
    }
    printElapsed("start clear flash : ", clock);
    if (address == "10000000") {
        if (!ok(writeMemory("10300000", "0")))
            return fail("MCU communication fail at flash erase\r");
    } else {
        if (!ok(eraseFlash(address, eraseBlockCount(code.size()), false)))
            return fail("MCU communication fail at flash erase\r");
    }
    printOutput("Loading code " + file + " ...");
    printElapsed("start sleep before loading : ", clock);
    pause(1000);
    printElapsed("start loading : ", clock);
    const QString reply = flashBlock(address, code);
    if (!ok(generation != 4 || reply == hexWordSum(code)))
        return fail(FlashMismatch);
    flashOn = false;
    if (!ok(disableFlashWrite()))
        return fail("MCU communication fail at flash write disable\r");
    printElapsed("end upload : ", clock);
    romVersion = generation;
    return true;
}
