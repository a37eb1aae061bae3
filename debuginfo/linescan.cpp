/*
 * Goes over a long statement line ahead of time, so that later questions about its braces, commas
 * and initialisers are answered from stored positions. run() fills these fields without a lock and
 * sets done last; the other methods may read them only after ready() has returned true. The brace
 * results are relative to the line's start, because the depth before the line is not known during
 * the scan. A text that the stored positions do not cover goes to the CDecl functions instead.
 */
#include "linescan.h"

#include <algorithm>
#include <thread>

#include "cdeclparse.h"

namespace {

// Calls brace(+1 or -1) for every "{" and "}" of line outside quotes.
template <typename Brace>
void forEachBrace(const QString& line, Brace brace)
{
    const QChar* const chars = line.constData();
    const int size = line.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = chars[i];
        if (c == '"' || c == '\'') {
            // Skips to the matching quote; a backslash also skips the character after it, so an
            // escaped quote does not end the literal.
            for (++i; i < size && chars[i] != c; ++i)
                if (chars[i] == '\\')
                    ++i;
        } else if (c == '{') {
            brace(1);
        } else if (c == '}') {
            brace(-1);
        }
    }
}

// Depths of 0 and below have no slot. The array grows as needed, and a later block at the same
// depth overwrites the earlier line.
void noteOpened(int depth, int lineNumber, QVector<int>* starts)
{
    if (depth <= 0)
        return;
    if (starts->size() <= depth)
        starts->resize(depth + 1);
    (*starts)[depth] = lineNumber;
}

} // namespace

int noteBlockStarts(const QString& line, int depth, int lineNumber, QVector<int>* starts)
{
    const int before = depth;
    forEachBrace(line, [&](int step) {
        depth += step;
        if (step > 0)
            noteOpened(depth, lineNumber, starts);
    });
    return depth - before;
}

void LineScan::runBeside(std::vector<std::weak_ptr<LineScan>> scans)
{
    if (scans.empty())
        return;
    // The thread holds weak references and locks one scan at a time, so a scan stays alive while
    // it runs.
    std::thread([scans = std::move(scans)] {
        for (const std::weak_ptr<LineScan>& wanted : scans)
            if (const std::shared_ptr<LineScan> scan = wanted.lock())
                scan->run();
    }).detach();
}

void LineScan::run()
{
    forEachBrace(line, [this](int step) {
        balance += step;
        if (step < 0)
            return;
        // The balance rises one step at a time from 0, so reaching highest means that every height
        // from 1 up to it was opened.
        if (balance > 0) {
            highest = std::max(highest, balance);
        } else {
            // Heights of 0 and below can be passed by closing braces alone, so each one opened is
            // marked. For "}}{" the balance goes -1, -2, -1 and marks index 1; with 3 blocks open
            // before the line, that is depth 2.
            if (lowOpened.size() <= size_t(-balance))
                lowOpened.resize(size_t(-balance) + 1);
            lowOpened[size_t(-balance)] = true;
        }
    });

    const QChar* const chars = line.constData();
    for (plainUntil = 0; plainUntil < line.size(); ++plainUntil) {
        const char16_t c = chars[plainUntil].unicode();
        if (c == '"' || c == '\'' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}')
            break;
    }

    // The pieces a split at the top-level commas gives, each with its first
    // top-level "=": what follows it is the piece's initialiser.
    QVector<int> equals{-1};
    CDecl::scanTopLevel(line, [&](int i, QChar c, int depth) {
        if (depth != 0)
            return true;
        if (c == ',') {
            commas.append(i);
            equals.append(-1);
        } else if (c == '=' && equals.last() < 0) {
            equals.last() = i;
        }
        return true;
    });
    // The last piece ends where the statement does, without its ";".
    QStringView statement = QStringView(line).trimmed();
    if (statement.endsWith(QLatin1Char(';')))
        statement.chop(1);
    const int end = int(statement.data() - line.constData() + statement.size());
    for (int k = 0; k < equals.size(); ++k) {
        if (equals.at(k) < 0)
            continue;
        // In "int a = 3, b;" the "=" is at 6 and the comma at 9, so the first piece's initialiser
        // is "3" at 8; the second piece has none.
        const int pieceEnd = k < commas.size() ? commas.at(k) : end;
        const QStringView initialiser =
            QStringView(line).mid(equals.at(k) + 1, std::max(0, pieceEnd - equals.at(k) - 1)).trimmed();
        const int at = int(initialiser.data() - line.constData());
        counted.append({at, int(initialiser.size()), CDecl::initialiserCount(initialiser)});
    }
    // Release pairs with the acquire in ready(): a thread that sees true also sees all the fields
    // written above.
    done.store(true, std::memory_order_release);
}

int LineScan::noteBlockStarts(int depth, int lineNumber, QVector<int>* starts) const
{
    for (int height = 1; height <= highest; ++height)
        noteOpened(depth + height, lineNumber, starts);
    for (size_t below = 0; below < lowOpened.size(); ++below)
        if (lowOpened[below])
            noteOpened(depth - int(below), lineNumber, starts);
    return balance;
}

QStringList LineScan::splitDeclarators(const QString& text) const
{
    // Where the scan from the line's start is in its first state, a scan
    // from there meets the same top-level commas.
    const quintptr first = quintptr(line.constData());
    const quintptr from = quintptr(text.constData());
    // Compared as integers, since text may lie in another buffer; -1 marks one that starts before
    // the line.
    const qint64 at = from >= first ? qint64((from - first) / sizeof(QChar)) : -1;
    if (at < 0 || at > plainUntil || at + text.size() > line.size())
        return CDecl::splitTopLevel(text, ',');
    const int end = int(at) + text.size();
    auto comma = std::lower_bound(commas.cbegin(), commas.cend(), int(at));
    if (comma == commas.cend() || *comma >= end)
        return {text};
    QStringList pieces;
    int start = int(at);
    for (; comma != commas.cend() && *comma < end; ++comma) {
        // The pieces are not copied: they are valid only while the line's buffer lives. In "int a,
        // b = 2;" the text "a, b = 2" starts at 4 and the comma is at 5, giving "a" and " b = 2".
        pieces.append(QString::fromRawData(line.constData() + start, *comma - start));
        start = *comma + 1;
    }
    pieces.append(QString::fromRawData(line.constData() + start, end - start));
    return pieces;
}

int LineScan::initialiserCount(QStringView initialiser) const
{
    // The count depends on the text alone: one of the same characters,
    // wherever they lie, has the count found for them.
    for (const Counted& c : counted) {
        if (c.size != initialiser.size())
            continue;
        const QStringView seen = QStringView(line).mid(c.at, c.size);
        // The same address settles the match without comparing the characters.
        if (seen.data() == initialiser.data() || seen == initialiser)
            return c.count;
    }
    return CDecl::initialiserCount(initialiser);
}
