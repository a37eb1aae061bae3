#include "linefollow.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A stretch of each version: lines [a0, a1) of before, [b0, b1) of after.
struct Stretch
{
    int a0, a1, b0, b1;
};

// Number 0 stands for every blank line.
const int Blank = 0;

// The names (of C: letters, digits and "_", not starting with a digit) in a line.
template <typename Each>
void eachName(const QStringRef& line, Each each)
{
    const auto inName = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (int at = 0; at < line.size();) {
        if (!inName(line.at(at))) {
            ++at;
            continue;
        }
        int end = at;
        while (end < line.size() && inName(line.at(end)))
            ++end;
        if (!line.at(at).isDigit() && !each(line.mid(at, end - at)))
            return;
        at = end;
    }
}

// Whether a line edited keeps a name of what it was: a statement replaced
// by one without any is another statement, not the line edited.
bool keepsAName(const QStringRef& was, const QStringRef& is)
{
    QSet<QStringRef> names;
    eachName(was, [&names](const QStringRef& name) {
        names.insert(name);
        return true;
    });
    bool kept = false;
    eachName(is, [&](const QStringRef& name) {
        kept = names.contains(name);
        return !kept;
    });
    return kept;
}

// Whether a line holds no code: blank, or a comment alone. A statement
// replaced by such a line, or such a line by a statement, leaves its place
// where it was (a breakpoint there stays, and the upload says whether it has
// code), not another statement.
bool holdsNoCode(const QStringRef& line)
{
    const QStringRef text = line.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1String("//")))
        return true;
    return text.startsWith(QLatin1String("/*")) && text.indexOf(QLatin1String("*/")) == text.size() - 2;
}

class LineDiff
{
public:
    LineDiff(const PackedLines& before, const PackedLines& after) : before(before), after(after)
    {
        // Each text as a number, the same for equal texts.
        QHash<QStringRef, int> numbers;
        numbers.reserve(before.size());
        const auto numberAll = [&numbers](const PackedLines& lines, std::vector<int>& into) {
            into.resize(size_t(lines.size()));
            for (int i = 0; i < lines.size(); ++i) {
                const QStringRef text = lines.at(i).trimmed();
                if (text.isEmpty()) {
                    into[size_t(i)] = Blank;
                    continue;
                }
                const auto known = numbers.constFind(text);
                into[size_t(i)] = known != numbers.cend() ? *known : *numbers.insert(text, numbers.size() + 1);
            }
        };
        numberAll(before, a);
        numberAll(after, b);
        const size_t kinds = size_t(numbers.size()) + 1;
        countA.assign(kinds, 0);
        countB.assign(kinds, 0);
        placeB.assign(kinds, -1);
        nextB.assign(b.size(), -1);
        pairedTo.assign(a.size(), -1);
        pairedFrom.assign(b.size(), false);
        // Pathological texts (long runs of a few repeated lines) end the
        // search early: what is left unpaired counts as gone, never guessed.
        budget = 64 * qint64(a.size() + b.size()) + 20000000;
    }

    QVector<int> run()
    {
        std::vector<Stretch> left{{0, int(a.size()), 0, int(b.size())}};
        while (!left.empty()) {
            Stretch s = left.back();
            left.pop_back();
            follow(s, left);
        }
        pairMoved();
        // Lines edited in place: a replaced stretch of as many lines on
        // each side, its lines taken in order (those not moved elsewhere),
        // each keeping a name of what it was, or without code before or
        // after where some line of the text was kept around it.
        const bool anyKept = std::any_of(pairedTo.cbegin(), pairedTo.cend(), [](int to) { return to >= 0; });
        for (const Stretch& s : replaced) {
            for (int k = 0; k < s.a1 - s.a0; ++k) {
                const int i = s.a0 + k;
                const int j = s.b0 + k;
                if (pairedTo[size_t(i)] < 0 && !pairedFrom[size_t(j)]
                    && (keepsAName(before.at(i), after.at(j))
                        || (anyKept && (holdsNoCode(before.at(i)) || holdsNoCode(after.at(j))))))
                    pair(i, j);
            }
        }
        QVector<int> to(int(a.size()) + 1, 0);
        for (size_t i = 0; i < a.size(); ++i)
            to[int(i) + 1] = pairedTo[i] + 1;
        return to;
    }

private:
    void pair(int i, int j)
    {
        pairedTo[size_t(i)] = j;
        pairedFrom[size_t(j)] = true;
    }

    // A line that stands once among the lines left on each side moved.
    void pairMoved()
    {
        for (size_t i = 0; i < a.size(); ++i)
            countA[size_t(a[i])] += pairedTo[i] < 0;
        for (size_t j = 0; j < b.size(); ++j) {
            if (!pairedFrom[j]) {
                ++countB[size_t(b[j])];
                placeB[size_t(b[j])] = int(j);
            }
        }
        for (size_t i = 0; i < a.size(); ++i) {
            const size_t text = size_t(a[i]);
            if (pairedTo[i] < 0 && text != Blank && countA[text] == 1 && countB[text] == 1)
                pair(int(i), placeB[text]);
        }
        std::fill(countA.begin(), countA.end(), 0);
        std::fill(countB.begin(), countB.end(), 0);
        std::fill(placeB.begin(), placeB.end(), -1);
    }

    // Pairs what it can of a stretch; the stretches it leaves go to left.
    void follow(Stretch s, std::vector<Stretch>& left)
    {
        while (s.a0 < s.a1 && s.b0 < s.b1 && a[size_t(s.a0)] == b[size_t(s.b0)])
            pair(s.a0++, s.b0++);
        while (s.a0 < s.a1 && s.b0 < s.b1 && a[size_t(s.a1 - 1)] == b[size_t(s.b1 - 1)])
            pair(--s.a1, --s.b1);
        if (s.a0 == s.a1 || s.b0 == s.b1 || budget < 0)
            return;
        budget -= (s.a1 - s.a0) + (s.b1 - s.b0);
        const std::vector<std::pair<int, int>> anchors = uniqueInOrder(s);
        if (!anchors.empty()) {
            int a0 = s.a0;
            int b0 = s.b0;
            for (const auto& anchor : anchors) {
                pair(anchor.first, anchor.second);
                left.push_back({a0, anchor.first, b0, anchor.second});
                a0 = anchor.first + 1;
                b0 = anchor.second + 1;
            }
            left.push_back({a0, s.a1, b0, s.b1});
            return;
        }
        const Stretch run = longestRun(s);
        if (run.a1 > run.a0) {
            for (int k = 0; k < run.a1 - run.a0; ++k)
                pair(run.a0 + k, run.b0 + k);
            left.push_back({s.a0, run.a0, s.b0, run.b0});
            left.push_back({run.a1, s.a1, run.b1, s.b1});
            return;
        }
        // Nothing in common: lines replaced, removed and added.
        if (budget >= 0 && s.a1 - s.a0 == s.b1 - s.b0)
            replaced.push_back(s);
    }

    // The lines (not blank) that stand once on each side of the stretch, as
    // pairs in the order of before, reduced to the longest run whose lines
    // of after stand in the same order.
    std::vector<std::pair<int, int>> uniqueInOrder(const Stretch& s)
    {
        for (int i = s.a0; i < s.a1; ++i)
            ++countA[size_t(a[size_t(i)])];
        for (int j = s.b0; j < s.b1; ++j) {
            ++countB[size_t(b[size_t(j)])];
            placeB[size_t(b[size_t(j)])] = j;
        }
        std::vector<std::pair<int, int>> once;
        for (int i = s.a0; i < s.a1; ++i) {
            const size_t text = size_t(a[size_t(i)]);
            if (text != Blank && countA[text] == 1 && countB[text] == 1)
                once.emplace_back(i, placeB[text]);
        }
        for (int i = s.a0; i < s.a1; ++i)
            countA[size_t(a[size_t(i)])] = 0;
        for (int j = s.b0; j < s.b1; ++j) {
            countB[size_t(b[size_t(j)])] = 0;
            placeB[size_t(b[size_t(j)])] = -1;
        }
        // Longest increasing run of the lines of after (patience sorting).
        std::vector<int> tails;   // index in once of the last pair of each length
        std::vector<int> before(once.size(), -1);
        for (size_t k = 0; k < once.size(); ++k) {
            const int j = once[k].second;
            const auto at = std::lower_bound(tails.begin(), tails.end(), j,
                                             [&once](int t, int value) { return once[size_t(t)].second < value; });
            if (at != tails.begin())
                before[k] = *(at - 1);
            if (at == tails.end())
                tails.push_back(int(k));
            else
                *at = int(k);
        }
        std::vector<std::pair<int, int>> kept;
        for (int k = tails.empty() ? -1 : tails.back(); k >= 0; k = before[size_t(k)])
            kept.push_back(once[size_t(k)]);
        std::reverse(kept.begin(), kept.end());
        return kept;
    }

    // The longest run of equal lines that both sides of the stretch hold
    // (the first of the longest); an empty stretch when there is none.
    Stretch longestRun(const Stretch& s)
    {
        // The places of each text in after, in order, chained.
        for (int j = s.b1 - 1; j >= s.b0; --j) {
            nextB[size_t(j)] = placeB[size_t(b[size_t(j)])];
            placeB[size_t(b[size_t(j)])] = j;
        }
        Stretch best{s.a0, s.a0, s.b0, s.b0};
        for (int i = s.a0; i < s.a1 && budget >= 0; ++i) {
            for (int j = placeB[size_t(a[size_t(i)])]; j >= 0 && j < s.b1 && budget >= 0; j = nextB[size_t(j)]) {
                // A run is measured once, from its start.
                --budget;
                if (i > s.a0 && j > s.b0 && a[size_t(i - 1)] == b[size_t(j - 1)])
                    continue;
                int length = 1;
                while (i + length < s.a1 && j + length < s.b1 && a[size_t(i + length)] == b[size_t(j + length)])
                    ++length;
                budget -= length;
                if (length > best.a1 - best.a0)
                    best = {i, i + length, j, j + length};
            }
        }
        for (int j = s.b0; j < s.b1; ++j)
            placeB[size_t(b[size_t(j)])] = -1;
        return best;
    }

    const PackedLines& before;
    const PackedLines& after;
    std::vector<int> a, b;          // the lines of before and after as numbers
    std::vector<int> pairedTo;      // the line of after each line of before has; -1: none
    std::vector<bool> pairedFrom;   // a line of after has a line of before
    std::vector<Stretch> replaced;  // stretches of as many lines each side, nothing in common
    std::vector<int> countA, countB, placeB;   // by number, within one stretch
    std::vector<int> nextB;         // by line of after: its text's next place
    qint64 budget = 0;
};

} // namespace

QVector<int> followLines(const PackedLines& before, const PackedLines& after)
{
    return LineDiff(before, after).run();
}
