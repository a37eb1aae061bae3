#ifndef KTUSBACCESS_H
#define KTUSBACCESS_H

// What the USB probe reader needs of the USB stack: the libusb-1.0 calls it
// makes, with devices and handles as opaque pointers. The program uses the
// libusb implementation; tests give a table of fake devices.

#include <QString>
#include <QVector>

class KTUsbAccess
{
public:
    using Device = void*;
    using Handle = void*;

    virtual ~KTUsbAccess() = default;

    // libusb error codes (negative) or 0.
    virtual int init() = 0;
    // The devices on the bus (a count >= 0) or an error; freeDeviceList
    // releases the last list.
    virtual int getDeviceList(QVector<Device>& devices) = 0;
    virtual void freeDeviceList() = 0;
    virtual int getDeviceIds(Device device, quint16& vendor, quint16& product) = 0;
    virtual int open(Device device, Handle& handle) = 0;
    virtual void close(Handle handle) = 0;
    virtual int getConfiguration(Handle handle, int& configuration) = 0;
    virtual int setConfiguration(Handle handle, int configuration) = 0;
    virtual int kernelDriverActive(Handle handle, int interface) = 0;
    virtual int detachKernelDriver(Handle handle, int interface) = 0;
    virtual int claimInterface(Handle handle, int interface) = 0;
    virtual int releaseInterface(Handle handle, int interface) = 0;
    virtual int interruptTransfer(Handle handle, unsigned char endpoint, unsigned char* data, int length,
                                  int& transferred, unsigned int timeoutMs) = 0;
    // Submits one asynchronous interrupt transfer of length bytes.
    virtual int submitInterruptTransfer(Handle handle, unsigned char endpoint, int length,
                                        unsigned int timeoutMs) = 0;
    virtual QString errorName(int code) = 0;
    // The pauses of the search and the receive loop.
    virtual void sleepMs(int ms) = 0;
    virtual void sleepUs(int us) = 0;
};

// The libusb-1.0 implementation (owned by the caller).
KTUsbAccess* createLibusbAccess();

#endif // KTUSBACCESS_H
