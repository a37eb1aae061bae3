#include "releasebeside.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>
#include <utility>

#include "allocator.h"

namespace {

std::atomic<int> running{0};
std::atomic<bool> holding{false};

// One release at a time: each free of a block the window's heap lent takes
// that heap's lock, which the window's own allocations wait for; two or more
// at once had them waiting most of the time. The pause after a piece is
// twice the piece. (Never destroyed: a release under way at exit is not waited for.)
QThreadPool& releases()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

} // namespace

namespace ReleaseBeside {

void run(std::function<bool(const QElapsedTimer& clock)> piece)
{
    ++running;
    releases().start([piece = std::move(piece)]() mutable {
        QElapsedTimer clock;
        for (clock.start(); !piece(clock); clock.start()) {
            do
                QThread::msleep(2 * pieceMs);
            while (holding);
        }
        piece = nullptr;   // what it holds goes here, with the pauses behind it
        if (running == 1)
            Allocator::giveBackHere();
        --running;
    });
}

int pending()
{
    return running;
}

void hold(bool held)
{
    holding = held;
}

void whenEnded(QThread* thread, std::function<void()> then)
{
    const auto left = std::make_shared<std::function<void()>>(std::move(then));
    const auto ended = [thread, left]() {
        if (!*left)
            return;   // heard twice: the thread may be gone
        // Its end is heard as it emits finished: only the rest of that is waited for.
        thread->wait();
        std::exchange(*left, nullptr)();
    };
    QCoreApplication* const app = QCoreApplication::instance();
    if (!app) {
        ended();   // no window to keep answering
        return;
    }
    QObject::connect(thread, &QThread::finished, app, ended, Qt::QueuedConnection);
    // Ended before the connection was made: its end was not heard.
    if (thread->isFinished())
        QTimer::singleShot(0, app, ended);
}

} // namespace ReleaseBeside
