// The monitor's one-letter commands as the PC sends them, and the bounded
// waits for their answers.
#include "tarvik.h"

#include "hexhelpers.h"
#include "ktlinkdecoder.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "linkoperation.h"
#include "mcurule.h"
#include "monitorsync.h"
#include "tarvikform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QAction>
#include <QLineEdit>
#include <QRegExp>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

namespace {

// Erase time of one flash block when the technology names none, and the
// bytes of a block (128 words, as the erase command counts them).
const int DefaultEraseWaitMs = 160;
const int FlashBlockBytes = 512;

// The reply text up to its first zero byte.
QString replyText(const QByteArray& reply)
{
    const int zero = reply.indexOf('\0');
    return QString::fromLocal8Bit(zero < 0 ? reply : reply.left(zero));
}

// Command text: letter, address, count in lower-case hexadecimal, the words.
QByteArray wordsCommand(const QString& letter, const QString& address, const QVector<QString>& words)
{
    QString text = letter + address + " " + QString::number(words.size(), 16);
    for (const QString& word : words)
        text += " " + word;
    return (text + "\r").toLocal8Bit();
}

} // namespace

bool Tarvik::isWireAddress(const QString& address)
{
    static const QRegExp hex("[0-9A-Fa-f]{1,8}");
    return hex.exactMatch(address);
}

void Tarvik::pause(int ms)
{
    // Events keep being handled meanwhile: an answer travels through the
    // port's notification and a queued signal before it reaches the buffers.
    McuWait waiting(this);
    QElapsedTimer elapsed;
    elapsed.start();
    QCoreApplication::processEvents();
    for (qint64 left = ms; left > 0 && !exchangeEnded(); left = ms - elapsed.elapsed()) {
        QThread::msleep(ulong(qMin<qint64>(left, 5)));
        QCoreApplication::processEvents();
    }
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
}

int Tarvik::boundFor(int bytes, int extraMs)
{
    int rate = 0;
    if (serialPort->isOpen())
        rate = serialPort->getSerialPort()->baudRate();
    if (rate <= 0)
        rate = 9600;
    // Ten bits a byte, twice over for the answer and the MCU's own pace.
    const qint64 lineMs = qint64(bytes) * 10 * 1000 * 2 / rate;
    return int(qMin<qint64>(replyWaitMs + extraMs + lineMs, 3600 * 1000));
}

int Tarvik::eraseBoundMs(int blocks)
{
    bool ok = false;
    int perBlock = eraseWaitTime.trimmed().toInt(&ok, 0);
    if (!ok || perBlock <= 0)
        perBlock = DefaultEraseWaitMs;
    return int(qMin<qint64>(replyWaitMs + qint64(qMax(blocks, 1)) * perBlock, 3600 * 1000));
}

int Tarvik::flashBlocks()
{
    return qMax(1, int((quint32(flashSize) + FlashBlockBytes - 1) / FlashBlockBytes));
}

int Tarvik::waitForSignal(QObject* sender, const char* signal, int boundMs)
{
    // An operation that has ended starts no further wait.
    if (exchangeEnded())
        return 1;
    // Nothing can answer a closed port or a refused write.
    if (!serialPort->isOpen() || mcuState == 0) {
        LinkOperation::record(this, LinkFault::Disconnected);
        return 1;
    }
    McuWait waiting(this);
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    bool expired = false;
    bool answered = false;
    connect(&bound, &QTimer::timeout, &loop, [&loop, &expired] {
        expired = true;
        loop.exit(1);
    });
    // A port that closes meanwhile (Disconnect, unplug), the window's close
    // or a fault of the operation ends the wait too.
    QTimer watch;
    connect(&watch, &QTimer::timeout, &loop, [this, &loop] {
        if (exchangeEnded()) {
            loop.exit(1);
        } else if (!serialPort->isOpen() || mcuState == 0) {
            LinkOperation::record(this, LinkFault::Disconnected);
            loop.exit(1);
        }
    });
    // The answer's signal starts a zero timer that marks it answered.
    QTimer answer;
    answer.setSingleShot(true);
    answer.setInterval(0);
    const QMetaObject::Connection awaited = connect(sender, signal, &answer, SLOT(start()), Qt::QueuedConnection);
    connect(&answer, &QTimer::timeout, &loop, [&loop, &answered] {
        answered = true;
        loop.quit();
    });
    bound.start(boundMs > 0 ? boundMs : replyWaitMs);
    watch.start(20);
    loop.exec(QEventLoop::AllEvents);
    disconnect(awaited);
    // Only the answer counts: a loop ended from outside (the program ending
    // with its window) is no answer, and no fault of the MCU.
    if (!answered && !expired && !exchangeEnded() && serialPort->isOpen() && mcuState != 0)
        endExchange("closing the window");
    if (expired && !answered)
        LinkOperation::record(this, LinkFault::NoAnswer);
    // After the reset button only the boot ROM's monitor answers a command.
    if (answered && McuRule::doing(this) == McuRule::Doing::Restarted)
        McuRule::set(this, McuRule::Doing::Rom);
    return !answered || exchangeEnded() ? 1 : 0;
}

// The action as the user asked for it: a console command by its name.
static QString actionName(const QString& exchange)
{
    static const QString command = QStringLiteral("the command ");
    if (exchange == "Debugger")
        return QStringLiteral("Tool > Debugger");
    return exchange.startsWith(command) ? exchange.mid(command.size()) : exchange;
}

// What a wait that got no answer says: the action's line, its own words
// outside one, or, from an MCU not heard since Connect, the port and its
// rate to check.
static QString noAnswerText(Tarvik* w, const char* words)
{
    // A step, Continue or a halt's reads that get no answer end the session
    // with their own line.
    static const QStringList sessionEnders = {"Step Over", "Step In", "Step Out", "Continue", "the halt"};
    if (w->debugging && w->busy.debugOps > 0 && sessionEnders.contains(w->busy.exchange))
        return QString();
    // After the reset button the boot ROM answers at once on the port and at
    // the rate its greeting came: the silence is the program it started from
    // flash.
    if (McuRule::doing(w) == McuRule::Doing::Restarted) {
        w->setMCUState(2);
        if (!w->linkRun) {
            const QString action = w->busy.exchange.isEmpty() ? QString("The MCU command") : w->busy.exchange;
            return action + ": no answer from the MCU: after its reset button the boot ROM started the program in "
                   "its flash, which " + (QByteArray(words).startsWith("read") ? "answers no read" : "takes no write")
                   + "; " + McuRule::haltFirst(w);
        }
    }
    const QString unheard = McuRule::unheardText(w);
    // The user's action names itself and what to do; the wait is no word of
    // the user's. (A link operation's last line says it for the operation.)
    // Said once: the action ends there, its later steps send and say nothing.
    if (unheard.isEmpty() && !w->busy.exchange.isEmpty() && !w->linkRun) {
        w->busy.markUnanswered();
        return actionName(w->busy.exchange) + ": the MCU did not answer; " + LinkOperation::noAnswerRemedy(w);
    }
    if (unheard.isEmpty())
        return words;
    // A link operation's final line names the operation itself.
    return w->linkRun || w->busy.exchange.isEmpty() ? unheard : w->busy.exchange + ": " + unheard;
}

bool Tarvik::waitMemWriteDone(int boundMs)
{
    if (!writeAck)
        return true;
    if (waitForSignal(serialPort, SIGNAL(memWriteDone()), boundMs) != 0) {
        const QString said = busy.endedBy.isEmpty() ? noAnswerText(this, "write ready not reached") : QString();
        if (!said.isEmpty())
            printError(said);
        return false;
    }
    return true;
}

bool Tarvik::waitMemWriteDoneFor(int ms)
{
    if (exchangeEnded())
        return false;
    McuWait waiting(this);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer); // the full time, not a little less
    const QMetaObject::Connection ack =
        connect(serialPort, SIGNAL(memWriteDone()), &loop, SLOT(quit()), Qt::QueuedConnection);
    // What follows the acknowledge at once (the trace blocks after the trace
    // request's) may be the link's last event by the time the loop ends.
    bool acknowledged = false;
    const QMetaObject::Connection heard =
        connect(serialPort, &KTSerialPort::memWriteDone, &loop, [&acknowledged] { acknowledged = true; });
    const QMetaObject::Connection expiry = connect(&timer, SIGNAL(timeout()), &loop, SLOT(quit()), Qt::QueuedConnection);
    QTimer watch;
    connect(&watch, &QTimer::timeout, &loop, [this, &loop] {
        if (exchangeEnded() || busy.closing)
            loop.quit();
    });
    timer.start(ms);
    watch.start(20);
    loop.exec(QEventLoop::AllEvents);
    disconnect(ack);
    disconnect(heard);
    disconnect(expiry);
    return !exchangeEnded() && (acknowledged || serialPort->getLastToken() == LinkToken::WriteAck);
}

bool Tarvik::waitMemReadReady(int boundMs)
{
    if (waitForSignal(serialPort, SIGNAL(memReadReady()), boundMs) != 0) {
        // A Disconnect meanwhile has said so itself.
        const QString said = busy.endedBy.isEmpty() ? noAnswerText(this, "read ready not reached") : QString();
        if (!said.isEmpty())
            printError(said);
        return false;
    }
    return true;
}

// A reply that no primitive took (a late or unasked data block) must not
// pass for the answer of the next command.
static void dropStaleReplies(Tarvik* w)
{
    QMutexLocker lock(&w->memReadMutex);
    w->memReadBuf.clear();
}

// The guard of a monitor command: a writable state and an address made of
// hexadecimal digits only. Prints the refusal of a bad address. The Halvo
// adapter's own commands go to the adapter, whatever the MCU runs.
static bool commandAllowed(Tarvik* w, const QString& address, const char* what, bool adapter = false)
{
    w->primitiveOk = false;
    if (!adapter && !w->requireWritableState())
        return false;
    if (!Tarvik::isWireAddress(address)) {
        w->printError(QString(what) + ": address " + address + " is not hexadecimal");
        return false;
    }
    return true;
}

QStringList Tarvik::readMemory(QString address, QString count)
{
    if (!commandAllowed(this, address, "Memory Read"))
        return QStringList();
    bool ok = false;
    int n = count.toInt(&ok);
    if (!ok)
        n = 0;
    dropStaleReplies(this);
    writeData(("r" + address + " " + QString::number(n, 16) + "\r").toLocal8Bit(), false);
    const bool answered = waitMemReadReady(boundFor(9 * qMax(n, 1)));
    // Without an answer there is no reply to take (and nothing more to say).
    const QByteArray reply = answered ? takeMemReadReply() : QByteArray();
    primitiveOk = answered && !reply.isEmpty();
    // Over JTAG the probe's monitor answers a read, not the flash writer,
    // which a load then brings back.
    const McuRule::Doing doing = McuRule::doing(this);
    if (primitiveOk && connectionKind == 1 && (doing == McuRule::Doing::Writer || doing == McuRule::Doing::Unheard))
        setMCUState(1);
    const QStringList words = replyText(reply).split(QRegularExpression("\\s+"), Qt::KeepEmptyParts);
    // No answer, or bytes that are no words: the next exchange starts in step.
    if (!answered || (primitiveOk && !readReplyInStep(words))) {
        primitiveOk = false;
        resyncMonitorExchange(this);
    }
    return words;
}

bool Tarvik::writeMemory(QString address, QString value)
{
    if (!commandAllowed(this, address, "Memory Write"))
        return false;
    writeData(("w" + address + " 1 " + value + "\r").toLocal8Bit(), false);
    const QTime clock = QTime::currentTime();
    primitiveOk = waitMemWriteDone();
    if (!primitiveOk)
        resyncMonitorExchange(this);
    printElapsed("-> write memory done: ", clock);
    return primitiveOk;
}

bool Tarvik::writeMemoryBlock(QString address, QVector<QString> words)
{
    if (!commandAllowed(this, address, "Memory Write"))
        return false;
    const QTime clock = QTime::currentTime();
    const QByteArray command = wordsCommand("w", address, words);
    printElapsed("--> memory data preparing done: ", clock);
    writeData(command, false);
    printElapsed("--> memory data writing done: ", clock);
    primitiveOk = waitMemWriteDone(boundFor(command.size()));
    if (!primitiveOk)
        resyncMonitorExchange(this);
    printElapsed("--> write memory done: ", clock);
    return primitiveOk;
}

// The checks of a flash write: writable state (not for the adapter's own
// flash), a wire address and the flash bound outside the NRV area. Prints the
// refusal.
static bool flashWriteAllowed(Tarvik* w, const QString& address, int words, bool adapter)
{
    if (!adapter && !w->requireWritableState()) {
        w->printError("MCU not in write mode, Fail to write data to it");
        return false;
    }
    if (!Tarvik::isWireAddress(address)) {
        w->printError("Flash Write: address " + address + " is not hexadecimal");
        return false;
    }
    const quint32 a = quint32(hexToInt(address));
    if ((a >> 16) != 0x1020) {
        const qint32 room = qint32(quint32(w->flashBase) + quint32(w->flashSize) - a) >> 2;
        if (room < words) {
            w->printError("Data to write to Flash exceeds maxium Flash boundary, Fail to write");
            return false;
        }
    }
    return true;
}

QString Tarvik::writeFlashBlock(QString address, QVector<QString> words, bool halvo)
{
    primitiveOk = false;
    const QTime clock = QTime::currentTime();
    if (!flashWriteAllowed(this, address, words.size(), halvo))
        return QString();
    const QByteArray command = wordsCommand(halvo ? "F" : "f", address, words);
    // The adapter and the 4.0 monitor answer with the sum of the words; the
    // others (the flash writer too) only acknowledge, whatever the load mode
    // or the dialog's box.
    const bool takesReply = halvo || (romVersion == 4 && McuRule::doing(this) != McuRule::Doing::Writer);
    if (takesReply)
        dropStaleReplies(this);
    printElapsed("--> flash data preparing done: ", clock);
    writeData(command, true);
    printElapsed("--> flash data writing done: ", clock);
    const bool acked = waitMemWriteDone(boundFor(command.size()));
    QString result;
    if (takesReply)
        result = replyText(takeMemReadReply());
    printElapsed("--> write flash done: ", clock);
    primitiveOk = acked && (!takesReply || !result.isEmpty());
    return result;
}

QString Tarvik::writeFlashWord(QString address, QString value)
{
    primitiveOk = false;
    if (!flashWriteAllowed(this, address, 1, false))
        return QString();
    dropStaleReplies(this);
    writeData(("f" + address + " 1 " + value + "\r").toLocal8Bit(), true);
    const QTime clock = QTime::currentTime();
    const bool acked = waitMemWriteDone();
    const QString result = replyText(takeMemReadReply());
    printElapsed("-> write flash done: ", clock);
    primitiveOk = acked && !result.isEmpty();
    return result;
}

bool Tarvik::eraseFlash(QString address, QString blocks, bool halvo)
{
    if (!commandAllowed(this, address, "Flash Erase", halvo))
        return false;
    const QTime clock = QTime::currentTime();
    printElapsed("--> start erasing flash: ", clock);
    writeData(((halvo ? "E" : "e") + address + " " + blocks + "\r").toLocal8Bit(), false);
    const int count = qBound(1, blocks.toInt(nullptr, 16), 65536);
    if (waitForSignal(serialPort, SIGNAL(flashBlockEraseReady()), eraseBoundMs(count)) != 0) {
        printError("erase flash done not reached");
        return false;
    }
    printElapsed("--> erase flash done: ", clock);
    primitiveOk = true;
    return true;
}

// A mode letter: sent as flash data, acknowledged, then the state it implies.
static bool modeLetter(Tarvik* w, const char* letter, int state)
{
    w->writeData(QByteArray(letter) + "\r", true);
    w->primitiveOk = w->waitMemWriteDone();
    if (state == 1) {
        w->setMCUState(1);
    } else if (state == 3) {
        w->setMCUState(3);
        w->setDebugMonitorActive(true);
    }
    return w->primitiveOk;
}

bool Tarvik::sendLowerIMode()
{
    return modeLetter(this, "i", -1);
}

bool Tarvik::sendUpperIMode()
{
    return modeLetter(this, "I", 3);
}

bool Tarvik::enterRomMode()
{
    return modeLetter(this, "R", 1);
}

bool Tarvik::enterDebugMode()
{
    return modeLetter(this, "D", 3);
}

// The guard of both jumps; on success the MCU counts as running its program.
static bool startJump(Tarvik* w, const QString& address)
{
    if (!commandAllowed(w, address, "Jump"))
        return false;
    w->setMCUState(2);
    return true;
}

void Tarvik::jumpTo(QString address)
{
    if (!startJump(this, address))
        return;
    writeData(("j" + address + "\r").toLocal8Bit(), false);
    primitiveOk = true;
}

void Tarvik::jumpToWithAck(QString address)
{
    if (!startJump(this, address))
        return;
    writeData(QByteArray("j"), false);
    primitiveOk = waitMemWriteDone();
    writeData((address + "\r").toLocal8Bit(), false);
}

void Tarvik::runToMain()
{
    if (!requireDebugState())
        return;
    QString target = loadAddress;
    if (connectionKind != 1 && loadMode != 1 && project && project->isDebugBuild() && target.isEmpty())
        target = project->functionStart("main");
    if (target.isEmpty()) {
        printError("Missed main function in the application");
        return;
    }
    if (connectionKind == 1)
        jumpToWithAck(target);
    else
        jumpTo(target);
    runTimer.start();
}

// Reads the flash control word and writes it back with bit 6 as given and
// bits 8 to 15 clear.
static bool switchFlashWrite(Tarvik* w, bool enable)
{
    const QStringList words = w->readMemory("1f800004", "1");
    // Unread (refused or unanswered), the word is not written over blindly.
    if (words.isEmpty() || !w->primitiveOk)
        return false;
    bool ok = false;
    qint64 v = words.first().toLongLong(&ok, 16);
    if (!ok)
        v = 0;
    quint32 low = quint32(v) & ~0xff00u;
    low = enable ? (low | 0x40u) : (low & ~0x40u);
    v = (v & ~qint64(0xffffffff)) | low;
    return w->writeMemory("1f800004", QString::number(v, 16));
}

bool Tarvik::enableFlashWrite()
{
    return switchFlashWrite(this, true);
}

bool Tarvik::disableFlashWrite()
{
    return switchFlashWrite(this, false);
}
