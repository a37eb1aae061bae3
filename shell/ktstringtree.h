#ifndef KTSTRINGTREE_H
#define KTSTRINGTREE_H

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// The function and macro names defined in the open files, for completion.
// The names are kept in order, each with the number of times it was
// inserted; a name shares its text with the one that inserted it (the names
// of a large project would otherwise be copied a character at a time).
class KTStringTree : public QObject
{
    Q_OBJECT
public:
    explicit KTStringTree(QObject* parent = nullptr);
    ~KTStringTree() override;

    // Stores a word; always true.
    bool insert(QString word);
    bool contains(QString word);
    // The stored words that begin with prefix, each once; empty when more than
    // completionLimit insertions of longer words begin with it.
    QStringList completions(QString prefix);
    void clear();

    static constexpr int completionLimit = 5;

protected:
    QMap<QString, int> words;   // insertions of each word
};

#endif // KTSTRINGTREE_H
