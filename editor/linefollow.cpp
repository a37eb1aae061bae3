#include "linefollow.h"

#include <QHash>

QVector<int> followLines(const PackedLines& before, const PackedLines& after)
{
    const int n = before.size();
    const int m = after.size();
    QVector<int> to(n + 1, 0);
    int head = 0;
    for (; head < n && head < m && before.at(head) == after.at(head); ++head)
        to[head + 1] = head + 1;
    int tail = 0;
    for (; tail < n - head && tail < m - head && before.at(n - 1 - tail) == after.at(m - 1 - tail); ++tail)
        to[n - tail] = m - tail;
    const int oldEnd = n - tail;
    const int newEnd = m - tail;
    if (oldEnd == newEnd) {
        for (int i = head; i < oldEnd; ++i)
            to[i + 1] = i + 1;
        return to;
    }
    // Each text between: the line it stands on, -1 when it stands on more.
    const auto places = [](const PackedLines& lines, int from, int end) {
        QHash<QString, int> at;
        for (int i = from; i < end; ++i) {
            const QString text = lines.at(i).trimmed().toString();
            const auto found = at.find(text);
            if (found == at.end())
                at.insert(text, i);
            else
                found.value() = -1;
        }
        return at;
    };
    const QHash<QString, int> was = places(before, head, oldEnd);
    const QHash<QString, int> is = places(after, head, newEnd);
    for (auto it = was.cbegin(); it != was.cend(); ++it) {
        const int line = is.value(it.key(), -1);
        if (it.value() >= 0 && line >= 0 && !it.key().isEmpty())
            to[it.value() + 1] = line + 1;
    }
    return to;
}
