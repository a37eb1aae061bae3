#include "mcupeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

// In mcupeer_rate.cpp: the kernel's termios2 view of a descriptor.
int mcuPeerLineRate(int fd);

QList<QByteArray> McuLineReader::add(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    for (char c : bytes) {
        if (terminators.contains(c)) {
            lines.append(partial);
            partial.clear();
        } else {
            partial.append(c);
        }
    }
    return lines;
}

QString McuPeer::portLockFile(const QString& path)
{
    static const QStringList folders{"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                                     "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
    QString name = path.startsWith("/dev/") ? path.mid(5) : path;
    name = "/LCK.." + name.replace('/', '_');
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        if (info.isReadable() && (QFile::exists(folder + name) || info.isWritable()))
            return folder + name;
    }
    return QString();
}

McuPeer::McuPeer(QObject* parent) : QObject(parent)
{
    // A number the kernel hands out again as soon as its last user closed
    // it, while that user (another test program) may not yet have removed
    // its lock file for the port: the program's open would find the port
    // locked. Such a number is held aside until one without a lock comes.
    std::vector<int> lockedAside;
    char name[128];
    for (int tries = 0; tries < 64; ++tries) {
        masterFd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (masterFd < 0)
            break;
        if (::grantpt(masterFd) != 0 || ::unlockpt(masterFd) != 0 || ::ptsname_r(masterFd, name, sizeof name) != 0) {
            ::close(masterFd);
            masterFd = -1;
            break;
        }
        const QString lock = portLockFile(QString::fromLocal8Bit(name));
        if (lock.isEmpty() || !QFile::exists(lock))
            break;
        lockedAside.push_back(masterFd);
        masterFd = -1;
    }
    for (int fd : lockedAside)
        ::close(fd);
    if (masterFd < 0)
        return;
    path = QString::fromLocal8Bit(name);
    ::fcntl(masterFd, F_SETFL, ::fcntl(masterFd, F_GETFL) | O_NONBLOCK);

    // Our own descriptor of the slave keeps the line alive between the
    // program's opens and lets us read its settings; the line is raw from the
    // start, so nothing is echoed or translated before the program sets it.
    slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slaveFd >= 0) {
        termios t;
        if (::tcgetattr(slaveFd, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(slaveFd, TCSANOW, &t);
        }
    }

    readNotifier = new QSocketNotifier(masterFd, QSocketNotifier::Read, this);
    connect(readNotifier, &QSocketNotifier::activated, this, &McuPeer::readMaster);
    writeNotifier = new QSocketNotifier(masterFd, QSocketNotifier::Write, this);
    writeNotifier->setEnabled(false);
    connect(writeNotifier, &QSocketNotifier::activated, this, &McuPeer::writeMaster);
}

McuPeer::~McuPeer()
{
    hangUp();
}

void McuPeer::hangUp()
{
    stopReadingThread();
    heardPieces.clear();  // nothing is heard once the line is gone
    delete readNotifier;
    readNotifier = nullptr;
    delete writeNotifier;
    writeNotifier = nullptr;
    if (slaveFd >= 0) {
        ::close(slaveFd);
        slaveFd = -1;
    }
    if (masterFd >= 0) {
        ::close(masterFd);
        masterFd = -1;
    }
    outbox.clear();
}

int McuPeer::lineRate() const
{
    if (pieceRate > 0)
        return pieceRate;
    return slaveFd >= 0 ? mcuPeerLineRate(slaveFd) : -1;
}

void McuPeer::setReadingThread(bool on)
{
    if (!on) {
        stopReadingThread();
        takeHeard();
        return;
    }
    if (reader || masterFd < 0)
        return;
    if (readNotifier)
        readNotifier->setEnabled(false);
    stopReading = false;
    const int master = masterFd, slave = slaveFd;
    reader = QThread::create([this, master, slave] {
        while (!stopReading) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            // The rate the line has as the piece arrives, before it is read.
            const int rate = slave >= 0 ? mcuPeerLineRate(slave) : -1;
            char buf[4096];
            QByteArray piece;
            for (;;) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0)
                    piece.append(buf, int(n));
                else if (!(n < 0 && errno == EINTR))
                    break;
            }
            if (piece.isEmpty()) {
                QThread::msleep(1);  // (a spurious wake-up)
                continue;
            }
            {
                QMutexLocker lock(&heardMutex);
                heardPieces.append(qMakePair(piece, rate));
            }
            QMetaObject::invokeMethod(this, "takeHeard", Qt::QueuedConnection);
        }
    });
    reader->start();
}

void McuPeer::stopReadingThread()
{
    if (!reader)
        return;
    stopReading = true;
    reader->wait();
    delete reader;
    reader = nullptr;
    if (readNotifier)
        readNotifier->setEnabled(true);
}

void McuPeer::takeHeard()
{
    QList<QPair<QByteArray, int>> pieces;
    {
        QMutexLocker lock(&heardMutex);
        pieces.swap(heardPieces);
    }
    for (const auto& piece : qAsConst(pieces))
        hear(piece.first, piece.second);
}

QByteArray McuPeer::takeReceived()
{
    const QByteArray out = inbox;
    clearReceived();
    return out;
}

void McuPeer::spin(int ms)
{
    // A few rounds however long each takes: on a busy machine one round can
    // outlast ms, and a reply needs a round on each side of the line.
    const int minRounds = 5;
    QElapsedTimer t;
    t.start();
    for (int round = 0; round < minRounds || t.elapsed() < ms; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

namespace {
// Runs the event loop until done() or the bound expires.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
} // namespace

bool McuPeer::waitForReceived(const QByteArray& needle, int timeoutMs)
{
    return waitUntil([&] { return inbox.contains(needle); }, timeoutMs);
}

bool McuPeer::waitForBytes(int count, int timeoutMs)
{
    return waitUntil([&] { return inbox.size() >= count; }, timeoutMs);
}

bool McuPeer::waitForSent(int timeoutMs)
{
    return waitUntil([&] { return outbox.isEmpty(); }, timeoutMs);
}

void McuPeer::readMaster()
{
    char buf[4096];
    QByteArray piece;
    for (;;) {
        const ssize_t n = ::read(masterFd, buf, sizeof buf);
        if (n > 0) {
            piece.append(buf, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: drained; EIO: no slave open at the moment
    }
    if (piece.isEmpty()) {
        // With no slave descriptor open the master reports EIO without end;
        // ours stays open, so this is only a spurious wake-up.
        return;
    }
    hear(piece, 0);
}

void McuPeer::hear(const QByteArray& piece, int rate)
{
    pieceRate = rate;
    inbox.append(piece);
    emit bytesReceived(piece);
    if (currentPersona)
        currentPersona->received(piece);
    applyRules();
    pieceRate = 0;
}

void McuPeer::applyRules()
{
    for (bool matched = true; matched;) {
        matched = false;
        int best = -1;
        int bestRule = -1;
        for (int i = 0; i < rules.size(); ++i) {
            const int at = inbox.indexOf(rules[i].trigger, ruleScan);
            if (at >= 0 && (best < 0 || at < best)) {
                best = at;
                bestRule = i;
            }
        }
        if (bestRule < 0)
            break;
        const Rule rule = rules[bestRule];
        ruleScan = best + rule.trigger.size();
        if (rule.once)
            rules.removeAt(bestRule);
        send(rule.reply);
        matched = true;
    }
}

void McuPeer::addReply(const QByteArray& trigger, const QByteArray& reply, bool once)
{
    if (!trigger.isEmpty())
        rules.append(Rule{trigger, reply, once});
}

void McuPeer::setPersona(McuPersona* persona)
{
    currentPersona = persona;
    if (persona)
        persona->attach(this);
}

void McuPeer::dropByte(int index)
{
    drops.append(filtered + index);
}

void McuPeer::flipByte(int index, quint8 mask)
{
    flips.append(qMakePair(filtered + index, mask));
}

QByteArray McuPeer::applyFaults(QByteArray bytes)
{
    if (silentMode)
        return QByteArray();
    if (outputFilter)
        bytes = outputFilter(bytes);
    QByteArray out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const qint64 index = filtered++;
        if (drops.contains(index)) {
            drops.removeAll(index);
            continue;
        }
        for (int i = 0; i < flips.size(); ++i) {
            if (flips[i].first == index) {
                c = char(quint8(c) ^ flips[i].second);
                flips.removeAt(i);
                break;
            }
        }
        out.append(c);
    }
    return out;
}

void McuPeer::send(const QByteArray& bytes)
{
    sendRaw(applyFaults(bytes));
}

void McuPeer::sendRaw(const QByteArray& bytes)
{
    if (masterFd < 0 || bytes.isEmpty())
        return;
    outbox.append(bytes);
    writeMaster();
}

void McuPeer::sendLater(int ms, const QByteArray& bytes)
{
    QTimer::singleShot(ms, this, [this, bytes] { send(bytes); });
}

void McuPeer::writeMaster()
{
    while (!outbox.isEmpty() && masterFd >= 0) {
        const ssize_t n = ::write(masterFd, outbox.constData(), size_t(outbox.size()));
        if (n > 0) {
            sent += n;
            outbox.remove(0, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // the pty is full: wait until it takes more
    }
    if (writeNotifier)
        writeNotifier->setEnabled(!outbox.isEmpty());
}
