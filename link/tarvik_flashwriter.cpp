// Loads over JTAG through the flash writer on the MCU.
#include "tarvik.h"

#include "hexhelpers.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "linkoperation.h"
#include "loadsteps.h"
#include "mcurule.h"

#include <QMenu>

void Tarvik::loadCodeToFlash(QString mac, QString address, QString file, int speed)
{
    Q_UNUSED(mac)  // the flash writer takes no id word
    if (busy.load) {
        printError("A load is already running, wait for it to end\r");
        return;
    }
    LinkOperation load(this, "Load failed: ");
    if (!isWireAddress(address)) {
        load.fail(LoadSteps::addressRefusal(address));
        return;
    }
    if (mcuState == 0) {
        load.fail("the MCU is not connected");
        return;
    }
    // The build's counted image: the converter's first six header words go
    // in the header command, the program after the header to the load address.
    QByteArray image;
    if (!LoadSteps::readCountedImage(this, file, &image))
        return;
    // A program that Run started, or the probe's monitor, takes no load: the
    // reset request stops the program and brings the flash writer back,
    // whose greeting says that it answers.
    const McuRule::Doing doing = McuRule::doing(this);
    if (doing != McuRule::Doing::Writer && doing != McuRule::Doing::Unheard) {
        const int greeted = greetingsSeen;
        writeData(QByteArray("\x11\x07", 2), false);
        if (!waitForMcu([&] { return greetingsSeen > greeted && McuRule::doing(this) == McuRule::Doing::Writer; })) {
            load.fail("the flash writer did not answer the reset request; push the MCU's reset button, then Upload "
                      "again");
            return;
        }
    }
    if (project)
        project->uploadStarts(file, image);
    McuLoad running(this);
    const int previousSpeed = serialPort->getBaudRate();
    // Only the boot ROM or the probe (state 1) can change the rate; the flash
    // writer takes the load at the rate the link runs at.
    const bool switchesSpeed = previousSpeed != speed && mcuState == 1;
    if (switchesSpeed)
        setLoadSpeed(speed);
    serialPort->clear(QSerialPort::AllDirections);
    setCursor(Qt::WaitCursor);

    const QVector<QString> header = LoadSteps::sixHeaderWords(image);
    const QVector<QString> program = LoadSteps::programWords(image);
    QVector<QVector<QString>> blocks;
    for (int first = 0; first < program.size(); first += 256)
        blocks.append(program.mid(first, 256));
    printOutput("Erasing Flash Memory...");

    // Only an acknowledge that follows the header counts, not one left over
    // from before it.
    serialPort->setLastToken(0);
    QByteArray command = "l";
    for (int i = 0; i < header.size(); ++i)
        command += (i ? " " : "") + header[i].toLatin1();
    bool ok = !load.failed();
    const bool sent = ok;  // from here on the flash writer may hold part of the program
    if (ok) {
        writeData(command + "\r", true);
        // Without acknowledges (async writes) only the decoded token tells.
        ok = writeAck ? waitForSignal(serialPort, SIGNAL(memWriteDone()), 10000) == 0 : waitMemWriteDoneFor(10000);
    }
    // A missing answer ends the load with one line that names the step and the remedy.
    const QString again = "; push the MCU's reset button, then Upload again";
    if (!ok) {
        printError("fail to load code");
        load.fail("fail to load code: the flash writer did not answer the load's start" + again);
    } else {
        // The flash writer answered: it runs from flash.
        if (mcuState == 4)
            setMCUState(2);
        if (mcuState == 2)
            McuRule::set(this, McuRule::Doing::Writer);
        printOutput("Loading code " + file + " ...");
        QString at = address;
        for (const QVector<QString>& block : blocks) {
            writeFlashBlock(at, block, false);
            if (!primitiveOk) {
                ok = false;
                printError("fail to load code at " + at + "\r");
                load.fail("fail to load code at " + at + ": the flash writer did not answer" + again);
                break;
            }
            at = hexAdd(at, "400");
        }
    }
    if (ok) {
        writeData("e", true);
        ok = waitMemWriteDone() && !replyTimedOut;
        if (!ok) {
            printError("fail to load code");
            load.fail("fail to load code: the flash writer did not answer the load's end" + again);
        }
    }
    if (ok) {
        printOutput("Loaded " + QString::number(program.size()) + " line code to " + address);
        programLoaded(file, image);
        // Its six header words went to the flash header.
        mcuProgram.startsAtReset = LoadSteps::headerStartsProgram(image, address);
    } else if (sent) {
        programNotLoaded(file);
    }
    setCursor(Qt::ArrowCursor);
    // After a fault the MCU is not asked for anything more.
    if (switchesSpeed && !load.failed() && serialPort->getBaudRate() != previousSpeed)
        setLoadSpeed(previousSpeed);
    setDebugEndedActions();
}
