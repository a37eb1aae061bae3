// Connect and Disconnect, the Halvo adapter's rate search, the reconnection
// at another rate and the connection kind.
#include "tarvik.h"

#include "bootloaderdialog.h"
#include "console.h"
#include "ktlinkhost.h"
#include "ktserialport.h"
#include "linkoperation.h"
#include "prompts.h"
#include "settingsdialog.h"
#include "tarvikform.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {

// The adapter's rates, in the order they are tried.
QVector<int> halvoCandidates()
{
    QVector<int> rates{38400, 9600};
    for (int rate = 10000; rate <= 38000; rate += 2000)
        rates.append(rate);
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
    const SettingsDialog::Settings s = settingsDialog->settings();
    if (s.baudRate <= 0) {
        Prompts::warning(this, "Error", SettingsDialog::BaudRateRefusal);
        ui->sportstatus->setText("Open error");
        return;
    }
    sportOutput = true;
    serialPort->setSettings(s.name, s.baudRate, s.dataBits, s.parity, s.stopBits, s.flowControl, false);
    if (!serialPort->openPort()) {
        ui->sportstatus->setText("Open error");
        setMCUState(0);
        return;
    }
    connect(serialPort, SIGNAL(uartReadReady(QByteArray)), this, SLOT(writeUartConsole(QByteArray)),
            Qt::QueuedConnection);
    const auto queuedOnce = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(serialPort, &KTSerialPort::gdbReady, this, &Tarvik::updateDebugData, queuedOnce);
    connect(serialPort, &KTSerialPort::skipReady, this, &Tarvik::handleSkip, queuedOnce);
    if (serialPort->thread() != &linkThread)
        serialPort->moveToThread(&linkThread);
    linkThread.start(QThread::InheritPriority);

    sportWindow->setEnabled(true);
    sportWindow->setLocalEchoEnabled(s.localEchoEnabled);
    ui->sportconbtn->setEnabled(false);
    ui->sportdisconbtn->setEnabled(true);
    ui->sportsyncbtn->setEnabled(uartSync);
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
        for (int rate : halvoCandidates()) {
            if (detectHalvoBaud(rate)) {
                found = rate;
                break;
            }
        }
        if (!found) {
            ui->sportstatus->setText("Halvo connection baud rate not match");
            setMCUState(0);
            return;
        }
        writeData(("b" + QString::number(s.baudRate, 16) + "\r").toLocal8Bit(), false);
        pause(30);
        setPortRate(s.baudRate);
        pause(30);
    }
    if (s.comType == "JTAG")
        writeData(ResetRequest, false);
}

bool Tarvik::detectHalvoBaud(int rate)
{
    setPortRate(rate);
    pause(30);
    writeData(ResetRequest, false);
    pause(30);
    sportBuf.clear();
    const int before = 0;
    setPortRate(9600);
    pause(30);
    writeData(ResetRequest, false);
    pause(30);
    const QByteArray received = getSPortBuf();
    if (received.size() > before && received.contains("hello from Halvo")) {
        printOutput("detect Halvo baudrate at " + QString::number(rate));
        return true;
    }
    return false;
}

void Tarvik::on_actionDisconnect_triggered()
{
    linkThread.quit();
    linkThread.wait();
    if (serialPort->isOpen()) {
        disconnect(serialPort, SIGNAL(uartReadReady(QByteArray)), this, SLOT(writeUartConsole(QByteArray)));
        disconnect(serialPort, &KTSerialPort::gdbReady, this, &Tarvik::updateDebugData);
        disconnect(serialPort, &KTSerialPort::skipReady, this, &Tarvik::handleSkip);
        // In state 0 nothing goes to the MCU, not even the adapter's "q".
        if (ui->useDebugInterface->isChecked() && connectionKind == 0 && mcuState != 0)
            writeData(QByteArray("q"), false);
        serialPort->closePort();
    }
    // An exchange that waits ends here: its waits see the closed port.
    if (mcuWaiting > 0 && !exchangeName.isEmpty() && !(linkRun && linkRun->reconnecting > 0)) {
        printOutput(exchangeName + ": ended by Disconnect");
        endedByDisconnect = true;
    }
    if (debugging)
        setDebugEndedActions();
    ui->sportconbtn->setEnabled(true);
    ui->sportdisconbtn->setEnabled(false);
    ui->sportsyncbtn->setEnabled(false);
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
    const QString log = uartLogFile.isOpen() ? uartLogFile.fileName() : QString();
    {
        LinkReconnect passing(this);  // state 0 on the way is no disconnection
        on_actionDisconnect_triggered();
        settingsDialog->setBaudRate(rate);
        on_actionConnect_triggered();
    }
    if (!log.isEmpty()) {
        uartLogFile.setFileName(log);
        uartLogFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }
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
    if (jtagPort != (connectionKind == 1))
        on_actionDisconnect_triggered();
    return true;
}
