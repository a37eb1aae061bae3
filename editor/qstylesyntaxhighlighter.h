#ifndef QSTYLESYNTAXHIGHLIGHTER_H
#define QSTYLESYNTAXHIGHLIGHTER_H

#include <QSyntaxHighlighter>

class QSyntaxStyle;

// Highlighter base that takes its formats from a style scheme.
class QStyleSyntaxHighlighter : public QSyntaxHighlighter
{
public:
    explicit QStyleSyntaxHighlighter(QTextDocument* document = nullptr);

    // Stores the scheme; does not re-highlight.
    void setSyntaxStyle(QSyntaxStyle* style);
    QSyntaxStyle* syntaxStyle() const;

private:
    QSyntaxStyle* m_style;
};

#endif // QSTYLESYNTAXHIGHLIGHTER_H
