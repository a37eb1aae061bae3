#ifndef KTSERIALPORT_H
#define KTSERIALPORT_H

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QSerialPort>
#include <QVector>

#include <memory>

#include "ktlinkdecoder.h"
#include "ktlinkhost.h"

class QTimer;
class Tarvik;

// The serial link to the MCU or the Halvo adapter: the port and its settings,
// the single place where bytes leave the PC (packet framing, flash pacing,
// log echo) and the receive decoder.
class KTSerialPort : public QObject
{
    Q_OBJECT
public:
    explicit KTSerialPort(Tarvik* mainWindow, QObject* parent = nullptr);
    ~KTSerialPort() override;

    // Answer for the main window with another host (tests); nullptr goes back
    // to the main window's own.
    void setHost(KTLinkHost* host);

    void setSettings(QString portName, int baudRate, int dataBits, int parity, int stopBits,
                     int flowControl, bool flag = false);
    bool openPort();
    bool isOpen();
    void closePort();
    bool clear(QSerialPort::Directions directions);

    void resetState();
    void resetPacketState();
    int getBaudRate();
    void setBaudRate(int baud);
    int getLastToken();
    void setLastToken(int token);
    QSerialPort* getSerialPort();
    QByteArray readAll();
    bool isWindowFull();
    QByteArray getUartLine();
    const KTLinkDecoder& getDecoder() const { return decoder; }
    QString getPortName() const { return portName; }
    // A greeting came: true when it answers a reset request (0x11 0x07)
    // that went out within boundMs and no greeting answered yet.
    bool takeResetRequest(int boundMs)
    {
        const bool asked = sinceReset.isValid() && sinceReset.elapsed() < boundMs;
        sinceReset.invalidate();
        return asked;
    }

    // Rate scan (ktserialport_scan.cpp): opens the port at rising rates until
    // the MCU greets after a reset; the rate found, or 0. Closed afterwards.
    int scanBaudRate(int startRate);
    int scanWaitMs = 5000; // bound of the wait for the MCU's text at one rate

    // Bytes per port write for flash data: fewer as the rate grows, never 0.
    static int flashChunkSize(int baud, bool jtag);

    // The port's read buffer (50000 bytes from openPort); a small one (a rate
    // search reads byte by byte) turns the read hold below off.
    void setReadBufferSize(qint64 size);

    // A stream of text is read in pieces, not a wakeup per line: after a read
    // the port gathers what follows for `ms` before the next one (0: every
    // read at once). Reads stay immediate for `answerMs` after a write, and a
    // write ends a hold at once, so that an answer is read as it comes. A
    // hold under way ends `ms` from now. Without a call the hold is
    // DefaultReadHoldMs, shorter at a rate that would bring more than
    // HeldBytes in it.
    void setReadHold(int ms, int answerMs = DefaultAnswerMs);
    bool isReadHeld() const { return holding; }
    static constexpr int DefaultReadHoldMs = 50;
    static constexpr int DefaultAnswerMs = 250;
    // Half of the system's terminal line buffer (4 KB on Linux): a hold never
    // lets the driver fill it and throttle a device that has no flow control.
    static constexpr int HeldBytes = 2048;
    // The default hold at a rate in baud.
    static int defaultReadHoldMs(int baud);

public slots:
    void writeData(QByteArray data, bool toFlash = false);
    void handleSPortError(QSerialPort::SerialPortError error);
    void readData();

signals:
    void memWriteDone();
    void memReadReady();
    void uartReadReady(QByteArray data);
    // The pieces of uartReadReady that came together (a read's text, up to
    // anything else it carried), emitted before them: one queued call where
    // a line each would be one event each.
    void uartTextReady(QByteArrayList pieces);
    void traceReadReady(QByteArray data);
    void gdbReady();
    void skipReady();
    void flashBlockEraseReady();

private:
    // A decoder output, handed on once the link mutex is released.
    class DecoderClient;
    friend class DecoderClient;
    struct Event
    {
        enum Kind { MemData, State, Monitor, Log, Error, MemWrite, MemRead, Uart, Trace, Gdb, Skip, Erase };
        Kind kind;
        QByteArray data;
        int value = 0;
        const char* colour = nullptr;
    };

    KTLinkHost* activeHost();
    void deliver(QVector<Event>& events);
    void connectPort();
    void replacePort();
    void portGone();
    void handleLostPort();
    void log(const QByteArray& text, const char* colour);
    void holdReading();
    void resumeReading();
    void readTakenBytes();

    Tarvik* mainWindow;
    QMutex mutex;
    QSerialPort* port;
    KTLinkDecoder decoder;
    QString portName;
    int baudRate = 9600;
    int dataBits = QSerialPort::Data8;
    int parity = QSerialPort::NoParity;
    int stopBits = QSerialPort::OneStop;
    int flowControl = QSerialPort::NoFlowControl;
    bool flag = false;

    std::unique_ptr<DecoderClient> decoderClient;
    std::unique_ptr<KTLinkHost> mainWindowHost;
    KTLinkHost* testHost = nullptr;
    QVector<Event> pending;
    bool portLost = false;     // the device is gone; closePort replaces the port
    bool lossPending = false;  // the lost-port handling is queued
    int readErrors = 0;        // read errors since the last data
    qint64 readBufferSize = 50000;
    int readHoldMs = DefaultReadHoldMs;
    bool holdFollowsRate = true; // until setReadHold
    int answerMs = DefaultAnswerMs;
    bool holding = false;      // the port's buffer is made full so that it stops reading
    QElapsedTimer sinceWrite;
    QElapsedTimer sinceReset;
    std::unique_ptr<QTimer> readHold; // in the port's thread
};

#endif // KTSERIALPORT_H
