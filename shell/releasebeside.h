#ifndef RELEASEBESIDE_H
#define RELEASEBESIDE_H

// Lets go of a large plain table (a hash or list of names, a hash of lists)
// without holding the window: a table of a million names takes seconds to
// free. It is freed on a pool thread a piece of about 2 ms at a time with a
// pause after each, so that the window's own allocations wait for the C
// library's lock no longer than a piece; the memory then goes back to the
// system. Only plain values may go so: never a QObject or anything that
// must die on the thread it lives in.

#include <QElapsedTimer>
#include <QThread>
#include <QList>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace ReleaseBeside {

// Calls piece on a pool thread until it returns true, pausing between
// calls; then lets go of it and gives the memory back. A piece frees what
// it can until the clock it is given passes pieceMs.
void run(std::function<bool(const QElapsedTimer& clock)> piece);

constexpr qint64 pieceMs = 2;

// Releases handed beside the window that have not ended (any thread may ask).
int pending();

// While held, a release under way frees nothing more and does not end
// (tests: a release that takes long).
void hold(bool held);

// A thread let go of while it still runs (a read dropped by a close): then,
// which frees what the thread held, runs on the window's thread in a later
// turn once the thread has ended; the window never waits for it. Then may
// free the thread itself. Without an application it runs at once.
void whenEnded(QThread* thread, std::function<void()> then);

template <typename T>
struct IsList : std::false_type
{
};
template <typename T>
struct IsList<QList<T>> : std::true_type
{
};
template <typename T>
struct IsList<QVector<T>> : std::true_type
{
};
template <>
struct IsList<QStringList> : std::true_type
{
};

// Frees list's entries from its end until the clock passes a piece; true
// once it is empty. A list another holder shares is only let go.
template <typename List>
bool freeTail(List& list, const QElapsedTimer& clock)
{
    if (!list.isDetached())
        list = List();
    while (!list.isEmpty() && clock.elapsed() < pieceMs) {
        const int n = std::min(1024, int(list.size()));
        list.erase(list.end() - n, list.end());
    }
    return list.isEmpty();
}

// A hash or map freed from its front, each entry's list a piece at a time.
template <typename Table>
struct TablePieces
{
    Table table;
    typename Table::iterator at;
    bool begun = false;

    bool operator()(const QElapsedTimer& clock)
    {
        if (!begun) {
            begun = true;
            if (!table.isDetached())
                table = Table();
            at = table.begin();
        }
        while (at != table.end() && clock.elapsed() < pieceMs) {
            for (int i = 0; i < 256 && at != table.end(); ++i) {
                if constexpr (IsList<std::decay_t<decltype(at.value())>>::value) {
                    if (!freeTail(at.value(), clock))
                        return false;
                }
                at = table.erase(at);
            }
        }
        return at == table.end();
    }
};

// Whether table holds more than a few thousand entries, counting those of
// the lists it holds.
template <typename Table>
bool isLarge(const Table& table)
{
    constexpr int few = 4096;
    if (table.size() > few)
        return true;
    if constexpr (!IsList<Table>::value) {
        if constexpr (IsList<std::decay_t<decltype(table.cbegin().value())>>::value) {
            int entries = 0;
            for (auto it = table.cbegin(); it != table.cend() && entries <= few; ++it)
                entries += it.value().size();
            return entries > few;
        }
    }
    return false;
}

} // namespace ReleaseBeside

// Takes table's contents (leaving it empty) and frees them beside the window
// as above; a small one is freed at once.
template <typename Table>
void releaseBeside(Table& table)
{
    Table taken;
    taken.swap(table);
    if (!ReleaseBeside::isLarge(taken))
        return;
    if constexpr (ReleaseBeside::IsList<Table>::value) {
        auto held = std::make_shared<Table>(std::move(taken));
        ReleaseBeside::run([held](const QElapsedTimer& clock) { return ReleaseBeside::freeTail(*held, clock); });
    } else {
        auto held = std::make_shared<ReleaseBeside::TablePieces<Table>>();
        held->table.swap(taken);
        ReleaseBeside::run([held](const QElapsedTimer& clock) { return (*held)(clock); });
    }
}

#endif // RELEASEBESIDE_H
