#ifndef LINESBESIDE_H
#define LINESBESIDE_H

// The statement lines of a large tab (a header of megabytes), made on a
// thread of their own: each line copied out of the tab's packed text and the
// blocks joined, which for a few hundred thousand lines holds a thread for a
// tenth of a second and more. A parse that enters such a file waits for its
// lines between slices instead of on the window's thread.

#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

#include "packedlines.h"

struct StatementText;

class LinesBeside
{
public:
    // A tab of this many statement lines or more has them made beside the window.
    static constexpr int ManyLines = 16384;

    // Starts making the lines (numbers: the source line of each, or none).
    void start(const PackedLines& lines, const QVector<int>& numbers);
    // Lines that are not there yet (a tab whose text is still read beside
    // the window): later(wait, text, *this) gives them into text, or starts
    // them, and returns true; without wait it may return false, to be asked
    // again.
    using Later = std::function<bool(bool wait, StatementText& text, LinesBeside& self)>;
    void startWhen(Later later) { this->later = std::move(later); }
    bool pending() const { return bool(work) || bool(later); }
    // Lets the lines under way go (the file is read otherwise).
    void drop()
    {
        work.reset();
        later = nullptr;
    }
    // True once the lines are in text (at once when none were started);
    // wait: until they are, else false while they are still being made.
    bool arrived(StatementText& text, bool wait);

private:
    struct Work;
    std::shared_ptr<Work> work;
    Later later;
};

#endif // LINESBESIDE_H
