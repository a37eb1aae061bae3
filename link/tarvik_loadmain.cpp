// The main loader: reads the image, switches the load speed, runs the
// procedure for the load mode and ROM generation, and reports.
#include "tarvik.h"

#include "bootloaderdialog.h"
#include "halvorun.h"
#include "hexhelpers.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "linkoperation.h"
#include "loadsteps.h"

#include <QCheckBox>
#include <QMenu>


void Tarvik::loadCode(QString mac, QString address, QString file, int speed)
{
    QTime clock;
    clock.start();
    printElapsed("start code loading timer: ", clock);
    if (busy.load) {
        printError("A load is already running, wait for it to end\r");
        return;
    }
    if (!project) {
        printError("No project loaded, nothing is loaded\r");
        return;
    }
    McuLoad running(this);
    LinkOperation load(this, "Load failed: ");
    const int tech = project->getTechIndex();
    if (!isWireAddress(address)) {
        load.fail(LoadSteps::addressRefusal(address));
        return;
    }

    // The id byte goes into the MCU after the load: refuse a bad one before anything is sent.
    int macValue = -1;
    if (masterSlave) {
        bool ok = false;
        macValue = mac.trimmed().toInt(&ok, 10);
        if (!ok || macValue < 1 || macValue > 254) {
            printError("MAC ADDRESS " + mac + " not accepted, use a number from 1 to 254\r");
            return;
        }
    }

    bool halvo = loadDialog->isLoadToHalvo();
    // FLASH and FLASH_ROM load into the MCU whatever the box says; PROG and
    // the box send the image to the adapter, which Connect must have found.
    const bool flashLoad = loadMode == 1 || loadMode == 2;
    if (flashLoad && halvo) {
        // Said before anything is sent, and the box shows what was done.
        loadDialog->halvoBox->setChecked(false);
        halvo = false;
        printOutput(QString("Info: \"Load to Halvo\" does not apply to load type ") + (loadMode == 1 ? "FLASH" : "FLASH_ROM")
                  + ": the image goes to the MCU's own flash, not to the adapter; the box is unticked");
    }
    const bool toAdapter = loadMode == 4 || halvo;
    // Through the adapter the MCU keeps its clock: the adapter's side of the
    // MCU's line would not follow a new rate.
    const bool viaAdapter = halvoConnected();
    if (toAdapter && !viaAdapter) {
        if (loadMode == 4) {
            load.fail("load type PROG needs the Halvo adapter: tick \"Use Debug Interface\" and Connect through it");
            return;
        }
        // A box left ticked would refuse every upload after this one.
        loadDialog->halvoBox->setChecked(false);
        load.fail("\"Load to Halvo\" needs the Halvo adapter: tick \"Use Debug Interface\" and Connect through "
                  "it; the box is unticked, so the next upload goes to the MCU");
        return;
    }

    // Every road takes the build's counted image.
    QByteArray image;
    if (!LoadSteps::readCountedImage(this, file, &image))
        return;

    // A speed the MCU cannot be set to loads nothing (the adapter keeps the
    // rate Connect gave it).
    const QString refusal =
        toAdapter || viaAdapter ? QString() : LoadSteps::loadSpeedRefusal(tech, speed, serialPort->getBaudRate());
    if (!refusal.isEmpty()) {
        load.fail(refusal);
        return;
    }
    // Through the adapter the boot ROM's greeting may be that of a reset
    // that went on to start the program in flash (Y6, Y7): the boot ROM is
    // asked once before anything is erased.
    if (viaAdapter && !toAdapter && mcuState == 1 && romVersion >= 2 && !HalvoRun::bootRomAnswers(*this)) {
        if (isPortOpen() && !exchangeEnded())
            printError(HalvoRun::noBootRomText("Upload"));
        return;
    }
    if (loadMode == 0 && !halvo) {
        if (tech > 3) {
            if (!LoadSteps::resetMcu(this, QByteArray("\x11\x07\x00", 3), "send reset: ", clock))
                return;
            setMCUState(1);
        }
        if (!requireROMState())
            return;
    } else if (mcuState == 0) {
        load.fail("the MCU is not connected");
        return;
    }

    // A flash load resets the MCU itself, before anything else is asked of
    // it: whatever the program on it does, the boot ROM answers the rest.
    if (flashLoad) {
        if (!LoadSteps::resetMcu(this, QByteArray("\x11\x07", 2), "send reset", clock))
            return;
        setMCUState(1);
    }

    const int previousSpeed = serialPort->getBaudRate();
    const bool switchesSpeed = tech <= 2 && !toAdapter && !viaAdapter;
    if (switchesSpeed && previousSpeed != speed)
        setLoadSpeed(speed);
    if (load.failed())
        return;  // the MCU did not take the load speed
    serialPort->clear(QSerialPort::AllDirections);
    setCursor(Qt::WaitCursor);
    printElapsed("read code: ", clock);
    // The image's record is read while it loads; every way on from here ends
    // in the load's end, which takes the read or drops it.
    project->uploadStarts(file, image);

    bool done;
    if (flashLoad)
        done = loadCodeFlashMode(image, address, file, clock);
    else if (toAdapter)
        done = loadCodeHalvo(image, address, file, clock);
    else if (romVersion >= 2 && romVersion <= 4)
        done = loadCodeMonitor(image, address, file, clock);
    else
        done = loadCodeRomMenu(image, address, file, clock);

    // A reply that timed out is a failed step too: no report, no id write.
    if (done && replyTimedOut)
        LinkOperation::record(this, LinkFault::NoAnswer);
    done = done && !load.failed();
    if (done) {
        // The words placed at the address: the program, not the header before it.
        printOutput("Loaded " + QString::number(LoadSteps::programWordCount(image)) + " line code to " + address);
        // After a flash load the MCU still takes the monitor's commands: the id goes that way.
        if (masterSlave && writeMacAddress(decToHex(QString::number(macValue))))
            printOutput("set MAC ADDRESS to " + mac);
    }
    setCursor(Qt::ArrowCursor);
    // After a fault the MCU is not asked for anything more.
    if (!load.failed() && switchesSpeed && serialPort->getBaudRate() != previousSpeed)
        setLoadSpeed(previousSpeed);
    // The program is in flash, but the boot ROM still answers until Run (or
    // the reset button) starts it.
    if (done && flashLoad && !load.failed())
        setMCUState(1);
    // Every load type installs the record of the program it wrote; a load
    // that did not end leaves the MCU with part of one.
    if (done) {
        setDebugEndedActions();
        programLoaded(file, image);
        // The boot ROM starts the program at its reset when the load wrote
        // the flash header that names it (FLASH, the 3.0 and 4.0 monitors);
        // after the other loads into the MCU what the header names is not
        // known. The adapter's loads leave the MCU as it was.
        const bool headerWritten = (flashLoad && loadMode == 1) || (!flashLoad && romVersion >= 3);
        if (!toAdapter)
            mcuProgram.startsAtReset = headerWritten && LoadSteps::headerStartsProgram(image, address);
    } else {
        programNotLoaded(file);
    }
}

bool Tarvik::writeMacAddress(const QString& id)
{
    // The id word lies in flash: writing is switched on around it.
    bool written;
    if (romVersion >= 2) {
        written = enableFlashWrite();
        const bool on = written;
        written = written && writeMemory("1001f3f0", id);
        if (on) {
            LinkCleanup cleanup(this);
            written = disableFlashWrite() && written;
        }
    } else {
        written = romMenuWrite("1f800004", "40");
        const bool on = written;
        if (written) {
            writeSlaveId(id);
            written = primitiveOk;
        }
        if (on) {
            LinkCleanup cleanup(this);
            written = romMenuWrite("1f800004", "0") && written;
        }
    }
    if (!written)
        printError("MAC ADDRESS not written, the MCU did not answer\r");
    return written;
}
