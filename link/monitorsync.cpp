#include "monitorsync.h"

#include "ktserialport.h"
#include "tarvik.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSerialPort>
#include <QThread>

namespace {

// The line counts as quiet after this long without a byte.
const int QuietMs = 150;
// The most a resynchronisation waits.
const int MostMs = 1200;

} // namespace

void resyncMonitorExchange(Tarvik* w)
{
    // An action that ends at its first unanswered exchange still leaves the
    // line in step for the next; only the user's end (Disconnect, a close)
    // or a lost port stops the wait. (Tarvik::pause ends at any end of the
    // exchange, the unanswered one too: the wait is this one's own.)
    if (!w->serialPort || !w->serialPort->isOpen() || w->busy.endedByUser())
        return;
    int arrivals = 0;
    const QMetaObject::Connection heard = QObject::connect(
        w->serialPort->getSerialPort(), &QSerialPort::readyRead, w, [&arrivals] { ++arrivals; });
    McuWait waiting(w);
    QElapsedTimer waited;
    waited.start();
    int seen = -1;
    while (seen != arrivals && waited.elapsed() < MostMs && !w->busy.endedByUser() && w->serialPort->isOpen()) {
        seen = arrivals;
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < QuietMs && !w->busy.endedByUser()) {
            QThread::msleep(5);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    QObject::disconnect(heard);
    if (!w->serialPort->isOpen())
        return;
    w->serialPort->resetState();
    w->serialPort->resetPacketState();
    QMutexLocker lock(&w->memReadMutex);
    w->memReadBuf.clear();
}

bool readReplyInStep(const QStringList& words)
{
    static const QRegularExpression word(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
    for (const QString& w : words) {
        if (!word.match(w).hasMatch())
            return false;
    }
    return true;
}
