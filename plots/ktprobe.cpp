/*
 * Connects to the USB probe and feeds its interrupt data to ordinary QIODevice reads. open()
 * searches for the device and stores its handle; process() then appends what arrives to a buffer
 * that readData() and takeData() empty. process() and close() hold the mutex while they use the
 * handle, so close() can take it away between two transfers, which ends the loop. open() has to
 * succeed before process() starts, or the loop returns at once.
 */
#include "ktprobe.h"

#include <QMutexLocker>

#include <libusb.h>

#include <cstring>

#include "tarvik.h"

KTProbe::KTProbe(Tarvik* mainWindow, QObject* parent) : QIODevice(parent), mainWindow(mainWindow) {}

KTProbe::~KTProbe()
{
    close();
}

// Switch stacks while no device is open: the stored handle belongs to the stack that opened it,
// and close() asks usb() again for the stack to close it with.
void KTProbe::setUsbAccess(KTUsbAccess* a)
{
    access = a;
}

KTUsbAccess* KTProbe::usb()
{
    if (access)
        return access;
    // Created at first need, so an object that was given another stack does not create the libusb
    // one.
    if (!libusb)
        libusb.reset(createLibusbAccess());
    return libusb.get();
}

void KTProbe::send(const QByteArray& text)
{
    if (mainWindow)
        mainWindow->writeData(text, false);
}

void KTProbe::printError(const QString& text)
{
    if (!mainWindow)
        return;
    // The lambda holds this copy of the pointer and not the probe object, so a queued message does
    // not reach back into the probe.
    Tarvik* w = mainWindow;
    // The receive loop reports from its worker thread: the pane is the GUI thread's.
    QMetaObject::invokeMethod(w, [w, text] { w->printError(text); }, Qt::AutoConnection);
}

void KTProbe::printOutput(const QString& text)
{
    if (mainWindow)
        mainWindow->printOutput(text);
}

bool KTProbe::failOpen(KTUsbAccess::Handle handle)
{
    // The list can go before the handle is closed, because libusb keeps an opened device
    // referenced through its handle.
    usb()->freeDeviceList();
    if (handle)
        usb()->close(handle);
    deviceHandle = nullptr;
    send("E");
    return false;
}

bool KTProbe::open(QIODevice::OpenMode mode)
{
    receivedCount = 0;
    if (mode != QIODevice::ReadOnly)
        return false;
    // "P" would land among the commands of an exchange that waits on the MCU.
    if (mainWindow && mainWindow->exchangeBusy("Probe"))
        return false;
    send("P");

    KTUsbAccess* u = usb();
    KTUsbAccess::Device probe = nullptr;
    // The wait comes first in each try and gives the target time to connect after "P". Ten tries
    // can block the calling thread for about ten seconds.
    for (int attempt = 0; attempt < SearchTries && !probe; ++attempt) {
        u->sleepMs(1000);
        if (u->init() != 0) {
            printError("Error: Initializing libusb");
            continue;
        }
        QVector<KTUsbAccess::Device> devices;
        if (u->getDeviceList(devices) <= 0)
            continue;
        for (KTUsbAccess::Device device : qAsConst(devices)) {
            quint16 vendor = 0;
            quint16 product = 0;
            // The ids come from the descriptor: no device is opened to look at it.
            if (u->getDeviceIds(device, vendor, product) != 0)
                continue;
            if (vendor == VendorId && product == ProductId) {
                probe = device;
                break;
            }
        }
        // A match keeps the list alive, since probe is one of its entries and has to stay valid
        // until u->open() has used it.
        if (!probe)
            u->freeDeviceList();
    }
    if (!probe) {
        printOutput("Info: No probe device found");
        deviceHandle = nullptr;
        send("E");
        return false;
    }

    KTUsbAccess::Handle handle = nullptr;
    int configuration = 0;
    if (u->open(probe, handle) != 0 || !handle || u->getConfiguration(handle, configuration) != 0)
        return failOpen(handle);
    if (configuration != 1 && u->setConfiguration(handle, 1) != 0)
        return failOpen(handle);
    // Zero and error codes go on to the claim, whose own result decides.
    if (u->kernelDriverActive(handle, Interface) == 1 && u->detachKernelDriver(handle, Interface) != 0)
        return failOpen(handle);
    const int claim = u->claimInterface(handle, Interface);
    if (claim != 0) {
        printError(u->errorName(claim));
        return failOpen(handle);
    }
    u->freeDeviceList();
    {
        // The handle is stored after the claim has succeeded, so the loop does not get a device
        // that is only half set up.
        QMutexLocker lock(&mutex);
        deviceHandle = handle;
        lastReportedError = 0;
    }
    send("E");
    // Reads go straight to the buffer: what a read leaves stays there.
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void KTProbe::close()
{
    {
        // Waits for a transfer in progress, which has a timeout of 1 ms. Bytes not yet read stay
        // in the buffer, where takeData() can still fetch them.
        QMutexLocker lock(&mutex);
        if (deviceHandle) {
            usb()->releaseInterface(deviceHandle, Interface);
            usb()->close(deviceHandle);
            deviceHandle = nullptr;
            receivedCount = 0;
        }
    }
    QIODevice::close();
}

void KTProbe::process()
{
    KTUsbAccess* u = usb();
    for (;;) {
        unsigned char area[TransferBytes];
        int transferred = 0;
        {
            QMutexLocker lock(&mutex);
            std::memset(area, 0, sizeof area);
            if (!deviceHandle)
                return;
            const int rc = u->interruptTransfer(deviceHandle, Endpoint, area, TransferBytes, transferred, 1);
            if (rc != 0 && rc != LIBUSB_ERROR_TIMEOUT) {
                // Each new kind of failure is reported once; a vanished probe ends the loop.
                if (rc != lastReportedError)
                    printError("usb probe read: " + u->errorName(rc));
                lastReportedError = rc;
                if (rc == LIBUSB_ERROR_NO_DEVICE) {
                    u->close(deviceHandle);
                    deviceHandle = nullptr;
                    return;
                }
            }
            // A timeout is the ordinary idle case. The mutex is let go before the pause, so that
            // readers and close() get their turn.
            if (rc != 0) {
                lock.unlock();
                u->sleepUs(10);
                continue;
            }
            // After a successful read the same failure counts as new and is reported again; a
            // timeout does not reset this.
            lastReportedError = 0;
            receivedCount += transferred;
            buffer.append(reinterpret_cast<const char*>(area), transferred);
        }
        // Emitted outside the lock: a directly connected slot may call read(), which locks the
        // same non-recursive mutex and would deadlock.
        emit readyRead();
        u->sleepUs(10);
    }
}

int KTProbe::getReceivedCount()
{
    QMutexLocker lock(&mutex);
    return receivedCount;
}

qint64 KTProbe::bytesAvailable() const
{
    QMutexLocker lock(&mutex);
    return buffer.size() + QIODevice::bytesAvailable();
}

qint64 KTProbe::readData(char* data, qint64 maxlen)
{
    QMutexLocker lock(&mutex);
    // With 100 bytes buffered and maxlen 64, 64 are copied and 36 stay. An empty buffer gives 0,
    // meaning nothing yet, and not the -1 of an error.
    const int n = int(std::min<qint64>(maxlen, buffer.size()));
    std::memcpy(data, buffer.constData(), size_t(n));
    // What did not fit waits for the next read.
    buffer.remove(0, n);
    return n;
}

qint64 KTProbe::writeData(const char*, qint64)
{
    return 0;
}

QByteArray KTProbe::takeData()
{
    QMutexLocker lock(&mutex);
    QByteArray all;
    // The swap hands over the whole content without copying it and leaves the buffer empty.
    all.swap(buffer);
    return all;
}

// True means that the transfer was accepted, not that data came: its bytes do not pass through the
// buffer or the received count.
bool KTProbe::submitReadTransfer()
{
    QMutexLocker lock(&mutex);
    if (!deviceHandle)
        return false;
    const int rc = usb()->submitInterruptTransfer(deviceHandle, Endpoint, TransferBytes, 1);
    if (rc == 0)
        return true;
    if (rc == LIBUSB_ERROR_NO_DEVICE)
        printError("usb device not found\r");
    else if (rc == LIBUSB_ERROR_BUSY)
        printError("usb device busy\r");
    else
        printError("usb probe transfer: " + usb()->errorName(rc));
    return false;
}
