#ifndef BESIDEWINDOW_H
#define BESIDEWINDOW_H

// A read the window's thread must not do itself (a record of a million
// digests, a source of many megabytes read again): it runs on a thread of
// its own, left to end by itself, and its result is handed back on the
// window's thread by a call posted there. Work sees only its own copies of
// what it reads, never the project or the window; then checks that what it
// was made for is still there (a QPointer) before it touches it.

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace BesideWindow {

// Reads under way beside the window (any thread may ask), and a hold that
// keeps each one from starting while it is on (tests: a read that takes long).
inline std::atomic<int> underWay{0};
inline std::atomic<bool> held{false};
inline void hold(bool on)
{
    held = on;
}

// Runs work beside the window; then gets its result on the window's thread,
// unless the application has ended meanwhile.
template <typename Result>
void run(std::function<Result()> work, std::function<void(Result)> then)
{
    ++underWay;
    std::thread([work = std::move(work), then = std::move(then)]() mutable {
        while (held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Result result = work();
        --underWay;
        QCoreApplication* const app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app, [then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); },
            Qt::QueuedConnection);
    }).detach();
}

// Runs work beside the window while the action that asks for it waits in
// an event loop of its own: the window paints and its timers run (user
// input waits, as in a wait on the MCU), and the action goes on with the
// result once it is in. Work must end by itself (its reads bounded).
template <typename Result>
Result await(std::function<Result()> work)
{
    if (!QCoreApplication::instance())
        return work();
    struct State
    {
        bool done = false;
        Result result{};
        QPointer<QEventLoop> loop;
    };
    const auto state = std::make_shared<State>();
    run<Result>(std::move(work), [state](Result result) {
        state->result = std::move(result);
        state->done = true;
        if (state->loop)
            state->loop->quit();
    });
    QEventLoop loop;
    state->loop = &loop;
    while (!state->done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return std::move(state->result);
}

} // namespace BesideWindow

#endif // BESIDEWINDOW_H
