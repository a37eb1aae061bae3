// Connect and Disconnect, the Halvo adapter's rate search, the reconnection
// at another rate and the connection kind.
#include "tarvik.h"

#include "bootloaderdialog.h"
#include "console.h"
#include "globals.h"
#include "halvorun.h"
#include "ktlinkhost.h"
#include "ktserialport.h"
#include "linkoperation.h"
#include "prompts.h"
#include "settingsdialog.h"
#include "tarvikform.h"
#include "userfiles.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

namespace {

// The adapter's rates, in the order they are tried. Each try ends with a
// reset at 9600, so an adapter that already listens at 9600 answers the
// first try: 9600 goes first, so that the rate reported is the one it had.
// Connect leaves the adapter at the port's rate: that rate comes next, and
// every rate the serial settings offer after the adapter's own, so that an
// adapter left by an earlier Connect (of this process or another) is found.
QVector<int> halvoCandidates(int portRate)
{
    QVector<int> rates{9600};
    const auto add = [&rates](int rate) {
        if (rate > 0 && !rates.contains(rate))
            rates.append(rate);
    };
    add(portRate);
    add(38400);
    for (int rate = 10000; rate <= 38000; rate += 2000)
        add(rate);
    for (int rate : baudRateValues)
        add(rate);
    return rates;
}

const QByteArray ResetRequest("\x11\x07", 2);

} // namespace

void Tarvik::setPortRate(int rate)
{
    serialPort->getSerialPort()->setBaudRate(rate, QSerialPort::AllDirections);
}

void Tarvik::on_actionConnect_triggered()
{
    // Connect goes between exchanges; a load's change of rate reconnects.
    if (!(linkRun && linkRun->reconnecting > 0) && exchangeBusy("Connect"))
        return;
    const SettingsDialog::Settings s = settingsDialog->settings();
    if (s.baudRate <= 0) {
        Prompts::warning(this, "Error", SettingsDialog::BaudRateRefusal);
        ui->sportstatus->setText("Open error");
        return;
    }
    sportOutput = true;
    // The MCU found at the port may not be the one the last load wrote: what
    // its boot ROM starts at a reset is not known (a load's change of rate
    // keeps it).
    if (!(linkRun && linkRun->reconnecting > 0))
        mcuProgram.startsAtReset = false;
    serialPort->setSettings(s.name, s.baudRate, s.dataBits, s.parity, s.stopBits, s.flowControl, false);
    if (!serialPort->openPort()) {
        ui->sportstatus->setText("Open error");
        setMCUState(0);
        return;
    }
    connect(serialPort, &KTSerialPort::uartTextReady, this, &Tarvik::writeUartPieces, Qt::QueuedConnection);
    const auto queuedOnce = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(serialPort, &KTSerialPort::gdbReady, this, &Tarvik::updateDebugData, queuedOnce);
    connect(serialPort, &KTSerialPort::skipReady, this, &Tarvik::handleSkip, queuedOnce);
    if (serialPort->thread() != &linkThread)
        serialPort->moveToThread(&linkThread);
    linkThread.start(QThread::InheritPriority);

    sportWindow->setEnabled(true);
    sportWindow->setLocalEchoEnabled(s.localEchoEnabled);
    ui->sportstatus->setText(QString(connectionKind == 0 ? "UART Connected to %1 : %2, %3, %4, %5, %6"
                                                         : "JTAG Connected to %1 : %2, %3, %4, %5, %6")
                                 .arg(s.name, s.stringBaudRate, s.stringDataBits, s.stringParity,
                                      s.stringStopBits, s.stringFlowControl));
    if (mcuState == 0)
        setMCUState(4);
    else
        updateControls();

    if (ui->useDebugInterface->isChecked() && connectionKind == 0) {
        int found = 0;
        const int heard = mcuState;
        for (int rate : halvoCandidates(s.baudRate)) {
            if (detectHalvoBaud(rate)) {
                found = rate;
                break;
            }
            // The MCU's own greeting: nothing sits between it and the PC.
            if (mcuState != heard)
                break;
        }
        if (!found) {
            const QString reason =
                mcuState != heard
                    ? QString("Connect: the MCU answers on %1 without the Halvo adapter: untick \"Use Debug "
                              "Interface\", then Connect to it directly")
                    : QString("Connect: no Halvo adapter answered on %1 at any rate it may listen at (9600 to "
                              "38400 and the serial settings' rates): reset the Halvo adapter (power it off and "
                              "on), then Connect; or check the port, or untick \"Use Debug Interface\" to connect "
                              "to the MCU directly");
            // Nothing found to talk to: the port goes, Connect is offered again.
            setMCUState(0);
            on_actionDisconnect_triggered();
            ui->sportstatus->setText("Halvo connection baud rate not match");
            printError(reason.arg(s.name));
            return;
        }
        halvoFound = true;
        writeData(("b" + QString::number(s.baudRate, 16) + "\r").toLocal8Bit(), false);
        pause(30);
        setPortRate(s.baudRate);
        pause(30);
    }
    if (s.comType == "JTAG")
        writeData(ResetRequest, false);
}

namespace {
// How long the search waits for the adapter's greeting after its reset.
constexpr int HalvoGreetingBoundMs = 300;

// The reset request at 9600 into an emptied receive buffer: whether the
// adapter greets. It greets at once after the reset; on a busy machine its
// greeting reaches the window later: it is waited for (bounded), or the
// search takes the next rate while it arrives (and the adapter, which
// listens at 9600 from its reset on, is found at a rate it is not at).
bool halvoGreetsAt9600(Tarvik* w)
{
    w->clearSPortBuf();
    w->setPortRate(9600);
    w->pause(30);
    w->writeData(ResetRequest, false);
    QElapsedTimer waited;
    waited.start();
    QByteArray received;
    do {
        w->pause(10);
        received = w->getSPortBuf();
    } while (!received.contains("hello from Halvo") && waited.elapsed() < HalvoGreetingBoundMs);
    return received.contains("hello from Halvo");
}
} // namespace

bool Tarvik::detectHalvoBaud(int rate)
{
    setPortRate(rate);
    pause(30);
    writeData(ResetRequest, false);
    pause(30);
    if (halvoGreetsAt9600(this)) {
        printOutput("detect Halvo baudrate at " + QString::number(rate));
        return true;
    }
    return false;
}

bool HalvoRun::tookResetRequest(Tarvik& w)
{
    if (w.connectionKind != 0 || w.halvoConnected() || !w.isPortOpen() || !w.busy.endedBy.isEmpty())
        return false;
    // The adapter took the reset request for itself and listens at 9600
    // since: asked there once, then the port goes back to its rate. A cleanup
    // step: the operation's missing answer stops no write of it.
    LinkCleanup asking(&w);
    const bool greeted = halvoGreetsAt9600(&w);
    w.setPortRate(w.serialPort->getBaudRate());
    w.pause(30);
    return greeted;
}

bool Tarvik::halvoConnected() const
{
    return halvoFound && connectionKind == 0 && serialPort->isOpen();
}

void Tarvik::on_actionDisconnect_triggered()
{
    disconnectLink(false);
}

void Tarvik::disconnectLink(bool lostPort)
{
    linkThread.quit();
    linkThread.wait();
    if (serialPort->isOpen()) {
        disconnect(serialPort, &KTSerialPort::uartTextReady, this, &Tarvik::writeUartPieces);
        disconnect(serialPort, &KTSerialPort::gdbReady, this, &Tarvik::updateDebugData);
        disconnect(serialPort, &KTSerialPort::skipReady, this, &Tarvik::handleSkip);
        // In state 0 nothing goes to the MCU, not even the adapter's "q".
        if (ui->useDebugInterface->isChecked() && connectionKind == 0 && mcuState != 0)
            writeData(QByteArray("q"), false);
        serialPort->closePort();
    }
    halvoFound = false;
    // An exchange under way ends here: its waits see the closed port. A lost
    // port has been said by the link.
    if (!(linkRun && linkRun->reconnecting > 0))
        endExchange(lostPort ? "the lost port" : "Disconnect");
    if (debugging)
        setDebugEndedActions();
    ui->sportstatus->setText("Disconnected");
    closeLogFile();
    setMCUState(0);
}

void Tarvik::reconnectAt(int rate)
{
    const int kept = mcuState;
    const bool session = debugging;  // the MCU keeps it across a change of rate
    const int phase = debugPhase;
    // The UART log goes on across a change of rate.
    const QString log = UserFiles::logPath(uartLogFile);
    {
        LinkReconnect passing(this);  // state 0 on the way is no disconnection
        on_actionDisconnect_triggered();
        settingsDialog->setBaudRate(rate);
        on_actionConnect_triggered();
    }
    // Opened again with the first open's check: what took the file's place
    // meanwhile (a pipe, a device) ends the log with a word.
    QString reason;
    if (!log.isEmpty() && !UserFiles::openLog(uartLogFile, log, true, &reason))
        printError("UART log stopped, " + log + " can not be written again: " + reason + "\n");
    // A port that does not open again leaves the link disconnected.
    if (serialPort->isOpen()) {
        debugging = session;
        debugPhase = phase;
        setMCUState(kept);
    } else {
        setMCUState(0);
    }
}

void Tarvik::setConnectionKind(int kind)
{
    connectionKind = kind;
    if (kind == 1) {
        loadDialog->offerLoadSpeeds({1500000}, 1500000);
        loadDialog->showLoadSpeed(false);
        settingsDialog->checkCOM(0);
        return;
    }
    // Upload offers the speeds of the project's technology in the row.
    loadDialog->showLoadSpeed(true);
    settingsDialog->checkCOM(1);
}

bool Tarvik::checkPortKind()
{
    if (!serialPort->isOpen())
        return true;
    const bool jtagPort = settingsDialog->comType() == "JTAG";
    if (jtagPort != (connectionKind == 1)) {
        const QString port = settingsDialog->settings().name;
        on_actionDisconnect_triggered();
        printError(QString("The project connects over %1: the %2 link on %3 is closed, Connect again")
                       .arg(connectionKind == 1 ? "JTAG" : "UART", jtagPort ? "JTAG" : "UART", port));
    }
    return true;
}
