/*
 * Turns a style-scheme XML into a map from style name to character format and hands out the
 * formats by name. load may run several times on one object, each run adding to the same map.
 * defaultStyle fills one shared object from the compiled-in resources, which have to be registered
 * before the file is opened.
 */
#include "qsyntaxstyle.h"

#include <QDebug>
#include <QFile>
#include <QXmlStreamReader>

// Keeps the compiled-in editor resources registered (they live in a static
// library object and would otherwise depend on link order).
void ensureEditorResources()
{
    // The static's initialiser runs once, however often this is called. The function stays outside
    // any namespace, as Q_INIT_RESOURCE requires.
    static const bool done = [] {
        Q_INIT_RESOURCE(editor);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

QTextCharFormat::UnderlineStyle underlineFromName(const QString& value)
{
    static const QMap<QString, QTextCharFormat::UnderlineStyle> names = {
        {"SingleUnderline", QTextCharFormat::SingleUnderline},
        {"DashUnderline", QTextCharFormat::DashUnderline},
        {"DotLine", QTextCharFormat::DotLine},
        {"DashDotLine", QTextCharFormat::DashDotLine},
        {"DashDotDotLine", QTextCharFormat::DashDotDotLine},
        {"WaveUnderline", QTextCharFormat::WaveUnderline},
        {"SpellCheckUnderline", QTextCharFormat::SpellCheckUnderline},
    };
    // Names match exactly, case included; an unknown one is logged and gives no underline, and the
    // load goes on.
    auto it = names.constFind(value);
    if (it != names.constEnd())
        return it.value();
    qDebug() << "Unknown underline value " << value;
    return QTextCharFormat::NoUnderline;
}

QBrush namedBrush(const QString& value)
{
    QColor colour;
    colour.setNamedColor(value);
    return QBrush(colour, Qt::SolidPattern);
}

} // namespace

QSyntaxStyle::QSyntaxStyle(QObject* parent)
    : QObject(parent), m_loaded(false)
{
}

bool QSyntaxStyle::load(QString text)
{
    QXmlStreamReader reader(text);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attrs = reader.attributes();
        if (reader.name() == QLatin1String("style-scheme")) {
            if (attrs.hasAttribute("name"))
                m_schemeName = attrs.value("name").toString();
        } else if (reader.name() == QLatin1String("style")) {
            // Attributes that are absent, or a bold or italic other than "true", leave their
            // property unset rather than set to a default.
            QTextCharFormat format;
            if (attrs.hasAttribute("background"))
                format.setBackground(namedBrush(attrs.value("background").toString()));
            if (attrs.hasAttribute("foreground"))
                format.setForeground(namedBrush(attrs.value("foreground").toString()));
            if (attrs.value("bold") == QLatin1String("true"))
                format.setFontWeight(QFont::Bold);
            if (attrs.value("italic") == QLatin1String("true"))
                format.setFontItalic(true);
            if (attrs.hasAttribute("underlineStyle"))
                format.setUnderlineStyle(underlineFromName(attrs.value("underlineStyle").toString()));
            // A style met again replaces the earlier format whole; the two are not merged.
            m_formats[attrs.value("name").toString()] = format;
        }
    }
    // After an XML error the formats read up to there stay in the map, though the result is false.
    m_loaded = !reader.hasError();
    return m_loaded;
}

QString QSyntaxStyle::schemeName() const
{
    return m_schemeName;
}

QTextCharFormat QSyntaxStyle::formatFor(QString styleName) const
{
    // An unknown name gives an empty format and, unlike operator[], adds no entry.
    return m_formats.value(styleName);
}

bool QSyntaxStyle::isLoaded() const
{
    return m_loaded;
}

// The object is shared and static, so callers must not delete it. If the resource can't be opened
// or read, it is returned as far as it was filled, and the next call tries again.
QSyntaxStyle* QSyntaxStyle::defaultStyle()
{
    static QSyntaxStyle style; // created once, thread-safe, lives to program exit
    if (style.isLoaded())
        return &style;
    ensureEditorResources();
    QFile file(":/styles/default_style.xml");
    if (!file.open(QIODevice::ReadOnly))
        return &style;
    QByteArray bytes = file.readAll();
    // XML allows no NUL character, and the reader would report an error there, so the text is cut
    // at the first one.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    if (!style.load(QString::fromUtf8(bytes)))
        qDebug() << "Can't load default style.";
    return &style;
}
