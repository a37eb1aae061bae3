// Services of the command line on the PC side: the serial-port list, the UART
// log file, trace samples for the plots and reading a text file.
#include "tarvik.h"

#include "ktdebugmon.h"
#include "prompts.h"
#include "userfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTextStream>

// Builds text for the output pane from the system's port list, switches the UART log between
// files, hands parsed trace samples to the plot window and loads text files into strings. The log
// functions share uartLogFile: opening a new log first closes the current one. Failures are
// reported to the user here, not passed back as a status.
void Tarvik::listSerialPorts()
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    printOutput(QString::number(ports.size()) + " ports are detected:");
    // These are the platform's standard rates, so each port shows the same list whatever its
    // device supports.
    const QList<qint32> rates = QSerialPortInfo::standardBaudRates();
    for (const QSerialPortInfo& port : ports) {
        // The product ID is printed in decimal: 0x10 shows as 16, and a port without one shows 0.
        QString text = port.description() + "\nMANUFACTURE: " + port.manufacturer() + "\nNAME: " + port.portName()
                       + "\nProduct ID: " + QString::number(port.hasProductIdentifier() ? port.productIdentifier() : 0)
                       + "\nS/N: " + port.serialNumber() + "\nbaudrate:";
        for (qint32 rate : rates)
            text += " " + QString::number(rate);
        printOutput(text);
        printOutput("\n");
    }
}

void Tarvik::openLogFile(QString fileName)
{
    const QFileInfo info(fileName);
    if (info.exists() && !info.isDir()) {
        const QMessageBox::StandardButton answer = Prompts::question(
            this, "Application", QString("%1 already exists.\nDo you want to replace it?").arg(fileName),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            printError("UART log not started, " + fileName + " is kept\n");
            return;
        }
    }
    // Closing waits until the question is settled, so answering No leaves a running log open.
    closeLogFile();
    // A pipe or a device would hold the window up at the open.
    QString reason;
    if (!UserFiles::openLog(uartLogFile, fileName, false, &reason))
        Prompts::warning(this, "Application",
                         QString("Cannot write file %1:\n%2.").arg(QDir::toNativeSeparators(fileName), reason));
}

void Tarvik::closeLogFile()
{
    if (!uartLogFile.isOpen())
        return;
    uartLogFile.flush();
    uartLogFile.close();
}

void Tarvik::readProbeData(QByteArray data)
{
    // "time value" in hexadecimal; any other block is dropped.
    int time = 0;
    int value = 0;
    if (probeWindow && KTDebugMon::parseTraceBlock(data, time, value))
        probeWindow->addTraceData(time, value);
}

// An empty result can mean no name, a failed read or an empty file; of these, the failed read
// alone prints an error.
QString Tarvik::readTextFile(QString fileName)
{
    if (fileName.isEmpty())
        return QString();
    QByteArray bytes;
    QString problem;
    if (!UserFiles::read(fileName, &bytes, &problem, UserFiles::defaultReadLimit, UserFiles::Say::Quiet)) {
        printError("can not open " + fileName + (problem.startsWith(fileName) ? ": " + problem : QString()));
        return QString();
    }
    // "a\r\nb" becomes "a\nb"; a lone "\r" stays.
    return QString::fromUtf8(bytes).replace("\r\n", "\n");
}
