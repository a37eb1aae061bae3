#include "ktstringtree.h"

KTStringNode::KTStringNode(QObject* parent) : QObject(parent) {}

KTStringNode::~KTStringNode()
{
    qDeleteAll(children);
}

KTStringTree::KTStringTree(QObject* parent) : QObject(parent) {}

KTStringTree::~KTStringTree()
{
    delete root;
}

void KTStringTree::clear()
{
    delete root;
    root = nullptr;
}
