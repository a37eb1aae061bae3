#ifndef PTYPRINTER_H
#define PTYPRINTER_H

// A program printing count lines on the far end of a pseudo-terminal, in a
// thread of its own so that the GUI thread's CPU time is the window's alone.

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

class PtyPrinter
{
public:
    PtyPrinter()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        char name[128];
        if (ptsname_r(master, name, sizeof name) == 0)
            slave = QString::fromLocal8Bit(name);
    }
    ~PtyPrinter()
    {
        stopWriting();
        if (master >= 0)
            close(master);
    }
    bool isValid() const { return !slave.isEmpty(); }

    // Lines of 15 bytes (format holds one %08llx, e.g. "tick %08llx\r\n") at
    // bytesPerSecond; 0: as fast as the reader takes them, until count lines
    // are out (-1: until stopped).
    void startWriting(int bytesPerSecond, long long count = -1, const char* format = "tick %08llx\r\n")
    {
        stopWriting();
        stop = false;
        thread = std::thread([this, bytesPerSecond, count, format] {
            const auto start = std::chrono::steady_clock::now();
            long long sent = 0;
            for (long long line = 0; !stop && line != count; ++line) {
                char text[64];
                const int n = std::snprintf(text, sizeof text, format, line);
                for (int at = 0; at < n && !stop;) {
                    const ssize_t w = write(master, text + at, size_t(n - at));
                    if (w > 0)
                        at += int(w);
                    else
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                sent += n;
                written = sent;
                if (bytesPerSecond > 0)
                    std::this_thread::sleep_until(start + std::chrono::microseconds(sent * 1000000 / bytesPerSecond));
            }
        });
    }
    void stopWriting()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    int master = -1;
    QString slave;
    std::atomic<long long> written{0};

private:
    std::thread thread;
    std::atomic<bool> stop{false};
};

#endif // PTYPRINTER_H
