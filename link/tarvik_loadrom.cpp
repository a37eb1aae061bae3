// Loads through the interactive menu of the generation 1.0 boot ROM.
#include "tarvik.h"

#include "ktserialport.h"
#include "linkoperation.h"
#include "loadsteps.h"

#include <QEventLoop>

namespace {

struct MenuStep
{
    int wait;             // what the prompt detector waits for
    const char* text;     // sent as it stands (nullptr: the load address and a line feed)
    const char* prompt;   // the signal that ends the wait
    const char* failure;  // the message of an aborted wait
};

} // namespace

bool Tarvik::loadCodeRomMenu(const QByteArray& image, const QString& address, const QString& file,
                             const QTime& clock)
{
    Q_UNUSED(clock)
    auto runAll = [&](std::initializer_list<MenuStep> steps) {
        for (const MenuStep& step : steps) {
            if (!romMenuStep(step.wait, step.text ? QString(step.text) : address + "\n", step.prompt)) {
                printError(step.failure);
                return false;
            }
        }
        return true;
    };
    // Flash writing goes off again whatever happened after it went on.
    auto fail = [&](const QString& message) {
        if (!message.isEmpty())
            printError(message);
        {
            LinkCleanup cleanup(this);  // tried once even after a missing answer
            romMenuWrite("1f800004", "0");
        }
        romMenuWait = 6;
        return false;
    };

    printOutput("\rROM VERSION 1.0");
    const qint64 codeStart = 4 * qint64(imageHeaderCount(image)) + 4;
    const QByteArray code = codeStart < image.size() ? image.mid(int(codeStart)) : QByteArray();

    if (loadMode == 3 && !runAll({{2, "1", SIGNAL(romMenuAddrReady()), "MCU communication fail at 01"},
                                  {3, "1f800b07\n", SIGNAL(romMenuValueReady()), "MCU communication fail at 02"},
                                  {1, "A5\n", SIGNAL(romMenuChoiceReady()), "MCU communication fail at 03"}}))
        return false;
    if (!runAll({{2, "1", SIGNAL(romMenuAddrReady()), "MCU communication fail at 1"},
                 {3, "10300000\n", SIGNAL(romMenuValueReady()), "MCU communication fail at 2"},
                 {1, "0\n", SIGNAL(romMenuChoiceReady()), "MCU communication fail at 3"}}))
        return false;
    printOutput("Erasing Flash Memory...");
    if (!romMenuWrite("1f800004", "40"))
        return fail(QString());  // romMenuWrite has told which step failed
    if (!runAll({{2, "5", SIGNAL(romMenuAddrReady()), "MCU communication fail at 4"},
                 {4, nullptr, SIGNAL(romMenuFileReady()), "MCU communication fail at 5"}}))
        return fail(QString());
    printOutput("Loading code " + file + " ...");

    // The transfer: the boot ROM answers with its menu prompt when the file has
    // arrived; the reply timer bounds it at 20 ms a byte of the image.
    romMenuWait = 1;
    writeData(code, false);
    const int transferMs = qMax(image.size() * 20, TransferFloorMs);
    const auto expired = connect(&uartTimer, &QTimer::timeout, this, &Tarvik::writeUartConsoleTimeout,
                                 Qt::QueuedConnection);
    uartTimer.start(transferMs);
    const int rc = waitForSignal(this, SIGNAL(romMenuChoiceReady()), transferMs + replyWaitMs);
    disconnect(expired);
    uartTimer.stop();
    if (rc != 0)
        return fail("MCU communication fail at loading, timer setting too short");
    if (replyTimedOut) {
        // The timer's handler has printed its message: the load ends there.
        LinkOperation::record(this, LinkFault::NoAnswer);
        return fail(QString());
    }

    if (!runAll({{2, "2", SIGNAL(romMenuAddrReady()), "MCU communication fail at 7"},
                 {1, "10300000\n", SIGNAL(romMenuChoiceReady()), "MCU communication fail at 8"}}))
        return fail(QString());
    const bool off = romMenuWrite("1f800004", "0");
    romMenuWait = 6;
    return off;
}
