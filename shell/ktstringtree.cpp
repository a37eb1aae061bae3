#include "ktstringtree.h"

KTStringTree::KTStringTree(QObject* parent) : QObject(parent) {}

KTStringTree::~KTStringTree() = default;

bool KTStringTree::insert(QString word)
{
    ++words[word];
    return true;
}

bool KTStringTree::contains(QString word)
{
    return words.value(word) > 0;
}

QStringList KTStringTree::completions(QString prefix)
{
    // The words that begin with prefix stand together in the order; the walk
    // over them stops as soon as they are too many.
    const QMap<QString, int>& stored = words;
    QStringList found;
    int longer = 0;
    for (auto it = stored.lowerBound(prefix); it != stored.constEnd() && it.key().startsWith(prefix); ++it) {
        if (it.key().size() > prefix.size() && (longer += it.value()) > completionLimit)
            return QStringList();
        found << it.key();
    }
    return found;
}

void KTStringTree::clear()
{
    words.clear();
}
