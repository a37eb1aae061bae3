#ifndef KTSTRINGTREE_H
#define KTSTRINGTREE_H

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

// One node of the name tree: its children by character.
class KTStringNode : public QObject
{
    Q_OBJECT
public:
    explicit KTStringNode(QObject* parent = nullptr);
    ~KTStringNode() override;

    QHash<QString, KTStringNode*> children;  // owned
    int count = 0;
};

// Character tree of the function and macro names defined in the open files.
class KTStringTree : public QObject
{
    Q_OBJECT
public:
    explicit KTStringTree(QObject* parent = nullptr);
    ~KTStringTree() override;

    void clear();

protected:
    KTStringNode* root = nullptr;  // owned; null while empty
};

#endif // KTSTRINGTREE_H
