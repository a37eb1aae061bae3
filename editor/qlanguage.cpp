/*
 * Reads a language XML in one forward pass, gathering the text of name elements under the section
 * that precedes them. A list is stored when the next section starts or the reading ends, so names
 * met before an XML error are kept.
 */
#include "qlanguage.h"

#include <QIODevice>
#include <QXmlStreamReader>

QLanguage::QLanguage(QIODevice* device, QObject* parent)
    : QObject(parent), m_loaded(false)
{
    loadFrom(device);
}

bool QLanguage::loadFrom(QIODevice* device)
{
    if (!device)
        return false;
    QXmlStreamReader reader(device);
    QString section;
    QStringList collected;
    bool takeNextText = false;
    while (!reader.atEnd() && !reader.hasError()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.name() == QLatin1String("section")) {
                if (!collected.isEmpty()) {
                    // Assigned, not appended: a later section of the same name replaces the
                    // earlier list, and a section without names is not entered here.
                    m_sectionLists[section] = collected;
                    collected.clear();
                }
                section = reader.attributes().value("name").toString();
            } else if (reader.name() == QLatin1String("name")) {
                takeNextText = true;
            }
        } else if (token == QXmlStreamReader::Characters && takeNextText) {
            collected.append(reader.text().toString());
            takeNextText = false;
        }
    }
    if (!collected.isEmpty())
        m_sectionLists[section] = collected;
    m_loaded = !reader.hasError();
    return m_loaded;
}

QStringList QLanguage::sections() const
{
    return m_sectionLists.keys();
}

QStringList QLanguage::namesOf(const QString& section)
{
    return m_sectionLists[section];
}

bool QLanguage::isLoaded() const
{
    return m_loaded;
}
