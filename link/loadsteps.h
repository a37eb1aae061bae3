#ifndef LOADSTEPS_H
#define LOADSTEPS_H

// Bounded waits of the loaders: a local event loop that ends on the awaited
// signal (queued) or, when the bound expires, with the exit code 1.

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

class QTime;
class Tarvik;


namespace LoadSteps {

// Bound of a wait for one prompt or acknowledge, in milliseconds.
extern int replyBoundMs;

// Runs the loop until sender emits signal; false when the bound expired first.
template <typename Sender, typename Signal>
bool waitFor(Sender* sender, Signal signal, int boundMs = replyBoundMs)
{
    QEventLoop loop;
    const QMetaObject::Connection c = QObject::connect(sender, signal, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    bound.start(boundMs);
    const int rc = loop.exec();
    QObject::disconnect(c);
    return rc == 0;
}

// Empty when the image's count word fits the image (counted layout); else
// the message that refuses the image.
QString countedImageError(const QByteArray& image);

// Sends a reset request and waits for its acknowledge, logging both steps
// (sentStep names the first); on no acknowledge prints the failure, false.
bool resetMcu(Tarvik* window, const QByteArray& request, const QString& sentStep, const QTime& clock);

} // namespace LoadSteps

#endif // LOADSTEPS_H
