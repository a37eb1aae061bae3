#ifndef MCUPEER_H
#define MCUPEER_H

// The simulated MCU: the far end of a pseudo-terminal pair. The program under
// test opens the slave side by its path (slavePath(), typed as a custom port
// name) with its real serial port code; the peer reads and records what the
// program sends and answers from scripted replies or a persona, in the same
// thread and event loop as the test (the reading may have a thread of its
// own: setReadingThread).

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QSocketNotifier;
class QThread;
class McuPeer;

// A simulated device behind the peer (boot ROM, monitor, flash writer, adapter
// ...). The peer hands it every piece of bytes the program sends; it answers
// through McuPeer::send.
class McuPersona
{
public:
    virtual ~McuPersona() = default;
    // Called by McuPeer::setPersona.
    virtual void attach(McuPeer* peer) { this->peer = peer; }
    // One piece of bytes as the program wrote it (pieces may split anywhere).
    virtual void received(const QByteArray& bytes) = 0;

protected:
    McuPeer* peer = nullptr;
};

// Collects received bytes into lines; a persona of a line-based monitor keeps
// one. Bytes of an unfinished line stay until their terminator arrives.
class McuLineReader
{
public:
    explicit McuLineReader(QByteArray terminators = "\r") : terminators(terminators) {}
    // Appends bytes; returns the lines completed by them, without terminator.
    QList<QByteArray> add(const QByteArray& bytes);
    QByteArray pending() const { return partial; }
    void clear() { partial.clear(); }

private:
    QByteArray terminators;
    QByteArray partial;
};

class McuPeer : public QObject
{
    Q_OBJECT
public:
    explicit McuPeer(QObject* parent = nullptr);
    ~McuPeer() override;

    // The pseudo-terminal pair is open.
    bool isValid() const { return masterFd >= 0; }
    // Path of the slave side, for the program to open.
    QString slavePath() const { return path; }
    // The lock file QSerialPort keeps for the port at path while it has the
    // port open (the first of its lock folders that takes it).
    static QString portLockFile(const QString& path);

    // What the program set on the line (read on the peer's own descriptor
    // of the slave): baud rate, or -1 when unknown. While a piece taken by
    // the reading thread is handed over: the rate it was written at.
    int lineRate() const;

    // Take what the program writes off the line at once, in a thread of its
    // own, each piece with the rate the line had then, so that a persona
    // that listens at one rate hears a piece at the rate it was written at
    // even when this thread's event loop comes to it late (a busy simulated
    // MCU while the program in another process changes the rate between
    // its writes). Off (the default): read in this thread's event loop.
    void setReadingThread(bool on);

    // Everything received since the start or the last clearReceived().
    QByteArray received() const { return inbox; }
    QByteArray takeReceived();
    void clearReceived() { inbox.clear(); ruleScan = 0; }

    // The bound of a wait for something that comes: long enough for a
    // machine several times oversubscribed (a passing wait ends at once).
    static constexpr int ArrivalBoundMs = 30000;

    // Run the event loop until `needle` is in received() or the bound expires.
    bool waitForReceived(const QByteArray& needle, int timeoutMs = ArrivalBoundMs);
    // Run the event loop until received() holds at least count bytes.
    bool waitForBytes(int count, int timeoutMs = ArrivalBoundMs);
    // Run the event loop until all queued output has gone into the pty.
    bool waitForSent(int timeoutMs = ArrivalBoundMs);
    // Run the event loop for a while, and for a few rounds at least (lets the
    // program react).
    static void spin(int ms);

    // Send bytes to the program through the fault settings; sendRaw bypasses
    // them. Output is queued and written as the pty accepts it.
    void send(const QByteArray& bytes);
    void sendRaw(const QByteArray& bytes);
    void sendLater(int ms, const QByteArray& bytes);

    // Scripted replies: when the received stream contains trigger, send reply
    // (each occurrence once; with once the rule is dropped after its first use).
    void addReply(const QByteArray& trigger, const QByteArray& reply, bool once = false);
    void clearReplies() { rules.clear(); }

    // The persona that answers (not owned; nullptr for none).
    void setPersona(McuPersona* persona);
    McuPersona* persona() const { return currentPersona; }

    // Faults, applied by send(): silence drops everything; dropByte and
    // flipByte act on the byte with that index counted from the call on;
    // a filter sees and may change each piece before it leaves.
    void setSilent(bool silent) { silentMode = silent; }
    bool isSilent() const { return silentMode; }
    void dropByte(int index);
    void flipByte(int index, quint8 mask = 0xFF);
    void setOutputFilter(std::function<QByteArray(const QByteArray&)> filter) { outputFilter = filter; }

    // Close the peer's side: the program's reads on the slave fail from now on.
    void hangUp();
    bool isHungUp() const { return masterFd < 0; }

    // Bytes sent to the program so far (after faults).
    qint64 sentCount() const { return sent; }

signals:
    void bytesReceived(QByteArray bytes);

private slots:
    void readMaster();
    void writeMaster();
    void takeHeard();

private:
    struct Rule
    {
        QByteArray trigger;
        QByteArray reply;
        bool once;
    };
    void applyRules();
    QByteArray applyFaults(QByteArray bytes);
    // A piece the program wrote, heard at `rate` (0: the line's rate now).
    void hear(const QByteArray& piece, int rate);
    void stopReadingThread();

    int masterFd = -1;
    int slaveFd = -1;
    QString path;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    QByteArray inbox;
    QByteArray outbox;
    int ruleScan = 0;
    QList<Rule> rules;
    McuPersona* currentPersona = nullptr;
    bool silentMode = false;
    QList<qint64> drops;       // absolute byte indexes to drop
    QList<QPair<qint64, quint8>> flips;
    qint64 filtered = 0;       // bytes that passed the fault stage
    qint64 sent = 0;
    std::function<QByteArray(const QByteArray&)> outputFilter;
    // The reading thread, the pieces it took with their rates, and the rate
    // of the piece being handed over (0: none).
    QThread* reader = nullptr;
    std::atomic<bool> stopReading{false};
    QMutex heardMutex;
    QList<QPair<QByteArray, int>> heardPieces;
    int pieceRate = 0;
};

#endif // MCUPEER_H
