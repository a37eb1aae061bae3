// The USB probe reader: the search, the claim and the receive loop against a
// table of fake devices, the serial "P" ... "E" against the simulated MCU.
#include "monitorrig.h"

#include <QThread>

#include <libusb.h>

#include "ktprobe.h"
#include "persona_monitor.h"

namespace {

// One scripted device: a nonzero error field is returned as it stands by the matching FakeUsb
// call, zero lets the call succeed. The two lists are used up from the front as transfers are
// read.
struct FakeDevice
{
    quint16 vendor;
    quint16 product;
    int descriptorError = 0;
    int openError = 0;
    // The reader wants configuration 1; a device that starts with another value has to be switched
    // before the claim.
    int configuration = 1;
    int setConfigurationError = 0;
    bool kernelDriver = false;
    int claimError = 0;
    // Bytes the probe delivers, one transfer each; an entry of an error code
    // instead of bytes fails that transfer.
    QList<QByteArray> transfers;
    // These are used up before the first entry of transfers, so a device that has both fails first
    // and delivers afterwards.
    QList<int> transferErrors;
};

// A table of fake USB devices behind the device-access seam. Everything it
// was asked is recorded.
class FakeUsb : public KTUsbAccess
{
public:
    // Device and handle pointers are positions in this list, so it must keep its order while one
    // of them is in use.
    QList<FakeDevice> devices;
    int initError = 0;
    int listError = 0;
    // Tests compare these texts word for word, such as "open 2". The queries for the configuration
    // and the kernel driver and the interrupt transfers leave no entry.
    QStringList calls;
    // Sums the milliseconds asked for without sleeping, so a search through all its tries costs
    // the test no real seconds.
    int sleptMs = 0;
    // Indexes of devices opened and not yet closed; an empty set after a close or a failed open
    // proves that no handle was left behind.
    QSet<int> openHandles;
    int submitError = 0;

    int init() override
    {
        calls << "init";
        return initError;
    }
    // A device pointer is its position plus one, so that the first device is not a null pointer:
    // two devices get 1 and 2, and index() turns them back into 0 and 1.
    int getDeviceList(QVector<Device>& list) override
    {
        calls << "list";
        list.clear();
        if (listError)
            return listError;
        for (int i = 0; i < devices.size(); ++i)
            list.append(reinterpret_cast<Device>(quintptr(i + 1)));
        return devices.size();
    }
    void freeDeviceList() override { calls << "free"; }
    // On a descriptor error vendor and product stay as the caller left them.
    int getDeviceIds(Device d, quint16& vendor, quint16& product) override
    {
        const FakeDevice& f = dev(d);
        calls << QString("ids %1").arg(index(d));
        if (f.descriptorError)
            return f.descriptorError;
        vendor = f.vendor;
        product = f.product;
        return 0;
    }
    // The handle is the device pointer itself, so dev() and index() work on both. A refused open
    // is recorded too but adds nothing to openHandles.
    int open(Device d, Handle& handle) override
    {
        calls << QString("open %1").arg(index(d));
        if (dev(d).openError)
            return dev(d).openError;
        handle = d;
        openHandles.insert(index(d));
        return 0;
    }
    void close(Handle h) override
    {
        calls << QString("close %1").arg(index(h));
        openHandles.remove(index(h));
    }
    int getConfiguration(Handle h, int& c) override
    {
        c = dev(h).configuration;
        return 0;
    }
    int setConfiguration(Handle h, int c) override
    {
        // Recorded before the error check, so a refused attempt shows in calls as well.
        calls << QString("set configuration %1").arg(c);
        if (dev(h).setConfigurationError)
            return dev(h).setConfigurationError;
        dev(h).configuration = c;
        return 0;
    }
    int kernelDriverActive(Handle h, int) override { return dev(h).kernelDriver ? 1 : 0; }
    int detachKernelDriver(Handle h, int) override
    {
        calls << "detach";
        // Clearing the flag makes a later kernelDriverActive() answer 0, as after a real detach.
        dev(h).kernelDriver = false;
        return 0;
    }
    int claimInterface(Handle h, int i) override
    {
        calls << QString("claim %1").arg(i);
        return dev(h).claimError;
    }
    int releaseInterface(Handle, int i) override
    {
        calls << QString("release %1").arg(i);
        return 0;
    }
    // Plays the script in a fixed order: first the errors, then the bytes, and a timeout for as
    // long as nothing is left, so an idle device keeps the receive loop turning.
    int interruptTransfer(Handle h, unsigned char endpoint, unsigned char* data, int length, int& transferred,
                          unsigned int) override
    {
        FakeDevice& f = dev(h);
        transferred = 0;
        // 0x83 is endpoint 3 in the device-to-host direction. Any other endpoint or length fails,
        // which pins the reader to 64-byte transfers from it.
        if (endpoint != 0x83 || length != 64)
            return LIBUSB_ERROR_INVALID_PARAM;
        if (!f.transferErrors.isEmpty())
            return f.transferErrors.takeFirst();
        if (f.transfers.isEmpty())
            return LIBUSB_ERROR_TIMEOUT;
        const QByteArray bytes = f.transfers.takeFirst();
        // The size of the entry is copied, not length, so a scripted entry may hold at most 64
        // bytes.
        memcpy(data, bytes.constData(), size_t(bytes.size()));
        transferred = bytes.size();
        return 0;
    }
    // Starts nothing; it records the endpoint in hexadecimal and the length in decimal, so 0x83
    // and 64 give "submit 83 64".
    int submitInterruptTransfer(Handle, unsigned char endpoint, int length, unsigned int) override
    {
        calls << QString("submit %1 %2").arg(endpoint, 0, 16).arg(length);
        return submitError;
    }
    QString errorName(int code) override { return QString::fromLatin1(libusb_error_name(code)); }
    void sleepMs(int ms) override { sleptMs += ms; }
    // Gives up the time slice instead of sleeping and is not counted in sleptMs.
    void sleepUs(int) override { QThread::yieldCurrentThread(); }

    static int index(void* p) { return int(reinterpret_cast<quintptr>(p)) - 1; }
    // Returns a reference, so taking a transfer or changing the configuration lasts in the devices
    // list.
    FakeDevice& dev(void* p) { return devices[index(p)]; }
};

// Carries the ids the search accepts. Tests copy it and change the one field they are about.
const FakeDevice Probe{0x0B6A, 0x5346};

} // namespace

// The macro has to stand at global scope after the complete type, which is why the unnamed
// namespace is closed here and opened again. The QList<FakeDevice> test column needs it.
Q_DECLARE_METATYPE(FakeDevice)

namespace {

// Member order matters: usb is declared before probe and so outlives it, and worker comes last
// because its thread runs probe.process().
struct ProbeRig : MonitorRig
{
    MonitorPersona mcu;
    FakeUsb usb;
    KTProbe probe;
    // The receive loop's worker: the thread ends when the loop returns.
    std::unique_ptr<QThread> worker{QThread::create([this] { probe.process(); })};
    ProbeRig() : probe(w)
    {
        attach(&mcu, 1);
        probe.setUsbAccess(&usb);
    }
    // close() has to come before the unbounded wait(), which would otherwise never return while
    // the loop runs. For a worker that was never started wait() returns at once.
    ~ProbeRig()
    {
        probe.close(); // ends the loop
        worker->wait();
    }
    // Runs the receive loop in a worker until it returns.
    bool runLoop(int boundMs = 3000)
    {
        // Returns false when the loop is still running after boundMs, so a loop that hangs fails
        // the test instead of blocking it.
        worker->start();
        return worker->wait(boundMs);
    }
};

} // namespace

class TestProbe : public QObject
{
    Q_OBJECT

private slots:
    // A failed check here makes Qt Test skip the test functions, so the variable has to be set
    // before the program starts.
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL")); }

    void onlyReadOnly_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("read-write") << int(QIODevice::ReadWrite);
        QTest::newRow("write-only") << int(QIODevice::WriteOnly);
        // An added Text flag is refused as well: the mode has to be plain ReadOnly.
        QTest::newRow("read-only text") << int(QIODevice::ReadOnly | QIODevice::Text);
    }
    // Opened while the window waits on the MCU (a memory read), the probe
    // sends nothing among the read's commands and says why in one line.
    void refusedWhileTheWindowWaits()
    {
        ProbeRig r;
        r.usb.devices << Probe;
        bool tried = false;
        // Starts as true so that only a real refusal by open() can turn it to false.
        bool opened = true;
        // The read's command has reached the MCU: the window waits for its answer.
        QObject::connect(&r.peer, &McuPeer::bytesReceived, [&] {
            // Bytes that arrive before the window waits are passed over, and tried limits the test
            // to one attempt, however many times the signal comes.
            if (tried || r->busy.waits == 0)
                return;
            tried = true;
            opened = r.probe.open(QIODevice::ReadOnly);
        });
        // The lambda has to run inside this call, as tried is checked directly after it.
        r->readMemory("1000010", "1");
        QVERIFY(tried);
        QVERIFY(!opened);
        // Nothing but the read's own command may arrive: neither the "P" nor the "E" of the probe.
        QCOMPARE(r.peer.received(), QByteArray("r1000010 1\r"));
        QVERIFY(r.usb.calls.isEmpty());
        QCOMPARE(r.output().count("Probe: waits for the MCU's answer to a command"), 1);
    }

    void onlyReadOnly()
    {
        ProbeRig r;
        r.usb.devices << Probe;
        QFETCH(int, mode);
        QVERIFY(!r.probe.open(QIODevice::OpenMode(mode)));
        // Gives a stray byte 100 ms to arrive; the refusal has to come before the "P" and before
        // any USB call.
        QVERIFY(!r.peer.waitForBytes(1, 100));
        QVERIFY(r.usb.calls.isEmpty());
    }

    void search_data()
    {
        QTest::addColumn<QList<FakeDevice>>("devices");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("claimed");  // the device opened and claimed
        // Each of these two has one id right and the other wrong, so a search that compared a
        // single id would open it.
        FakeDevice otherVendor{0x1234, 0x5346};
        FakeDevice otherProduct{0x0B6A, 0x0001};
        FakeDevice unreadable = Probe;
        // The ids are right but cannot be read; the expected "open 1" shows that the search goes
        // on to the next device instead of giving up.
        unreadable.descriptorError = LIBUSB_ERROR_IO;
        QTest::newRow("the probe alone") << QList<FakeDevice>{Probe} << true << "open 0";
        QTest::newRow("after two others")
            << QList<FakeDevice>{otherVendor, otherProduct, Probe} << true << "open 2";
        QTest::newRow("unreadable descriptor passed over")
            << QList<FakeDevice>{unreadable, Probe} << true << "open 1";
        QTest::newRow("wrong ids only") << QList<FakeDevice>{otherVendor, otherProduct} << false << "";
        QTest::newRow("empty bus") << QList<FakeDevice>{} << false << "";
    }
    void search()
    {
        ProbeRig r;
        QFETCH(QList<FakeDevice>, devices);
        QFETCH(bool, found);
        QFETCH(QString, claimed);
        r.usb.devices = devices;
        QCOMPARE(r.probe.open(QIODevice::ReadOnly), found);
        QCOMPARE(r.probe.isOpen(), found);
        // The "E" is the last byte expected, so once it is there the whole exchange can be
        // compared. It follows the "P" whether or not a device was found.
        QVERIFY(r.peer.waitForReceived("E"));
        QCOMPARE(r.peer.received(), QByteArray("PE"));
        // The ids come from descriptors: only the probe is ever opened.
        const QStringList opens = r.usb.calls.filter(QRegularExpression("^open"));
        QCOMPARE(opens, claimed.isEmpty() ? QStringList() : QStringList({claimed}));
        if (found) {
            QVERIFY(r.usb.calls.contains("claim 0"));
            // One try sleeps 1000 ms, even if the device is there at once.
            QCOMPARE(r.usb.sleptMs, 1000);
        } else {
            // Each try starts with its own init, so a failed search shows SearchTries of them and
            // 1000 ms of sleep for each.
            QCOMPARE(r.usb.calls.count("init"), KTProbe::SearchTries);
            QCOMPARE(r.usb.sleptMs, 1000 * KTProbe::SearchTries);
            QVERIFY(r.output().contains("Info: No probe device found"));
        }
        r.probe.close();
        QVERIFY(r.usb.openHandles.isEmpty());
    }

    void libusbUnavailable()
    {
        ProbeRig r;
        r.usb.devices << Probe;
        // The device is on the bus, yet the failing init keeps the search from it; the error is
        // printed once per try and the "E" is still sent.
        r.usb.initError = LIBUSB_ERROR_OTHER;
        QVERIFY(!r.probe.open(QIODevice::ReadOnly));
        QCOMPARE(r.output().count("Error: Initializing libusb"), KTProbe::SearchTries);
        QVERIFY(r.output().contains("Info: No probe device found"));
        QVERIFY(r.peer.waitForReceived("E"));
    }

    void setUp_data()
    {
        QTest::addColumn<int>("configuration");
        QTest::addColumn<int>("setError");
        QTest::addColumn<bool>("kernelDriver");
        QTest::addColumn<int>("claimError");
        QTest::addColumn<bool>("opened");
        QTest::newRow("configured already") << 1 << 0 << false << 0 << true;
        QTest::newRow("configuration set") << 0 << 0 << false << 0 << true;
        // A refused configuration makes open() fail, unlike the row above, where the switch from 0
        // to 1 succeeds.
        QTest::newRow("configuration refused") << 0 << int(LIBUSB_ERROR_BUSY) << false << 0 << false;
        QTest::newRow("kernel driver detached") << 1 << 0 << true << 0 << true;
        QTest::newRow("interface claimed elsewhere") << 1 << 0 << false << int(LIBUSB_ERROR_BUSY) << false;
    }
    void setUp()
    {
        ProbeRig r;
        FakeDevice d = Probe;
        QFETCH(int, configuration);
        QFETCH(int, setError);
        QFETCH(bool, kernelDriver);
        QFETCH(int, claimError);
        QFETCH(bool, opened);
        d.configuration = configuration;
        d.setConfigurationError = setError;
        d.kernelDriver = kernelDriver;
        d.claimError = claimError;
        r.usb.devices << d;
        QCOMPARE(r.probe.open(QIODevice::ReadOnly), opened);
        // The switch is made exactly when the device is not in configuration 1 already; the next
        // check holds the detach to the same rule.
        QCOMPARE(r.usb.calls.contains("set configuration 1"), configuration != 1);
        QCOMPARE(r.usb.calls.contains("detach"), kernelDriver);
        // A failure after the device was opened has to close it again.
        if (!opened)
            QVERIFY(r.usb.openHandles.isEmpty());
        if (claimError)
            QVERIFY(r.output().contains("LIBUSB_ERROR_BUSY"));
        QVERIFY(r.peer.waitForReceived("E"));
        QCOMPARE(r.peer.received(), QByteArray("PE"));
    }

    // Bytes beyond the caller's buffer wait for the next read.
    void receiveLoop()
    {
        ProbeRig r;
        FakeDevice d = Probe;
        // Byte i has the value i, so a lost, doubled or reordered byte shows in the comparisons
        // below.
        QByteArray first(64, 'a');
        for (int i = 0; i < 64; ++i)
            first[i] = char(i);
        d.transfers << first << QByteArray("tail");
        r.usb.devices << d;
        QVERIFY(r.probe.open(QIODevice::ReadOnly));
        QSignalSpy ready(&r.probe, &QIODevice::readyRead);
        // The loop ends when the device is closed; close it once all arrived.
        r.worker->start();
        // 64 bytes of the first transfer and 4 of "tail" make 68. Afterwards the loop only meets
        // timeouts until close().
        QTRY_COMPARE(r.probe.getReceivedCount(), 68);
        QCOMPARE(r.probe.bytesAvailable(), qint64(68));
        char buf[10];
        QCOMPARE(r.probe.read(buf, 10), qint64(10));
        QCOMPARE(QByteArray(buf, 10), first.left(10));
        QCOMPARE(r.probe.bytesAvailable(), qint64(58));
        // 10 of the 68 bytes are gone, so 54 of the first transfer and the 4 of the second remain,
        // in order and without a seam.
        QCOMPARE(r.probe.readAll(), first.mid(10) + "tail");
        // An open device with nothing buffered gives 0, not the -1 of an error.
        QCOMPARE(r.probe.read(buf, 10), qint64(0));
        r.probe.close();
        QVERIFY(r.worker->wait(3000));
        QVERIFY(r.usb.calls.contains("release 0"));
        QVERIFY(r.usb.openHandles.isEmpty());
        QVERIFY(ready.size() >= 2);
        QCOMPARE(r.probe.getReceivedCount(), 0);
    }

    // Transfer errors are reported (once each in a row); a vanished probe
    // ends the loop.
    void transferErrors()
    {
        ProbeRig r;
        FakeDevice d = Probe;
        // Two equal errors in a row have to give one line, and the third has to end the loop.
        d.transferErrors << LIBUSB_ERROR_PIPE << LIBUSB_ERROR_PIPE << LIBUSB_ERROR_NO_DEVICE;
        r.usb.devices << d;
        QVERIFY(r.probe.open(QIODevice::ReadOnly));
        // The test does not call close() here: the loop has to return because the device is gone,
        // and the handle has to be closed by then.
        QVERIFY(r.runLoop());
        QTRY_VERIFY(r.output().contains("usb probe read: LIBUSB_ERROR_NO_DEVICE"));
        QCOMPARE(r.output().count("LIBUSB_ERROR_PIPE"), 1);
        QVERIFY(r.usb.openHandles.isEmpty());
    }

    void closedDevice()
    {
        ProbeRig r;
        r.probe.close(); // not open: only the base
        QVERIFY(r.usb.calls.isEmpty());
        QVERIFY(r.runLoop(1000)); // returns at once
        char buf[4];
        QCOMPARE(r.probe.bytesAvailable(), qint64(0));
        QCOMPARE(r.probe.takeData(), QByteArray());
        QVERIFY(!r.probe.submitReadTransfer());
        // QIODevice answers -1 for a write to a device that is not open for writing.
        QCOMPARE(r.probe.write("x", 1), qint64(-1)); // not open for writing
        Q_UNUSED(buf);
        QCOMPARE(r.probe.getPresetValue(), 3);
        r.probe.setUserValue(42);
        QCOMPARE(r.probe.getUserValue(), qint64(42));
    }

    void asynchronousTransfer_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("submitted") << 0 << "";
        // This code and the busy one have messages of their own; the last row stands for the rest,
        // which are reported by their libusb name.
        QTest::newRow("no device") << int(LIBUSB_ERROR_NO_DEVICE) << "usb device not found";
        QTest::newRow("busy") << int(LIBUSB_ERROR_BUSY) << "usb device busy";
        QTest::newRow("other") << int(LIBUSB_ERROR_IO) << "LIBUSB_ERROR_IO";
    }
    void asynchronousTransfer()
    {
        ProbeRig r;
        r.usb.devices << Probe;
        QVERIFY(r.probe.open(QIODevice::ReadOnly));
        QFETCH(int, error);
        QFETCH(QString, message);
        r.usb.submitError = error;
        QCOMPARE(r.probe.submitReadTransfer(), error == 0);
        // The fake records the call before it returns the error, so this holds for the failing
        // rows too.
        QVERIFY(r.usb.calls.contains("submit 83 64"));
        if (!message.isEmpty())
            QVERIFY(r.output().contains(message));
    }
};

QTEST_MAIN(TestProbe)
#include "test_probe.moc"
