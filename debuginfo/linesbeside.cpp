/*
 * Unpacks statement lines and joins their blocks on a detached thread, then hands them over once.
 * start() shares Work with that thread, so dropping the request here leaves the thread valid
 * storage to finish into. arrived() first runs a deferred request, which may itself start the
 * work, and then collects the result.
 */
#include "linesbeside.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "cdeclparse.h"
#include "ctypereader.h"

struct LinesBeside::Work
{
    std::mutex lock;
    std::condition_variable made;
    bool done = false;
    QStringList lines;
    QVector<int> numbers;
};

void LinesBeside::start(const PackedLines& lines, const QVector<int>& numbers)
{
    work = std::make_shared<Work>();
    // A thread of its own, not the global pool: see LineScan::runBeside.
    std::thread([work = work, lines = lines, numbers = numbers]() mutable {
        QStringList made = lines.toList();
        // Lets this thread's hold on the packed text go before the joining.
        lines = PackedLines();
        if (numbers.size() != made.size())
            numbers.clear();
        CDecl::joinBlocks(made, numbers);
        std::lock_guard<std::mutex> hold(work->lock);
        work->lines = std::move(made);
        work->numbers = std::move(numbers);
        work->done = true;
        work->made.notify_all();
    }).detach();
}

bool LinesBeside::arrived(StatementText& text, bool wait)
{
    if (later) {
        // Taken out before the call, because the callback receives this object and may change it.
        Later asked = std::move(later);
        later = nullptr;
        if (!asked(wait, text, *this)) {
            later = std::move(asked);
            return false;
        }
    }
    if (!work)
        return true;
    {
        std::unique_lock<std::mutex> hold(work->lock);
        if (!work->done && !wait)
            return false;
        work->made.wait(hold, [this] { return work->done; });
        text.lines = std::move(work->lines);
        text.numbers = std::move(work->numbers);
    }
    work.reset();
    return true;
}
