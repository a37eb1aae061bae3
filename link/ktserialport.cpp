#include "ktserialport.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <chrono>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

#include "prompts.h"

namespace {

const char* const Green = "green";
const char* const Red = "red";

// Answers while neither the main window nor a test gives a host.
class DefaultHost : public KTLinkHost
{
public:
    bool usePortIds() override { return false; }
    bool isUartSync() override { return false; }
    int getPortId() override { return 0x20; }
    int getRecvPortId() override { return 0x20; }
    bool isWriteAck() override { return true; }
    int getConnectionKind() override { return 0; }
    void writeMemReadData(const QByteArray&) override {}
    void setMCUState(int) override {}
    void setDebugMonitorActive(bool) override {}
    void printLog(const QString&, const QString&) override {}
    void printError(const QString&) override {}
    QWidget* dialogParent() override { return nullptr; }
    void disconnectLink() override {}
};

DefaultHost defaultHost;

// Read errors in a row, without data between them, that mean the far end is
// gone (a pseudo-terminal whose master closed reports them without end).
const int LostPortReadErrors = 3;

// A read buffer at least this large is one a stream may be gathered in; a
// smaller one is read as it comes.
const qint64 HoldableBufferSize = 4096;

// The control sequences that the log shows by a tag.
const char* controlTag(const QByteArray& data)
{
    if (data == QByteArray("\x11\x07", 2))
        return "<Reset>";
    if (data == QByteArray("\x11\x12", 2))
        return "<Interrupt>";
    if (data == QByteArray("\x04", 1) || data == QByteArray("\x13", 1))
        return "<load_start>";
    if (data == QByteArray("\x14", 1))
        return "<debug_start>";
    if (data == QByteArray("\x15", 1))
        return "<debug_end>";
    return nullptr;
}

} // namespace

// The decoder's questions go to the host at once; what it hands on waits in
// the event list until the link mutex is released.
class KTSerialPort::DecoderClient : public KTDecoderClient
{
public:
    explicit DecoderClient(KTSerialPort* link) : link(link) {}

    bool usePortIds() override { return link->activeHost()->usePortIds(); }
    bool isUartSync() override { return link->activeHost()->isUartSync(); }
    int getPortId() override { return link->activeHost()->getPortId(); }
    int getRecvPortId() override { return link->activeHost()->getRecvPortId(); }
    bool isWriteAck() override { return link->activeHost()->isWriteAck(); }

    void writeMemReadData(const QByteArray& data) override { add(Event::MemData, data); }
    void setMCUState(int state) override { add(Event::State, {}, state); }
    void setDebugMonitorActive(bool on) override { add(Event::Monitor, {}, on); }
    void echo(const QByteArray& bytes, const char* colour) override
    {
        Event e{Event::Log, QByteArray(bytes.constData(), bytes.size()), 0, colour};
        link->pending.append(e);
    }
    void memWriteDone() override { add(Event::MemWrite); }
    void memReadReady() override { add(Event::MemRead); }
    void uartReadReady(const QByteArray& data) override { add(Event::Uart, data); }
    void traceReadReady(const QByteArray& data) override { add(Event::Trace, data); }
    void gdbReady() override { add(Event::Gdb); }
    void skipReady() override { add(Event::Skip); }
    void flashBlockEraseReady() override { add(Event::Erase); }

private:
    void add(Event::Kind kind, const QByteArray& data = QByteArray(), int value = 0)
    {
        link->pending.append(Event{kind, data, value, nullptr});
    }

    KTSerialPort* link;
};

KTSerialPort::KTSerialPort(Tarvik* mainWindow, QObject* parent)
    : QObject(parent), mainWindow(mainWindow), port(new QSerialPort()),
      decoderClient(new DecoderClient(this))
{
    if (mainWindow)
        mainWindowHost.reset(createMainWindowLinkHost(mainWindow));
    decoder.setClient(decoderClient.get());
    readHold.reset(new QTimer());
    readHold->setSingleShot(true);
    connect(readHold.get(), &QTimer::timeout, this, [this] {
        resumeReading();
        readTakenBytes();
    }, Qt::DirectConnection);
    resetState();
    connectPort();
}

KTSerialPort::~KTSerialPort()
{
    readHold->stop();
    readHold->disconnect(this);
    QMutexLocker lock(&mutex);
    port->disconnect(this);
    port->close();
    delete port;
}

void KTSerialPort::setHost(KTLinkHost* host)
{
    testHost = host;
}

KTLinkHost* KTSerialPort::activeHost()
{
    if (testHost)
        return testHost;
    if (mainWindowHost)
        return mainWindowHost.get();
    return &defaultHost;
}

void KTSerialPort::connectPort()
{
    connect(port, &QSerialPort::errorOccurred, this, &KTSerialPort::handleSPortError, Qt::DirectConnection);
    connect(port, &QSerialPort::readyRead, this, &KTSerialPort::readData, Qt::DirectConnection);
}

void KTSerialPort::setSettings(QString portName, int baudRate, int dataBits, int parity, int stopBits,
                               int flowControl, bool flag)
{
    QMutexLocker lock(&mutex);
    this->portName = portName;
    this->baudRate = baudRate;
    this->dataBits = dataBits;
    this->parity = parity;
    this->stopBits = stopBits;
    this->flowControl = flowControl;
    this->flag = flag;
}

bool KTSerialPort::openPort()
{
    port->setPortName(portName);
    port->setBaudRate(baudRate, QSerialPort::AllDirections);
    port->setDataBits(QSerialPort::DataBits(dataBits));
    port->setParity(QSerialPort::Parity(parity));
    port->setStopBits(QSerialPort::StopBits(stopBits));
    port->setFlowControl(QSerialPort::FlowControl(flowControl));
    resumeReading();
    readBufferSize = 50000;
    port->setReadBufferSize(readBufferSize);
    resetState();
    if (!port->open(QIODevice::ReadWrite)) {
        // The port's own text does not say which port: a vanished one is named.
        Prompts::critical(activeHost()->dialogParent(), "Error",
                          "Cannot open the serial port " + portName + ": " + port->errorString());
        return false;
    }
    port->clear(QSerialPort::AllDirections);
    decoder.startLink();
    portLost = false;
    readErrors = 0;
    return true;
}

bool KTSerialPort::isOpen()
{
    return port && port->isOpen();
}

void KTSerialPort::closePort()
{
    resumeReading();
    if (portLost || port->error() == QSerialPort::ResourceError) {
        replacePort();
        return;
    }
    port->close();
    resetState();
}

void KTSerialPort::replacePort()
{
    // The old port may still be inside one of its notifications: it goes
    // once control is back in the event loop.
    resumeReading();
    QSerialPort* old = port;
    old->disconnect(this);
    old->clearError();
    old->close();
    old->deleteLater();
    port = new QSerialPort();
    portLost = false;
    readErrors = 0;
    resetState();
    connectPort();
}

bool KTSerialPort::clear(QSerialPort::Directions directions)
{
    return port ? port->clear(directions) : false;
}

void KTSerialPort::resetState()
{
    decoder.resetState();
}

void KTSerialPort::resetPacketState()
{
    decoder.resetPacketState();
}

int KTSerialPort::getBaudRate()
{
    return baudRate;
}

void KTSerialPort::setBaudRate(int baud)
{
    baudRate = baud;
}

int KTSerialPort::getLastToken()
{
    return decoder.getLastToken();
}

void KTSerialPort::setLastToken(int token)
{
    decoder.setLastToken(token);
}

QSerialPort* KTSerialPort::getSerialPort()
{
    return port;
}

QByteArray KTSerialPort::readAll()
{
    return port->readAll();
}

bool KTSerialPort::isWindowFull()
{
    return decoder.isWindowFull();
}

QByteArray KTSerialPort::getUartLine()
{
    return decoder.getUartLine();
}

int KTSerialPort::flashChunkSize(int baud, bool jtag)
{
    if (jtag)
        return 1;
    const int ratio = baud > 0 ? (baud + 9599) / 9600 : 1;
    const int chunk = 128 / ratio;
    return chunk > 0 ? chunk : 1; // above 1228800 baud one byte per write
}

void KTSerialPort::log(const QByteArray& text, const char* colour)
{
    pending.append(Event{Event::Log, text, 0, colour});
}

// The pause between flash chunks. A sleep call costs far more than the
// microsecond asked (tens of microseconds of kernel time per chunk), so spin.
static void pauseOneMicrosecond()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(1);
    while (std::chrono::steady_clock::now() < end) {
    }
}

void KTSerialPort::writeData(QByteArray data, bool toFlash)
{
    // The answer is read as soon as it comes.
    sinceWrite.start();
    if (data.contains(QByteArray("\x11\x07", 2)))
        sinceReset.start();
    if (holding) {
        resumeReading();
        QPointer<KTSerialPort> self(this);
        QMetaObject::invokeMethod(readHold.get(), [self]() {
            if (self)
                self->readTakenBytes();
        }, Qt::QueuedConnection);
    }
    QVector<Event> events;
    {
        QMutexLocker lock(&mutex);
        KTLinkHost* host = activeHost();
        const bool open = port->isOpen(); // a closed port takes nothing
        if (host->usePortIds() && open) {
            QByteArray head;
            if (host->isUartSync())
                head.fill('\x01', 16);
            head.append("\x01\x01", 2);
            head.append(char(host->getRecvPortId()));
            head.append(char(host->getPortId()));
            port->write(head);
            log("<PAC-HEAD>" + head.right(2), Green);
        }

        qint64 written = 0;
        if (!open) {
            written = 0;
        } else if (!toFlash) {
            written = qMax<qint64>(0, port->write(data));
            port->flush();
        } else {
            const int chunk = flashChunkSize(port->baudRate(QSerialPort::Output), host->getConnectionKind() == 1);
            for (int at = 0; at < data.size(); at += chunk) {
                const qint64 n = port->write(data.constData() + at, qMin(chunk, data.size() - at));
                if (n > 0)
                    written += n;
                pauseOneMicrosecond();
            }
        }

        if (const char* tag = controlTag(data))
            log(tag, Green);
        else
            log(data, Red);

        if (host->usePortIds() && open) {
            port->write("\x17\x17", 2);
            log("<PAC-TAIL>", Green);
        }
        log("\n", Red);

        if (written != data.size()) {
            Event e{Event::Error, {}, 0, nullptr};
            e.data = "uart only writes " + QByteArray::number(written) + " bytes out of "
                     + QByteArray::number(data.size()) + " bytes, message: ";
            e.data += KTLinkDecoder::logText(data).toLatin1();
            pending.append(e);
        }
        events.swap(pending);
    }
    deliver(events);
}

void KTSerialPort::readData()
{
    // While held the port keeps what it took; the hold's end reads it.
    if (holding)
        return;
    QVector<Event> events;
    QByteArray chunk;
    {
        QMutexLocker lock(&mutex);
        chunk = port->readAll();
        if (!chunk.isEmpty())
            readErrors = 0;
        decoder.feed(chunk);
        events.swap(pending);
    }
    deliver(events);
    if (!chunk.isEmpty())
        holdReading();
}

void KTSerialPort::setReadBufferSize(qint64 size)
{
    resumeReading();
    readBufferSize = size;
    port->setReadBufferSize(size);
}

int KTSerialPort::defaultReadHoldMs(int baud)
{
    // About ten bits a byte on the line.
    const qint64 bytesPerSecond = qMax(1, baud / 10);
    return int(qBound<qint64>(1, HeldBytes * 1000LL / bytesPerSecond, DefaultReadHoldMs));
}

void KTSerialPort::setReadHold(int ms, int answerMs)
{
    holdFollowsRate = false;
    readHoldMs = ms;
    this->answerMs = answerMs;
    if (ms <= 0)
        resumeReading();
    else if (holding && QThread::currentThread() == readHold->thread())
        readHold->start(ms);
}

void KTSerialPort::holdReading()
{
    if (holding || readHoldMs <= 0 || !port->isOpen() || port->bytesAvailable() > 0)
        return;
    if (readBufferSize > 0 && readBufferSize < HoldableBufferSize)
        return;
    if (sinceWrite.isValid() && sinceWrite.elapsed() < answerMs)
        return;
    if (QThread::currentThread() != readHold->thread() || port->thread() != readHold->thread())
        return;
    // A full buffer stops the port's reading: it takes one byte more, then
    // leaves the rest to gather in the driver until the hold ends.
    holding = true;
    port->setReadBufferSize(1);
    readHold->start(holdFollowsRate ? defaultReadHoldMs(port->baudRate(QSerialPort::Input)) : readHoldMs);
}

void KTSerialPort::resumeReading()
{
    if (!holding)
        return;
    if (QThread::currentThread() != readHold->thread()) {
        QPointer<KTSerialPort> self(this);
        QMetaObject::invokeMethod(readHold.get(), [self]() {
            if (self)
                self->resumeReading();
        }, Qt::QueuedConnection);
        return;
    }
    holding = false;
    readHold->stop();
    port->setReadBufferSize(readBufferSize);
}

void KTSerialPort::readTakenBytes()
{
    if (holding || !port->isOpen() || port->bytesAvailable() == 0)
        return;
#ifdef Q_OS_UNIX
    // More in the driver: the port's next notification reads it with these.
    int waiting = 0;
    if (::ioctl(int(port->handle()), FIONREAD, &waiting) == 0 && waiting > 0)
        return;
#endif
    readData();
}

void KTSerialPort::deliver(QVector<Event>& events)
{
    KTLinkHost* host = activeHost();
    for (int i = 0; i < events.size(); ++i) {
        const Event& e = events.at(i);
        // A run of text goes on as one piece list ahead of its lines, so that
        // a wait quit by a line finds the run's text taken.
        if (e.kind == Event::Uart && (i == 0 || events.at(i - 1).kind != Event::Uart)) {
            QByteArrayList run;
            for (int k = i; k < events.size() && events.at(k).kind == Event::Uart; ++k)
                run << events.at(k).data;
            emit uartTextReady(run);
        }
        switch (e.kind) {
        case Event::MemData: host->writeMemReadData(e.data); break;
        case Event::State: host->setMCUState(e.value); break;
        case Event::Monitor: host->setDebugMonitorActive(e.value != 0); break;
        case Event::Log: {
            const QString text = KTLinkDecoder::logText(e.data);
            if (!text.isEmpty())
                host->printLog(text, QString::fromLatin1(e.colour));
            break;
        }
        case Event::Error: host->printError(QString::fromLatin1(e.data)); break;
        case Event::MemWrite: emit memWriteDone(); break;
        case Event::MemRead: emit memReadReady(); break;
        case Event::Uart: emit uartReadReady(e.data); break;
        case Event::Trace: emit traceReadReady(e.data); break;
        case Event::Gdb: emit gdbReady(); break;
        case Event::Skip: emit skipReady(); break;
        case Event::Erase: emit flashBlockEraseReady(); break;
        }
    }
}

void KTSerialPort::handleSPortError(QSerialPort::SerialPortError error)
{
    // An open that fails (a device without its hardware answers with an
    // input/output error) is reported by openPort; no port was lost.
    if (!port->isOpen())
        return;
    if (error == QSerialPort::ReadError) {
        if (++readErrors < LostPortReadErrors)
            return;
    } else if (error != QSerialPort::ResourceError) {
        return;
    }
    portGone();
}

void KTSerialPort::portGone()
{
    portLost = true;
    if (lossPending)
        return;
    lossPending = true;
    // This runs inside a port call, perhaps with the link mutex held: the
    // warning and the Disconnect come after it has returned.
    QPointer<KTSerialPort> self(this);
    QObject* gui = QCoreApplication::instance();
    if (!gui)
        return;
    QMetaObject::invokeMethod(gui, [self]() {
        if (self)
            self->handleLostPort();
    }, Qt::QueuedConnection);
}

void KTSerialPort::handleLostPort()
{
    lossPending = false;
    if (!portLost)
        return;
    {
        QMutexLocker lock(&mutex);
        replacePort();
    }
    KTLinkHost* host = activeHost();
    host->linkLost();
    Prompts::warning(host->dialogParent(), "Serial Port Error", "serial port unplugged");
    host->disconnectLink();
}
