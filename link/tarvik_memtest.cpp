// The flash test and the RAM test of the console's test command.
#include "tarvik.h"

#include "halvorun.h"
#include "hexhelpers.h"
#include "ktserialport.h"
#include "linkoperation.h"

void Tarvik::writeTestWord(QString address, QString value)
{
    if (romVersion > 1) {
        writeMemory(address, value);
        return;
    }
    primitiveOk = romMenuStep(2, "1", SIGNAL(romMenuAddrReady()))
                  && romMenuStep(3, address + "\n", SIGNAL(romMenuValueReady()))
                  && romMenuStep(1, value + "\n", SIGNAL(romMenuChoiceReady()));
    if (primitiveOk)
        romMenuWait = 6;
}

QString Tarvik::readTestWord(QString address)
{
    if (romVersion > 1) {
        const QStringList words = readMemory(address, "1");
        return words.isEmpty() ? QString() : words.first();
    }
    primitiveOk = romMenuStep(2, "2", SIGNAL(romMenuAddrReady()))
                  && romMenuStep(1, address + "\n", SIGNAL(romMenuChoiceReady()));
    if (!primitiveOk)
        return QString();
    romMenuWait = 6;
    // The menu prints the value, then its 318 bytes of choices.
    const QByteArray buffer = getSPortBuf();
    QByteArray value = buffer.mid(qMax(0, buffer.size() - 326), 8);
    const int zero = value.indexOf('\0');
    if (zero >= 0)
        value.truncate(zero);
    return QString::fromLocal8Bit(value);
}

bool Tarvik::flashTest(QString start, int count)
{
    // The erase request starts with the reset request, which the Halvo
    // adapter takes for itself.
    const QString adapterRefusal = HalvoRun::resetRequestRefusal(*this, "test FLASH");
    if (!adapterRefusal.isEmpty()) {
        printError(adapterRefusal);
        return false;
    }
    printOutput("\rFlash Test");
    if (!isHex(start)) {
        printOutput("Flash Test Failed: flash start address is not in hex format");
        return false;
    }
    // Nothing is erased for a start outside the flash.
    const quint32 first = quint32(hexToInt(start));
    if (first < quint32(flashBase) || first - quint32(flashBase) >= quint32(flashSize)) {
        printOutput("Flash Test Failed: flash start address is not in the range");
        return false;
    }
    // As for a load in flash mode: generation 2 lets the flash write pass in
    // the ROM state, and the write is acknowledged without a sum, whatever
    // the generation found (over JTAG no 4.0 monitor answers it).
    const int generation = romVersion;
    romVersion = 2;
    const qint32 left = qint32(quint32(flashBase) + quint32(flashSize) - first) >> 2;
    if (left < count) {
        printOutput("Flash is smaller, adjust the test bytes to " + QString::number(left) + "(x4)");
        count = left;
    }
    const QVector<QString> pattern(qMax(count, 0), "00000000");
    const QString address = QString::number(first, 16);

    LinkOperation test(this, "Flash Test Failed: ", false);
    printOutput("Erasing Flash Memory...");
    writeData(QByteArray("\x11\x07\x04", 3), false);
    // The MCU erases its whole flash before it answers.
    if (waitForSignal(serialPort, SIGNAL(flashBlockEraseReady()), eraseBoundMs(flashBlocks())) != 0) {
        romVersion = generation;
        test.fail("could not load test data");
        return false;
    }
    // The boot ROM took the reset and erased the flash: it answers now,
    // whatever ran before, and no debug session goes on.
    if (debugging || debugPhase != DebugEnded)
        setDebugEndedActions();
    setMCUState(1);
    printOutput("Loading test data ...");
    // The flash takes words only with its write enable set, as for a load.
    const bool writable = enableFlashWrite();
    if (writable)
        writeFlashBlock(address, pattern, false);
    const bool written = writable && primitiveOk && !test.failed();
    if (writable) {
        LinkCleanup cleanup(this);  // tried once even after a missing answer
        disableFlashWrite();
    }
    if (!written) {
        romVersion = generation;
        test.fail("could not write the test data");
        return false;
    }
    romVersion = qMax(generation, 2);
    // A refused or short read is a failure, not a pass.
    const QStringList words = readMemory(address, QString::number(count));
    if (test.failed()) {
        romVersion = generation;
        test.fail("could not read the test data back");
        return false;
    }
    const int compared = primitiveOk ? words.size() : 0;
    int differ = 0;
    for (int i = 0; i < compared; ++i)
        if (words[i].compare("0", Qt::CaseInsensitive) != 0)
            ++differ;
    const int total = qMax(count, compared);
    differ += total - compared;
    if (differ > 0)
        printOutput("Flash Test Failed: " + QString::number(differ) + " out of " + QString::number(total));
    else
        printOutput("Flash Test Passed");
    return true;
}

bool Tarvik::ramTest(QString start, int count)
{
    if (!requireROMState()) {
        printOutput("Failed RAM Test: Test RAM has to be done under ROM mode");
        return false;
    }
    if (!isHex(start)) {
        printOutput("Failed RAM Test: RAM start address is not in hex format");
        return false;
    }
    const qint64 first = qint64(quint32(hexToInt(start)));
    const qint64 end = qint64(quint32(ramBase)) + ramSize;
    if (first < quint32(ramBase) || first >= end) {
        printOutput("Failed RAM Test: RAM start address is not in the range");
        return false;
    }
    LinkOperation test(this, "RAM Test Failed: ", false);
    sportOutput = false;
    static const char* const patterns[] = {"ffffffff", "aaaaaaaa", "55555555"};
    int tested = 0;
    int failed = 0;
    bool answering = true;
    for (qint64 at = first; answering && tested < count && at < end; at += 4) {
        const QString address = QString::number(at, 16);
        bool bad = false;
        for (const char* pattern : patterns) {
            writeTestWord(address, pattern);
            answering = primitiveOk;
            const QString read = answering ? readTestWord(address) : QString();
            answering = answering && primitiveOk;
            if (read.compare(pattern, Qt::CaseInsensitive) != 0)
                bad = true;
            if (!answering)
                break; // a silent MCU ends the test
        }
        ++tested;
        if (bad)
            ++failed;
    }
    sportOutput = true;
    if (test.failed()) {
        test.fail("no answer at " + QString::number(first + 4 * qMax(tested - 1, 0), 16));
        return false;  // its final line tells what ended it
    }
    if (failed > 0)
        printOutput("RAM Test Failed: " + QString::number(failed) + " failed out of " + QString::number(tested));
    else
        printOutput("RAM Test Passed");
    return true;
}
