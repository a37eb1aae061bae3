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

    // Stores the rest of a word below this node; always true.
    bool insert(QString word);
    // Whether the rest of a stored word ends below this node.
    bool contains(QString word);
    // The stored words below this node that begin with prefix; empty when more
    // than completionLimit insertions continue below where the prefix ends.
    QStringList collect(QString prefix);

    static constexpr int completionLimit = 5;

    QHash<QString, KTStringNode*> children;  // owned
    int count = 0;  // insertions that passed through and continued below
    int ends = 0;   // insertions that ended here
};

// Character tree of the function and macro names defined in the open files.
class KTStringTree : public QObject
{
    Q_OBJECT
public:
    explicit KTStringTree(QObject* parent = nullptr);
    ~KTStringTree() override;

    bool insert(QString word);
    bool contains(QString word);
    QStringList completions(QString prefix);
    // Empties the tree at once; its nodes are freed in later turns.
    void clear();
    // Clears whose nodes are still being freed (benchmarks, tests).
    static int clearsPending();

protected:
    KTStringNode* root = nullptr;  // owned; null while empty
};

#endif // KTSTRINGTREE_H
