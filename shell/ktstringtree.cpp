#include "ktstringtree.h"

KTStringNode::KTStringNode(QObject* parent) : QObject(parent) {}

KTStringNode::~KTStringNode()
{
    qDeleteAll(children);
}

bool KTStringNode::insert(QString word)
{
    if (word.isEmpty()) {
        ++ends;
        return true;
    }
    ++count;
    const QString key = word.left(1);
    KTStringNode*& child = children[key];
    if (!child)
        child = new KTStringNode(nullptr);
    return child->insert(word.mid(1));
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
    delete root;
    root = nullptr;
}
