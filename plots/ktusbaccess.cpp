/*
 * Maps KTUsbAccess onto libusb-1.0 in its default context, mostly one call to one call. The state
 * it keeps is the last device list, whose entries are what callers receive as Device. Such a
 * pointer is usable until the list is freed, so the order is init(), listing, reading ids,
 * opening, and then freeing. An opened handle no longer depends on the list.
 */
#include "ktusbaccess.h"

#include <QThread>

#include <libusb.h>

namespace {

class LibusbAccess : public KTUsbAccess
{
public:
    ~LibusbAccess() override { freeDeviceList(); }

    int init() override { return libusb_init(nullptr); }

    int getDeviceList(QVector<Device>& devices) override
    {
        // Frees the previous list first, which makes Device pointers from an earlier call invalid.
        freeDeviceList();
        devices.clear();
        const ssize_t count = libusb_get_device_list(nullptr, &list);
        if (count < 0) {
            list = nullptr;
            return int(count);
        }
        // The entries are borrowed from list, not copied: the vector holds the same pointers.
        for (ssize_t i = 0; i < count; ++i)
            devices.append(list[i]);
        return int(count);
    }

    void freeDeviceList() override
    {
        // The 1 also drops the list's reference to each device. Clearing the pointer afterwards
        // makes a second call harmless, which the destructor and getDeviceList() rely on.
        if (list)
            libusb_free_device_list(list, 1);
        list = nullptr;
    }

    int getDeviceIds(Device device, quint16& vendor, quint16& product) override
    {
        libusb_device_descriptor desc;
        const int rc = libusb_get_device_descriptor(static_cast<libusb_device*>(device), &desc);
        // On failure vendor and product keep the values the caller gave them.
        if (rc == 0) {
            vendor = desc.idVendor;
            product = desc.idProduct;
        }
        return rc;
    }

    int open(Device device, Handle& handle) override
    {
        // Starts as null, so a failed open hands back a null handle and the caller can tell that
        // there is nothing to close.
        libusb_device_handle* h = nullptr;
        const int rc = libusb_open(static_cast<libusb_device*>(device), &h);
        handle = h;
        return rc;
    }

    void close(Handle handle) override { libusb_close(dev(handle)); }

    int getConfiguration(Handle handle, int& configuration) override
    {
        return libusb_get_configuration(dev(handle), &configuration);
    }
    int setConfiguration(Handle handle, int configuration) override
    {
        return libusb_set_configuration(dev(handle), configuration);
    }
    int kernelDriverActive(Handle handle, int interface) override
    {
        return libusb_kernel_driver_active(dev(handle), interface);
    }
    int detachKernelDriver(Handle handle, int interface) override
    {
        return libusb_detach_kernel_driver(dev(handle), interface);
    }
    int claimInterface(Handle handle, int interface) override { return libusb_claim_interface(dev(handle), interface); }
    int releaseInterface(Handle handle, int interface) override
    {
        return libusb_release_interface(dev(handle), interface);
    }

    int interruptTransfer(Handle handle, unsigned char endpoint, unsigned char* data, int length, int& transferred,
                          unsigned int timeoutMs) override
    {
        return libusb_interrupt_transfer(dev(handle), endpoint, data, length, &transferred, timeoutMs);
    }

    // Returns as soon as the transfer is queued. Completion is noticed later, when libusb handles
    // its events, so the memory has to outlive this call.
    int submitInterruptTransfer(Handle handle, unsigned char endpoint, int length, unsigned int timeoutMs) override
    {
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        if (!transfer)
            return LIBUSB_ERROR_NO_MEM;
        auto* buffer = static_cast<unsigned char*>(calloc(size_t(length), 1));
        // libusb frees the buffer and the transfer once the transfer completes.
        libusb_fill_interrupt_transfer(transfer, dev(handle), endpoint, buffer, length, transferDone, nullptr,
                                       timeoutMs);
        transfer->flags = LIBUSB_TRANSFER_FREE_BUFFER | LIBUSB_TRANSFER_FREE_TRANSFER;
        const int rc = libusb_submit_transfer(transfer);
        // A refused transfer does not complete, so it is freed here; the flag set above makes this
        // free the buffer too.
        if (rc != 0)
            libusb_free_transfer(transfer);
        return rc;
    }

    QString errorName(int code) override { return QString::fromLatin1(libusb_error_name(code)); }
    void sleepMs(int ms) override { QThread::msleep(ulong(ms)); }
    void sleepUs(int us) override { QThread::usleep(ulong(us)); }

private:
    // Does nothing with a completed transfer: its data and status are dropped when libusb frees
    // it.
    static void LIBUSB_CALL transferDone(libusb_transfer*) {}
    static libusb_device_handle* dev(Handle h) { return static_cast<libusb_device_handle*>(h); }

    libusb_device** list = nullptr;
};

} // namespace

KTUsbAccess* createLibusbAccess()
{
    return new LibusbAccess;
}
