#ifndef SOCKETWAITS_H
#define SOCKETWAITS_H

// The window's longest wait for a socket's data, as a serial port's bytes
// reach it: a thread of its own writes its clock into one end of a socket
// pair every 10 ms; a notifier on the window's thread reads the other end,
// and the longest time from a write to its read is the longest wait.

#include <QSocketNotifier>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

struct SocketWaits
{
    int ends[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::thread pinger;
    QSocketNotifier* notifier = nullptr;
    qint64 longestMs = 0;
    qint64 reads = 0;

    static qint64 nowUs()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void start()
    {
        longestMs = 0;
        reads = 0;
        stopping = false;
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            return;
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, [this]() {
            qint64 stamp = 0;
            while (read(ends[0], &stamp, sizeof stamp) == sizeof stamp) {
                ++reads;
                longestMs = std::max(longestMs, (nowUs() - stamp) / 1000);
            }
        });
        pinger = std::thread([this]() {
            while (!stopping) {
                const qint64 stamp = nowUs();
                if (write(ends[1], &stamp, sizeof stamp) != sizeof stamp)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }

    // The longest wait; -1 when no ping was read (nothing measured).
    qint64 stop()
    {
        stopping = true;
        if (pinger.joinable())
            pinger.join();
        delete notifier;
        notifier = nullptr;
        for (int& end : ends) {
            if (end >= 0)
                close(end);
            end = -1;
        }
        return reads > 0 ? longestMs : -1;
    }
};

#endif // SOCKETWAITS_H
