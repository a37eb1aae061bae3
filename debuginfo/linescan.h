#ifndef LINESCAN_H
#define LINESCAN_H

// What the declaration step needs of a statement line apart from the type
// read at its front: the line's brace balance and the blocks it opens, the
// top-level commas between its declarators, and the count of each
// declarator's initialiser. A line of a megabyte or more (a table written as
// one line) is gone over for these on a thread of its own before its step,
// which then takes them instead of going over the line three times on the
// window's thread. Each answer is the one the step's own pass would give for the same
// text; a text the scan did not foresee is worked out in place as before.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

#include <atomic>
#include <memory>
#include <vector>

#include "slicedwalk.h"

class LineScan
{
public:
    // Lines this long are scanned ahead: those stepped in a slice of their own.
    static constexpr int LongLine = longStatementLine;

    // Runs the scans, in turn, on a thread of their own; one let go by its
    // holders meanwhile is skipped. Not on the global pool: a pool thread
    // added for them stays on and takes later jobs (the read of the
    // compiler's output) into a heap of its own, where what those leave
    // stays: 20 to 50 MB more at idle from the second open of a 24 MB line.
    static void runBeside(std::vector<std::weak_ptr<LineScan>> scans);
    explicit LineScan(const QString& line) : line(line) {}
    // Goes over the line; on any thread, once.
    void run();
    bool ready() const { return done.load(std::memory_order_acquire); }
    // The scan is of this very line (the same characters, not a copy).
    bool covers(const QString& text) const
    {
        return text.constData() == line.constData() && text.size() == line.size();
    }

    // As noteBlockStarts over the line.
    int noteBlockStarts(int depth, int lineNumber, QVector<int>* starts) const;
    // As CDecl::splitTopLevel(text, ','); the pieces of a text that lies in
    // the line point into it.
    QStringList splitDeclarators(const QString& text) const;
    // As CDecl::initialiserCount(initialiser).
    int initialiserCount(QStringView initialiser) const;

private:
    const QString line;
    std::atomic<bool> done{false};
    // Braces outside quotes: the line's "{" minus "}", and the heights over
    // the depth before the line that its "{" reach (above 0: all up to
    // highest; 0 and below: those marked, by their distance under 1).
    int balance = 0;
    int highest = 0;
    std::vector<bool> lowOpened;
    // A scan from the line's start is in its first state (outside quotes and
    // brackets) up to here; from here on it may not be.
    int plainUntil = 0;
    QVector<int> commas;   // the top-level commas of that scan
    struct Counted
    {
        int at = 0;
        int size = 0;
        int count = 0;
    };
    QVector<Counted> counted;   // the initialisers of the pieces between those commas
};

// Notes the line of each block that a line opens, by the depth it opens
// (depth: the blocks open before the line); gives the line's "{" minus its
// "}" outside quotes (CDecl::braceBalance), from the same pass.
int noteBlockStarts(const QString& line, int depth, int lineNumber, QVector<int>* starts);

#endif // LINESCAN_H
