// The rate scan: open the link at rising rates until the MCU greets after a reset.
#include "ktserialport.h"

#include "prompts.h"
#include "tarvik.h"

#include <QEventLoop>
#include <QTimer>

// Each of up to 20 rounds opens the port at the member baudRate, asks for a reset and searches the
// text heard for a greeting. On success baudRate keeps the found rate for the next openPort; after
// a failed scan it stays at the last raised value.
int KTSerialPort::scanBaudRate(int startRate)
{
    PromptRecord box;
    box.text = "Scan UART BaudRate";
    box.informativeText = "Please click OK then reset target MCU!";
    box.buttons = QMessageBox::Ok;
    const auto output = [this](const QString& text) {
        if (mainWindow)
            mainWindow->printOutput(text);
    };
    baudRate = startRate;
    for (int tries = 20; tries > 0; --tries) {
        output("test baudrate: " + QString::number(baudRate));
        if (openPort()) {
            QByteArray heard;
            QEventLoop loop;
            QTimer bound;
            bound.setSingleShot(true);
            connect(&bound, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
            // Connected before the box shows, so text that comes while it is open is gathered too.
            const QMetaObject::Connection text = connect(this, &KTSerialPort::uartReadReady, &loop,
                [&heard, &loop](QByteArray piece) {
                    heard += piece;
                    loop.quit();
                }, Qt::QueuedConnection);
            Prompts::box(box);
            // Started only after the box closes, so the user's time there does not shorten the
            // wait.
            bound.start(scanWaitMs);
            // The user's input waits until the scan's wait has ended.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            disconnect(text);
            // Must come before closePort, which resets the decoder.
            heard += getUartLine();
            if (heard.contains("hello from MCU") || heard.contains("Bootloader V1.11")
                || heard.contains("Bootloader V1.12") || heard.contains('\xa5')) {
                output("find baudrate: " + QString::number(baudRate));
                closePort();
                return baudRate;
            }
            closePort();
        }
        // A failed open uses up a try too. The fraction is dropped: 9600 gives 10080, 10584, then
        // 11113.
        baudRate = int(baudRate * 1.05);
    }
    return 0;
}
