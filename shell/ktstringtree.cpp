#include "ktstringtree.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QVector>

#include <memory>

KTStringNode::KTStringNode(QObject* parent) : QObject(parent) {}

KTStringNode::~KTStringNode()
{
    qDeleteAll(children);
}

namespace {

// The key of one character. A tree of a million names holds about a million
// keys: the characters of Latin-1 share one string each instead of a block
// of their own per node.
QString characterKey(QChar c)
{
    static const QVector<QString> latin1 = [] {
        QVector<QString> keys(256);
        for (int i = 0; i < keys.size(); ++i)
            keys[i] = QString(QChar(i));
        return keys;
    }();
    return c.unicode() < latin1.size() ? latin1.at(c.unicode()) : QString(c);
}

int clearsRunning = 0;

// The nodes live on the window's thread and die there: the nodes of a tree
// of a million names go a few milliseconds at a time in later turns of the
// event loop (a timer, so that the timers due come in between).
void freeInTurns(std::shared_ptr<QVector<KTStringNode*>> nodes)
{
    QTimer::singleShot(1, [nodes] {
        QElapsedTimer slice;
        slice.start();
        while (!nodes->isEmpty() && slice.elapsed() < 5) {
            for (int i = 0; i < 256 && !nodes->isEmpty(); ++i) {
                KTStringNode* node = nodes->takeLast();
                for (KTStringNode* child : qAsConst(node->children))
                    nodes->append(child);
                node->children.clear();
                delete node;
            }
        }
        if (nodes->isEmpty())
            --clearsRunning;
        else
            freeInTurns(nodes);
    });
}

} // namespace

bool KTStringNode::insert(QString word)
{
    // Down the tree a character at a time, the word read where it stands.
    KTStringNode* node = this;
    for (const QChar c : qAsConst(word)) {
        ++node->count;
        KTStringNode*& child = node->children[characterKey(c)];
        if (!child)
            child = new KTStringNode(nullptr);
        node = child;
    }
    ++node->ends;
    return true;
}

bool KTStringNode::contains(QString word)
{
    if (word.isEmpty())
        return ends > 0;
    KTStringNode* child = children.value(word.left(1));
    return child && child->contains(word.mid(1));
}

QStringList KTStringNode::collect(QString prefix)
{
    if (!prefix.isEmpty()) {
        const QString key = prefix.left(1);
        KTStringNode* child = children.value(key);
        if (!child)
            return QStringList();
        QStringList words = child->collect(prefix.mid(1));
        for (QString& w : words)
            w.prepend(key);
        return words;
    }

    if (count > completionLimit)
        return QStringList();
    QStringList words;
    if (ends > 0)
        words << QString();
    for (auto it = children.constBegin(); it != children.constEnd(); ++it) {
        QStringList below = it.value()->collect(QString());
        for (QString& w : below)
            w.prepend(it.key());
        words << below;
    }
    return words;
}

KTStringTree::KTStringTree(QObject* parent) : QObject(parent) {}

KTStringTree::~KTStringTree()
{
    delete root;
}

bool KTStringTree::insert(QString word)
{
    if (!root)
        root = new KTStringNode(nullptr);
    return root->insert(word);
}

bool KTStringTree::contains(QString word)
{
    return root && root->contains(word);
}

QStringList KTStringTree::completions(QString prefix)
{
    return root ? root->collect(prefix) : QStringList();
}

void KTStringTree::clear()
{
    if (!root)
        return;
    ++clearsRunning;
    freeInTurns(std::make_shared<QVector<KTStringNode*>>(1, root));
    root = nullptr;
}

int KTStringTree::clearsPending()
{
    return clearsRunning;
}
