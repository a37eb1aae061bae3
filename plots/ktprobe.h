#ifndef KTPROBE_H
#define KTPROBE_H

#include <QByteArray>
#include <QIODevice>
#include <QMutex>

#include <memory>

#include "ktusbaccess.h"

class Tarvik;

// A read-only device over the USB probe (vendor 0b6a, product 5346): open asks
// the target to connect the probe ("P" ... "E" on the serial link), finds the
// probe and claims interface 0; process(), run in a worker thread of the
// user's making, reads 64-byte interrupt transfers from endpoint 0x83 into a
// buffer that the ordinary reads take from.
class KTProbe : public QIODevice
{
    Q_OBJECT
public:
    static constexpr quint16 VendorId = 0x0B6A;
    static constexpr quint16 ProductId = 0x5346;
    static constexpr int Interface = 0;
    static constexpr unsigned char Endpoint = 0x83;
    static constexpr int TransferBytes = 64;
    static constexpr int SearchTries = 10;

    explicit KTProbe(Tarvik* mainWindow, QObject* parent = nullptr);
    ~KTProbe() override;

    // Use another USB stack (tests); not owned. nullptr goes back to libusb.
    void setUsbAccess(KTUsbAccess* access);

    bool open(QIODevice::OpenMode mode) override;
    void close() override;
    qint64 bytesAvailable() const override;
    // A stream: no positions, no size.
    bool isSequential() const override { return true; }

    QByteArray takeData();
    bool submitReadTransfer();

    Tarvik* getMainWindow() const { return mainWindow; }
    void setMainWindow(Tarvik* w) { mainWindow = w; }
    qint64 getUserValue() const { return userValue; }
    void setUserValue(qint64 v) { userValue = v; }
    int getPresetValue() const { return presetValue; }
    int getReceivedCount();

public slots:
    // The receive loop; returns once the device is closed (or gone).
    void process();

protected:
    qint64 readData(char* data, qint64 maxlen) override;
    qint64 writeData(const char* data, qint64 len) override;

private:
    KTUsbAccess* usb();
    void send(const QByteArray& text);
    void printError(const QString& text);
    void printOutput(const QString& text);
    // Ends a failed open: the device closed, "E" sent.
    bool failOpen(KTUsbAccess::Handle handle);

    Tarvik* mainWindow;
    mutable QMutex mutex;
    qint64 userValue = 0;
    QByteArray buffer;
    KTUsbAccess::Handle deviceHandle = nullptr;
    int presetValue = 3;
    int receivedCount = 0;
    std::unique_ptr<KTUsbAccess> libusb;
    KTUsbAccess* access = nullptr;
    int lastReportedError = 0;
};

#endif // KTPROBE_H
