#ifndef QSYNTAXSTYLE_H
#define QSYNTAXSTYLE_H

#include <QMap>
#include <QObject>
#include <QString>
#include <QTextCharFormat>

// A colour scheme of the code editor: one character format per style name,
// read from a style-scheme XML text.
class QSyntaxStyle : public QObject
{
    Q_OBJECT
public:
    explicit QSyntaxStyle(QObject* parent = nullptr);

    // Reads the XML text into the map (adding to and replacing what is there).
    // Returns whether the text was read to its end without an XML error.
    bool load(QString text);

    QString schemeName() const;
    QTextCharFormat formatFor(QString styleName) const;
    bool isLoaded() const;

    // The built-in light scheme (":/styles/default_style.xml"); never null.
    static QSyntaxStyle* defaultStyle();

private:
    QString m_schemeName;
    QMap<QString, QTextCharFormat> m_formats;
    bool m_loaded;
};

#endif // QSYNTAXSTYLE_H
