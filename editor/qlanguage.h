#ifndef QLANGUAGE_H
#define QLANGUAGE_H

#include <QMap>
#include <QObject>
#include <QStringList>

class QIODevice;

// A language list: named sections of names (keywords, primitive types),
// read from a language XML file.
class QLanguage : public QObject
{
    Q_OBJECT
public:
    explicit QLanguage(QIODevice* device = nullptr, QObject* parent = nullptr);

    bool loadFrom(QIODevice* device);
    QStringList sections() const;
    // An unknown section is entered with an empty list.
    QStringList namesOf(const QString& section);
    bool isLoaded() const;

private:
    bool m_loaded;
    QMap<QString, QStringList> m_sectionLists;
};

#endif // QLANGUAGE_H
