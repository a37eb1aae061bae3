// The Upload action and the load dispatcher.
#include "tarvik.h"

#include "kteditor.h"

#include "bootloaderdialog.h"
#include "halvorun.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "loadsteps.h"
#include "prompts.h"
#include "settingsdialog.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTime>

namespace {

// The upload's exchange was ended (Disconnect, the lost port, the window's
// close), or the port is gone meanwhile: which said so; nothing more is
// asked of the MCU or the user.
bool uploadEnded(Tarvik* w)
{
    return w->exchangeEnded() || !w->isPortOpen();
}

// The image a load would read, as a path that opens from anywhere.
QString imagePath(KTProject* project, const QString& file)
{
    return file.isEmpty() || !project ? file : QDir(project->getPath()).filePath(file);
}

} // namespace

void Tarvik::on_actionUpload_triggered()
{
    // Nothing is sent and the state stays while a load runs.
    if (busy.load) {
        printError("A load is already running, wait for it to end\r");
        return;
    }
    if (exchangeBusy("Upload"))
        return;
    if (!project) {
        Prompts::information(this, "No project loaded", "Please load project for upload", QMessageBox::Ok);
        return;
    }
    // The upload places the breakpoints by the lines of the text the user sees.
    KTEditor::catchUpWithDisk(editors);
    // The image is looked at before anything is asked of the user or the
    // MCU: a build that failed offers none (Browse can choose another).
    QString image = project->getBinaryPath();
    if (!image.isEmpty() && !QFileInfo(imagePath(project, image)).isFile()) {
        printError("Upload: the last build wrote no program (" + image
                   + " is not there); build the project again, or choose an image with Browse");
        image.clear();
    }
    const int tech = project->getTechIndex();
    loadDialog->showMacAddress(masterSlave);
    loadDialog->setMacAddress(QString::number(uint(project->getMacAddress())));
    loadDialog->setLoadTarget(project->getTargetAddress(), image);
    if (connectionKind != 1) {
        // T4 to D6 load at the speeds of their clocks, the others at the
        // rate the link runs at.
        const int lineRate = serialPort->getBaudRate();
        if (tech <= 2)
            loadDialog->offerLoadSpeeds(LoadSteps::clockLoadSpeeds(),
                                        LoadSteps::clockLoadSpeeds().contains(lineRate) ? lineRate : 19200);
        else
            loadDialog->offerLoadSpeeds({lineRate}, lineRate);
        loadDialog->showLoadSpeed(true);
    }
    loadDialog->show();
}

void Tarvik::loadFromDialog(const QString& mac, const QString& address, const QString& file, int speed)
{
    if (busy.load) {
        printError("A load is already running, wait for it to end\r");
        return;
    }
    if (exchangeBusy("Upload"))
        return;
    // A file that cannot be read loads nothing: said before the reset box.
    if (file.isEmpty()) {
        printError("Upload: no program image chosen; build the project, or choose an image with Browse");
        return;
    }
    if (!QFileInfo(imagePath(project, file)).isFile()) {
        printError("file " + file + " can not be opened\r");
        return;
    }
    setLoadAddress(address);
    // One exchange from the reset box to the load's end: what ends it
    // (Disconnect, a lost port) ends the load too, and nothing starts after.
    McuExchange exchange(this, "Upload");
    // Over JTAG the flash writer takes every load: the boot ROM is not asked.
    // The adapter's own loads reset nothing and ask for no button; through
    // the adapter every other load needs the MCU's reset button, since no
    // reset request may pass it.
    const int tech = project ? project->getTechIndex() : -1;
    const bool viaAdapter = halvoConnected();
    const bool toAdapter = loadMode == 4 || (loadDialog->isLoadToHalvo() && loadMode != 1 && loadMode != 2);
    // Through the adapter a load into the MCU needs its boot ROM: one that
    // answers takes the load at once; a program that runs or halts (under
    // the debugger too) is left by the MCU's reset button, where it brings
    // the boot ROM (the box below). Where it starts the program in flash
    // again, nothing from here reaches the boot ROM: said at once.
    const bool intoMcuViaAdapter = project && connectionKind != 1 && !toAdapter && viaAdapter;
    if (intoMcuViaAdapter) {
        const QString refused = HalvoRun::reloadRefusal(*this, "Upload");
        if (!refused.isEmpty()) {
            printError(refused);
            return;
        }
    }
    if (project && connectionKind != 1 && !toAdapter
        && (viaAdapter ? mcuState != 1 : loadMode == 3 || (loadMode == 0 && tech <= 3))) {
        // The label keeps what the MCU was doing until it greets: the boot
        // ROM's greeting after the reset sets the state while the box is up.
        const int greeted = greetingsSeen;
        const QMessageBox::StandardButton answer =
            Prompts::information(nullptr, "reset MCU",
                                 "Please push reset button on MCU, then click OK button in this message box",
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
        if (answer != QMessageBox::Ok) {
            printOutput("Upload cancelled: nothing was sent");
            return;
        }
        // Disconnect or a lost port while the box showed: said already.
        if (uploadEnded(this))
            return;
        // The reset started the program in flash: its reset request takes
        // the MCU back to the boot ROM (not through the adapter, which
        // refuses it with the reason).
        if (viaAdapter && greetingsSeen > greeted && !HalvoRun::loadRefusal(*this, "Upload").isEmpty()) {
            printError(HalvoRun::loadRefusal(*this, "Upload"));
            return;
        }
        if (greetingsSeen > greeted && mcuState == 2 && isPortOpen()) {
            QTime clock;
            clock.start();
            if (LoadSteps::resetMcu(this, QByteArray("\x11\x07", 2), "send reset", clock))
                setMCUState(1);
            else if (viaAdapter)
                return;
        }
        if (uploadEnded(this))
            return;
        if (!requireROMState()) {
            // The boot ROM greeted while the "MCU not ready" box showed
            // (the reset came after the box's OK), which closed it.
            if (mcuState == 1 && !uploadEnded(this))
                printOutput("Upload: the MCU answered from its boot ROM only after the reset box was closed; "
                            "nothing was sent, Upload again");
            return;
        }
    }
    uploadProgram(mac, address, file, speed);
}

void Tarvik::uploadProgram(QString mac, QString address, QString file, int speed)
{
    // The exchange that asked for the load was ended meanwhile: it said so.
    if (exchangeEnded())
        return;
    if (connectionKind == 1)
        loadCodeToFlash(mac, address, file, 1500000);
    else
        loadCode(mac, address, file, speed);
}

bool LoadSteps::resetMcu(Tarvik* window, const QByteArray& request, const QString& sentStep, const QTime& clock)
{
    // The adapter takes the reset request for itself (it restarts at 9600
    // and the link loses it): through it the MCU is reset only by its
    // button, after which its boot ROM answers.
    if (window->halvoConnected()) {
        if (window->mcuState == 1)
            return true;
        QString refused = HalvoRun::loadRefusal(*window, "Upload");
        if (refused.isEmpty())
            refused = "Upload: the MCU's boot ROM has not answered through the Halvo adapter, and the reset request "
                      "may not pass it (it would reset the adapter): press the MCU's reset button, then Upload";
        window->printError(refused);
        return false;
    }
    window->writeData(request, false);
    window->printElapsed(sentStep, clock);
    const bool acked = window->waitMemWriteDone();
    window->printElapsed("receive reset ack: ", clock);
    // A wait ended by Disconnect or a lost port is no fault of the MCU's:
    // what ended it has said so. Inside the load the load's last line gives
    // the reason; before it, the reason names Upload.
    if (!acked && window->busy.endedBy.isEmpty() && window->isPortOpen()) {
        const SettingsDialog::Settings s = window->settingsDialog->settings();
        const QString reason =
            HalvoRun::tookResetRequest(*window)
                ? HalvoRun::tickTheBoxText(*window, "Upload")
                : "the MCU did not answer its reset on " + s.name + " at " + QString::number(s.baudRate)
                      + " baud: push the MCU's reset button, then Upload again";
        window->printError(window->linkRun ? reason : "Upload: " + reason);
    }
    return acked;
}

QString LoadSteps::addressRefusal(const QString& address)
{
    return "load address \"" + address + "\" not accepted, use 1 to 8 hexadecimal digits";
}
